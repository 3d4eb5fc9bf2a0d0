/*
 * Checks the Args reader, which pulls a typed value for a key out of a call payload and words its
 * refusals one of two ways. ArgWording::Operation gives short "c: ..." texts, and
 * ArgWording::Command gives the "invalid args `k` for command `c`" form. The read helper does one
 * read of key "k" and prints either "= value" or the refusal, so each case is a single string
 * comparison.
 */
#include <gtest/gtest.h>

#include "platform/args.hpp"
#include "platform/ipc_json.hpp"

namespace pexora::platform {
namespace {

enum class Read { Text, Integer, OptionalText };

// What one read of key `k` answers: "= value" or the refusal's text.
std::string read(ArgWording wording, Read what, const char* args) {
  // Starts as a raw byte payload; a null args pointer keeps it that way.
  Payload payload = std::vector<std::uint8_t>{1, 2};
  if (args) payload = Json::parse(args);
  Args reader("c", payload, wording);
  // Prints a successful read with a leading "= ", and otherwise the refusal text.
  auto shown = [](const auto& r, auto show) { return r ? "= " + show(r.value()) : r.error(); };
  switch (what) {
    case Read::Text:
      return shown(reader.text("k"), [](const std::string& v) { return v; });
    case Read::Integer:
      return shown(reader.integer("k"), [](std::int64_t v) { return std::to_string(v); });
    default:
      // An empty optional prints as "-".
      return shown(reader.optional_text("k"), [](const std::optional<std::string>& v) { return v.value_or("-"); });
  }
}

// In the Operation wording, a null value or a payload that is not an object counts as missing; in
// the Command wording, null is a type error. Integers up to 9223372036854775807, the largest
// int64, are accepted; one more, a fraction or a numeric string is refused. An optional text reads
// null, and in the Command wording an absent key, as empty.
TEST(Args, OperationsAndCommandsReadAlikeInTheirOwnWording) {
  constexpr auto Op = ArgWording::Operation;
  constexpr auto Cmd = ArgWording::Command;
  struct Case {
    ArgWording wording;
    Read what;
    const char* args;  // nullptr: a raw byte payload
    std::string expected;
  } cases[] = {
      {Op, Read::Text, R"({"k":"v"})", "= v"},
      {Op, Read::Text, "{}", "c: missing required argument `k`"},
      {Op, Read::Text, R"({"k":null})", "c: missing required argument `k`"},
      {Op, Read::Text, "[1]", "c: missing required argument `k`"},
      {Op, Read::Text, R"({"k":1})", "c: argument `k` must be a string"},
      {Op, Read::Text, nullptr, "c: expected JSON arguments, not a raw byte payload"},
      {Op, Read::OptionalText, R"({"k":null})", "= -"},
      {Op, Read::Integer, R"({"k":-5})", "= -5"},
      {Op, Read::Integer, R"({"k":9223372036854775807})", "= 9223372036854775807"},
      {Op, Read::Integer, R"({"k":9223372036854775808})", "c: argument `k` must be an integer"},
      {Op, Read::Integer, R"({"k":1.5})", "c: argument `k` must be an integer"},
      {Op, Read::Integer, R"({"k":"1"})", "c: argument `k` must be an integer"},
      {Cmd, Read::Text, R"({"k":"v"})", "= v"},
      {Cmd, Read::Text, "{}", "invalid args `k` for command `c`: command c missing required key k"},
      {Cmd, Read::Text, R"({"k":null})", "invalid args `k` for command `c`: invalid type: null, expected a string"},
      {Cmd, Read::Text, R"({"k":[]})", "invalid args `k` for command `c`: invalid type: array, expected a string"},
      {Cmd, Read::Text, nullptr,
       "invalid args `k` for command `c`: expected a value for key `k`, but the call carried a raw byte payload"},
      {Cmd, Read::OptionalText, R"({"k":null})", "= -"},
      {Cmd, Read::OptionalText, "{}", "= -"},
  };
  // Each failure names the wording and the arguments, or "(bytes)" for the raw payload.
  for (const auto& c : cases)
    EXPECT_EQ(read(c.wording, c.what, c.args), c.expected)
        << (c.wording == Op ? "operation " : "command ") << (c.args ? c.args : "(bytes)");
}

}  // namespace
}  // namespace pexora::platform
