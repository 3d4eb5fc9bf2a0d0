// The call-argument reader against nlohmann's parser, then the command decoders over what
// it read. A key given twice is kept by our reader; its first entry must match the value
// a plain parse keeps.
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/ipc_json.hpp"
#include "shell/command_args.hpp"

namespace {

using pexora::Json;

int depth_of(const Json& v) {
  int deepest = 0;
  if (v.is_structured())
    for (const auto& item : v) deepest = std::max(deepest, depth_of(item));
  return v.is_structured() ? deepest + 1 : 0;
}

// One member per key, holding the first entry's value.
Json first_entries(const Json& v) {
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(first_entries(item));
    return out;
  }
  if (!v.is_object()) return v;
  Json out = Json::object();
  for (const auto& [key, value] : v.items())
    if (!out.contains(key)) out[key] = first_entries(value);
  return out;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = pexora::fuzz::as_text(data, size);
  auto ours = pexora::platform::parse_call_arguments(body);
  Json plain = Json::parse(body, nullptr, false);

  if (blank(body)) {
    FUZZ_CHECK(ours.ok() && ours.value() == Json::object());
    return 0;
  }
  // nlohmann's reader stops at a NUL byte as at the end of the text; no JSON text holds one.
  if (plain.is_discarded() || body.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(!ours.ok());
    return 0;
  }
  if (!ours.ok()) {
    FUZZ_CHECK(depth_of(plain) > 500);  // refused only for nesting past the reader's limit
    return 0;
  }
  FUZZ_CHECK(first_entries(ours.value()) == plain);

  pexora::platform::Payload payload = std::move(ours.value());
  pexora::shell::CommandArgs args("fuzz", payload);
  (void)args.optional_text("epoch");
  (void)args.optional_boolean("edited");
  (void)args.save_request("request");
  (void)args.recent_entries("entries");
  (void)args.text("section");
  (void)args.boolean("dark");
  return 0;
}
