/*
 * Checks dispatch_command, the shell's table of named commands, against a FakeApp with "main" and
 * "settings" windows and a lent CloseHandshake. A call is built with make_call and dispatched, and
 * its Answer is inspected; dispatch returns whether the name was known. The tests fix the order of
 * checks: the name by exact bytes, then the calling window, then each argument in turn. They also
 * show which commands answer during dispatch and which decode only when their task runs. The last
 * test reads records straight through CommandArgs in both object and array form.
 */
#include <gtest/gtest.h>

#include "road_support.hpp"
#include "shell/close_handshake.hpp"
#include "shell/command_args.hpp"
#include "shell/commands.hpp"

namespace pexora::shell {
namespace {

using platform::InlineRuntime;
using platform::fake::FakeApp;
using road_test::Answer;
using road_test::make_call;

struct Commands : ::testing::Test {
  InlineRuntime runtime;
  FakeApp app{nullptr, &runtime};
  CloseHandshake handshake{app};
  Commands() {
    (void)app.state().lend(handshake);
    app.add_window({.label = "main"});
    app.add_window({.label = "settings"});
  }
  // handled receives dispatch's result, so a test can tell an unknown name from a known one.
  Answer call(std::string name, std::string_view args = "{}", std::string window = "main", bool* handled = nullptr) {
    Answer answer;
    auto c = make_call(std::move(name), args, answer, std::move(window));
    bool h = dispatch_command(app, c);
    if (handled) *handled = h;
    return answer;
  }
};

TEST_F(Commands, NamesMatchByExactBytesOnly) {
  using namespace std::string_literals;
  // A change of case, surrounding spaces, one letter short, a trailing NUL kept by the "s"
  // literal, lengths of 11 and 29, the empty name and an operation name are all unknown.
  const std::string unknown[] = {"Print_window",
                                 "print_window ",
                                 " print_window",
                                 "print_windo",
                                 "PRINT_WINDOW",
                                 "print_window\0"s,
                                 "abcdefghijk" /* 11 */,
                                 "handle_titlebar_double_click_" /* 29 */,
                                 "",
                                 "window:minimize"};
  for (const auto& name : unknown) {
    bool handled = true;
    auto answer = call(name, "{}", "main", &handled);
    EXPECT_FALSE(handled) << name;
    // For an unknown name dispatch returns false and leaves the reply untouched.
    EXPECT_FALSE(answer.answered()) << name;
  }
  bool handled = false;
  // The unexpected key is ignored, and the print reaches the window exactly once.
  call("print_window", R"({"ignored":1})", "main", &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(app.fake_window("main")->s.print_count, 1);
}

// A record may come as an object or as a fixed-length array. Duplicate fields and wrong lengths
// are refused, and list elements are numbered from 0. For open_settings_window, section is decoded
// before dark, so its failure is the one reported.
TEST_F(Commands, DecodingFailuresNameTheCommandAndTheKey) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"set_document_edited", R"({"edited":"yes"})",
       "invalid args `edited` for command `set_document_edited`: invalid type: string, expected a boolean"},
      {"set_document_edited", "{}",
       "invalid args `edited` for command `set_document_edited`: command set_document_edited missing required key "
       "edited"},
      {"set_document_edited", R"({"edited":null})", "invalid type: null, expected a boolean"},
      {"begin_close_flush", R"({"epoch":7})",
       "invalid args `epoch` for command `begin_close_flush`: invalid type: number, expected a string"},
      {"trigger_haptic", "[]", "command trigger_haptic missing required key kind"},
      {"open_external_url", R"({"url":["x"]})", "invalid type: array, expected a string"},
      {"sync_recent_documents", R"({"entries":{"id":"a","title":"b"}})",
       "invalid args `entries` for command `sync_recent_documents`: invalid type: object, expected an array"},
      {"sync_recent_documents", R"({"entries":[{"id":"a","title":"b"},{"id":"c"}]})",
       "element 1: missing field `title`"},
      {"sync_recent_documents", R"({"entries":[{"id":"a","title":"b","id":"c"}]})", "element 0: duplicate field `id`"},
      {"sync_recent_documents", R"({"entries":[["a"]]})",
       "element 0: invalid length 1, expected a record RecentDocumentEntry of 2 fields"},
      {"sync_recent_documents", R"({"entries":[["a","b","c"]]})", "invalid length 3"},
      {"sync_recent_documents", R"({"entries":[{"id":1,"title":"b"}]})",
       "element 0: field `id`: invalid type: number, expected a string"},
      {"sync_recent_documents", R"({"entries":["a"]})", "element 0: invalid type: string, expected a record"},
      {"save_atomically", R"({"request":{"suggestedName":"a.txt"}})",
       "invalid args `request` for command `save_atomically`: missing field `bytesBase64`"},
      {"save_atomically", R"({"request":{"suggestedName":"a","bytesBase64":"","suggestedName":"b"}})",
       "duplicate field `suggestedName`"},
      {"save_atomically", R"({"request":["a.txt"]})", "invalid length 1, expected a record SaveRequest"},
      {"save_atomically", R"({"request":[1,"QQ=="]})", "field `suggestedName`: invalid type: number"},
      {"save_atomically", R"({"request":null})", "invalid type: null, expected a record SaveRequest"},
      {"open_settings_window", R"({"section":"general","dark":"yes"})",
       "invalid args `dark` for command `open_settings_window`: invalid type: string, expected a boolean"},
      {"open_settings_window", R"({"section":5,"dark":"yes"})", "invalid args `section`"},  // first failure wins
      {"updater_check", R"({"silent":1})", "invalid args `silent` for command `updater_check`"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.rejected()) << c.command << " " << c.args;
    // Expected texts are matched as substrings, so some cases give only the part they test.
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.args << " -> " << answer.error();
  }
  // None of the failing calls set the edited flag.
  EXPECT_FALSE(app.fake_window("main")->s.document_edited);
}

