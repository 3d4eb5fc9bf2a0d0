// The update manifest as the check reads it: JSON text, then its rules against the
// running version and the build's key. A found update is newer and carries what it read.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/semver.hpp"
#include "shell/updater/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell::updater;
  const auto text = pexora::fuzz::as_text(data, size);
  // As the check reads it: a NUL byte would end the JSON reader's text early.
  if (text.find('\0') != std::string_view::npos) return 0;
  pexora::Json manifest = pexora::Json::parse(text, nullptr, false);
  if (manifest.is_discarded()) return 0;
  RequestSettings settings;
  settings.pubkey = PEXORA_UPDATE_PUBKEY;
  auto reading = read_manifest(manifest, "0.8.1", settings);
  if (!reading.update) return 0;
  FUZZ_CHECK(!reading.failure);
  auto found = pexora::shell::parse_version_text(reading.update->version);
  FUZZ_CHECK(found && pexora::shell::compare_precedence(*found, *pexora::shell::parse_semantic_version("0.8.1")) ==
                          std::strong_ordering::greater);
  return 0;
}
