#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include "platform/ipc_json.hpp"
#include "shell/unicode_text.hpp"

namespace pexora::platform {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

// Validation refuses what decoding replaces, and decoding replaces each maximal
// ill-formed subpart by one U+FFFD.
TEST(Utf8Policy, ValidationAndReplacementAgreeOnEveryCase) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string decoded;
  } cases[] = {
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", true, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z"},
      {"a\xE2\x82z", false, std::string("a") + R + "z"},  // a cut-off start: one U+FFFD
      {"a\xE2\x82", false, std::string("a") + R},         // cut off by the end
      {"\xF0\x9F\x98z", false, std::string(R) + "z"},
      {"\xE0\x80", false, std::string(R) + R},  // overlong: no sequence begins E0 80
      {"\xC0\xAF", false, std::string(R) + R},
      {"\xED\xA0\x80", false, std::string(R) + R + R},          // encoded surrogate
      {"\xF4\x90\x80\x80", false, std::string(R) + R + R + R},  // above U+10FFFF
      {"\xF5\x80", false, std::string(R) + R},
      {"\x80\xBF", false, std::string(R) + R},  // lone continuations
      {"\xFF", false, R},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xED\x9F\xBF", true, "\xED\x9F\xBF"},          // U+D7FF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(utf8_lossy(c.bytes), c.decoded);
    EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), c.decoded);
    // The command reader validates with the same rule.
    EXPECT_EQ(parse_call_arguments("\"" + c.bytes + "\"").ok(), c.valid);
  }
}

TEST(Utf8Policy, TrimmingLeavesIllFormedBytesAsGiven) {
  EXPECT_EQ(shell::trim_unicode_white_space("\u3000a\xE2\x82 \xE2\x80\x80"), "a\xE2\x82");
  EXPECT_EQ(shell::trim_unicode_white_space("\xE2\x80 a"), "\xE2\x80 a");  // a cut-off space stays
}

}  // namespace
}  // namespace pexora::platform