TEST_F(Commands, CallingWindowIsCheckedBeforeTheArguments) {
  // Marks settings as not a web view, so calls from it fail the window check.
  app.fake_window("settings")->webview_window = false;
  for (const char* command :
       {"print_window", "handle_titlebar_double_click", "set_document_edited", "sync_window_chrome_theme"}) {
    // The arguments are bad as well, yet the error concerns the window, so the window is checked
    // before any argument.
    auto answer = call(command, R"({"edited":"bad","dark":"bad"})", "settings");
    ASSERT_TRUE(answer.rejected()) << command;
    EXPECT_EQ(answer.error(),
              "command `" + std::string(command) + "`: the calling window `settings` is not a web-view window");
    // A label with no window behind it gets a "does not exist" refusal.
    auto gone = call(command, "{}", "nowhere");
    EXPECT_NE(gone.error().find("`nowhere` does not exist"), std::string::npos) << gone.error();
  }
}

TEST_F(Commands, RawBytePayloadIsRefusedForKeyedCommands) {
  Answer answer;
  auto c = make_call("set_document_edited", "{}", answer);
  c.payload = std::vector<std::uint8_t>{1, 2, 3};
  // The name is known, so dispatch returns true and rejects the call itself.
  ASSERT_TRUE(dispatch_command(app, c));
  EXPECT_EQ(answer.error(),
            "invalid args `edited` for command `set_document_edited`: expected a value for key `edited`, but the "
            "call carried a raw byte payload");
}

TEST_F(Commands, MainThreadCommandsAnswerBeforeDispatchReturns) {
  // The extra key is ignored, and the command resolves with null.
  auto edited = call("set_document_edited", R"({"edited":true,"extra":[1]})");
  EXPECT_TRUE(edited.resolved());
  EXPECT_TRUE(edited.value().is_null());
  auto info = call("platform_info", "{}");
  ASSERT_TRUE(info.resolved());
  // platform_info answers as JSON text, parsed here to confirm it is an object.
  EXPECT_EQ((*info.slot)->kind, platform::ReplyValue::Kind::JsonText);
  EXPECT_TRUE(Json::parse(info.text()).is_object());
  // An epoch that matches nothing resolves false instead of rejecting.
  auto flush = call("begin_close_flush", R"({"epoch":"not an epoch"})");
  ASSERT_TRUE(flush.resolved());
  EXPECT_EQ(flush.value(), false);
  // dark may be null, and the extra language key is ignored.
  auto settings = call("open_settings_window", R"({"section":"storage","dark":null,"language":"zh"})");
  ASSERT_TRUE(settings.resolved());
  EXPECT_TRUE(settings.value().is_null());
}

TEST_F(Commands, TaskCommandsDecodeOnTheRunTime) {
  // A run time that keeps its tasks: dispatch returns before any decoding.
  struct HeldRuntime : platform::Runtime {
    std::vector<std::function<void()>> tasks;
    void spawn(std::function<void()> t) override { tasks.push_back(std::move(t)); }
    void spawn_blocking(std::function<void()> t) override { tasks.push_back(std::move(t)); }
  } held;
  FakeApp app2{nullptr, &held};
  std::vector<Answer> answers;
  for (const char* command : {"save_atomically", "updater_check", "updater_download"}) {
    Answer answer;
    // One payload gives every command its key as a number, a wrong type for each.
    auto c = make_call(command, R"({"request":5,"section":5,"silent":5})", answer);
    ASSERT_TRUE(dispatch_command(app2, c));
    // Nothing is answered until the held task runs.
    EXPECT_FALSE(answer.answered()) << command;
    answers.push_back(answer);
  }
  ASSERT_EQ(held.tasks.size(), 3u);
  // The decoding failures arrive when the tasks run.
  for (std::size_t i = 0; i < 2; ++i) {
    held.tasks[i]();
    EXPECT_TRUE(answers[i].rejected()) << i;
    EXPECT_NE(answers[i].error().find("invalid type: number"), std::string::npos) << answers[i].error();
  }
}

TEST(CommandArgsRecords, ObjectAndArrayFormsDecodeAlike) {
  struct Case {
    const char* args;
  } cases[] = {
      {R"({"request":{"bytesBase64":"QQ==","suggestedName":"a.txt","other":1}})"},
      {R"({"request":["a.txt","QQ=="]})"},
  };
  // The object form may order fields freely and carry extra keys; the array form gives
  // suggestedName then bytesBase64 by position.
  for (const auto& c : cases) {
    platform::Payload payload = platform::parse_call_arguments(c.args).value();
    CommandArgs args("save_atomically", payload);
    auto request = args.save_request("request");
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->suggested_name, "a.txt");
    EXPECT_EQ(request->bytes_base64, "QQ==");
  }
  platform::Payload payload =
      platform::parse_call_arguments(R"({"entries":[{"id":"1","title":"A"},["2","B"]],"section":null})").value();
  CommandArgs args("sync_recent_documents", payload);
  auto entries = args.recent_entries("entries");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].id, "2");
  EXPECT_EQ((*entries)[1].title, "B");
  // A null section and an absent dark both read as empty optionals without error.
  auto section = args.optional_text("section");
  ASSERT_TRUE(section.ok());
  EXPECT_FALSE(section->has_value());
  auto absent = args.optional_boolean("dark");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace pexora::shell
