/*
 * Tests the reading of a call's JSON arguments and a size check on JSON values.
 * parse_call_arguments must agree with Json::parse on well-formed text and turn a blank body into
 * an empty object. It must refuse malformed text with an error that starts with "invalid JSON
 * arguments: " and names the reason. Further tests cover escapes near the scanner's block edges,
 * keys given twice, and json_larger_than against a 65536-byte limit.
 */
#include <gtest/gtest.h>

#include "platform/ipc_json.hpp"

namespace pexora::platform {
namespace {

TEST(CallArguments, ReadsWhatAPlainParserReads) {
  const char* cases[] = {
      R"({"a":"x","b":[1,-2,3.5,1e3,18446744073709551615,-9223372036854775808],"c":{"d":null,"e":true,"f":false}})",
      R"(  {"esc":"\"\\\/\b\f\n\r\t","u":"\u00e9\u4e2d\ud83d\ude00","raw":"岚芽 ✓"}  )",
      R"([{"k":"v"},[],{},""])",
      R"("just a text")",
      R"(0)",
      R"([2.5e-4650,-1e-400,4.9e-324])",  // below a double's range: zero, as the page's reader rounds
  };
  for (const char* text : cases) {
    auto got = parse_call_arguments(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error();
    // Any case where the two parsers produce different values fails and prints the input text.
    EXPECT_EQ(got.value(), Json::parse(text)) << text;
  }
}

TEST(CallArguments, EmptyBodyIsACallWithoutArguments) {
  // Only whitespace, so the parser must return an empty object rather than an error.
  auto got = parse_call_arguments(" \n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), Json::object());
}

TEST(CallArguments, RefusesMalformedText) {
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {R"({"a":"x)", "unterminated string"},
      {R"({"a":"\x"})", "invalid escape"},
      {R"({"a":"\ud800"})", "lone high surrogate"},
      {R"({"a":"\udc00"})", "lone low surrogate"},
      {"{\"a\":\"\xC0\x80\"}", "invalid UTF-8"},      // overlong
      {"{\"a\":\"\xED\xA0\x80\"}", "invalid UTF-8"},  // encoded surrogate
      {"{\"a\":\"\xF4\x90\x80\x80\"}", "invalid UTF-8"},
      {"{\"a\":\"tab\there\"}", "control character"},
      {R"({"a":1,})", "expected a member name"},
      {R"({"a":1} x)", "unexpected text after the value"},
      {R"({"a":01})", "expected ',' or '}'"},
      {R"({"a":-})", "unexpected character"},
      {R"({"a":tru})", "invalid literal"},
      {std::string(600, '[') + std::string(600, ']'), "nesting too deep"},
      {R"({"a":1e400})", "number out of range"},
  };
  for (const auto& c : cases) {
    auto got = parse_call_arguments(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    // The case's reason must appear somewhere in the message, and rfind from position 0 checks
    // that the prefix starts it.
    EXPECT_NE(got.error().find(c.says), std::string::npos) << c.text << " -> " << got.error();
    EXPECT_EQ(got.error().rfind("invalid JSON arguments: ", 0), 0u);
  }
}

TEST(CallArguments, LongPlainTextsSurviveTheFastPath) {
  // Special bytes at every offset around the block boundaries of the scanner.
  for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 100u}) {
    std::string body(130, 'A');
    body[at] = '\\';
    // For at = 15, the backslash replaces byte 15 and 'n' is inserted after it, giving 131 bytes.
    // Decoding turns the two bytes back into one, so the result matches the 130-byte expect.
    body.insert(at + 1, "n");
    std::string expect(130, 'A');
    expect[at] = '\n';
    auto got = parse_call_arguments("{\"s\":\"" + body + "\"}");
    ASSERT_TRUE(got.ok()) << at;
    EXPECT_EQ(got.value()["s"], expect) << at;
  }
}

TEST(CallArguments, DoubledKeysStayVisibleWhileLookupsSeeTheLastValue) {
  // extra = 40 puts 40 keys k0..k39 before the doubled "id", making 42 distinct names.
  for (int extra : {0, 40}) {  // small objects and ones past the linear search
    std::string body = "{";
    for (int i = 0; i < extra; ++i) body += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    body += R"("id":"first","title":"t","id":"second"})";
    auto got = parse_call_arguments(body);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value()["id"], "second");
    // Both "id" members are kept in the object even though the lookup above returned only the
    // second.
    EXPECT_EQ(member_count(got.value(), "id"), 2u);
    EXPECT_EQ(member_count(got.value(), "title"), 1u);
    EXPECT_EQ(member_count(got.value(), "absent"), 0u);
  }
}

// How large a value would be written out, told without walking all of a large one.
TEST(JsonSize, TellsALargeValueFromASmallOne) {
  Json arrays = Json::array();
  // Each empty array is tiny, but 100000 of them together must still count as large.
  for (int i = 0; i < 100000; ++i) arrays.push_back(Json::array());
  const struct {
    const char* name;
    Json value;
    bool large;
  } cases[] = {
      {"null", nullptr, false},
      {"small object", Json{{"theme", "dark"}, {"n", 1}}, false},
      {"long text", Json(std::string(100000, 'x')), true},
      {"long text inside", Json{{"a", Json::array({1, std::string(100000, 'x')})}}, true},
      {"many empty arrays", arrays, true},
      {"long key", Json{{std::string(100000, 'k'), 1}}, true},
  };
  // A value counts as large when it exceeds 65536 bytes; each case states the expected answer.
  for (const auto& c : cases) EXPECT_EQ(json_larger_than(c.value, 65536), c.large) << c.name;
}

}  // namespace
}  // namespace pexora::platform
