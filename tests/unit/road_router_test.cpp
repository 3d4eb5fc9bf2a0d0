#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <system_error>
#include <variant>

#include "platform/ipc_router.hpp"
#include "platform/runtime.hpp"
#include "road_support.hpp"

namespace pexora::platform {
namespace {

using fake::FakeApp;
using road_test::Answer;
using road_test::kKey;
using road_test::make_call;

struct Router : ::testing::Test {
  InlineRuntime runtime;
  FakeApp app{nullptr, &runtime};
  std::vector<std::string> commands_run;
  std::vector<std::string> menu_ids;
  // Grants "app:version" to local pages of `main` only.
  IpcRouter router{kKey,
                   [](std::string_view op, std::string_view window, std::string_view, const Origin& origin) -> Status {
                     if (op == "app:version" && window == "main" && origin.kind == OriginKind::Local) return {};
                     return make_error(std::string(op) + " not allowed");
                   },
                   [this](App&, CommandCall& call) {
                     commands_run.push_back(call.name);
                     if (call.name != "known") return false;
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   [this](App&, const std::string& id) { menu_ids.push_back(id); }, AppInfo{"Product", "0.8.1"}};

  Router() { app.add_window({.label = "main"}); }

  Answer send(std::string name, std::string window = "main", OriginKind origin = OriginKind::Local,
              std::string_view key = kKey) {
    Answer answer;
    auto call = make_call(std::move(name), "{}", answer, std::move(window));
    call.origin.kind = origin;
    if (origin == OriginKind::Remote) call.origin.url = "https://elsewhere.example/";
    router.handle(app, key, std::move(call));
    return answer;
  }
};

TEST_F(Router, WrongInvokeKeyGetsNoAnswerAndRunsNothing) {
  for (std::string_view key : {std::string_view("0123456789abcdef0123456789abcdee"), std::string_view(""),
                               std::string_view("0123456789abcdef")}) {
    ::testing::internal::CaptureStderr();
    auto a = send("known", "main", OriginKind::Local, key);
    auto b = send("app:version", "main", OriginKind::Local, key);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.answered());
    EXPECT_FALSE(b.answered());
    EXPECT_NE(err.find("wrong invoke key"), std::string::npos);
    EXPECT_EQ(err.find(kKey), std::string::npos);
    if (!key.empty()) {
      EXPECT_EQ(err.find(key), std::string::npos);
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  }
  EXPECT_TRUE(commands_run.empty());
}

// The key is compared before the body is read: a wrong key gets no answer whatever
// follows it; with the right key a body that is no JSON is refused with a reason.
TEST_F(Router, TheKeyIsComparedBeforeTheBody) {
  const std::variant<std::string, std::vector<std::uint8_t>> bodies[] = {
      std::string("{}"), std::string("{not json"), std::string("\xff\xfe"), std::vector<std::uint8_t>{1, 2}};
  for (const auto& body : bodies) {
    for (std::string_view key : {std::string_view("wrong-key"), std::string_view(kKey)}) {
      Answer answer;
      IncomingCall call;
      call.name = "known";
      call.body = body;
      call.window_label = call.webview_label = "main";
      call.origin = {OriginKind::Local, "pexora://localhost/index.html"};
      call.reply = answer.reply();
      ::testing::internal::CaptureStderr();
      router.receive(app, key, std::move(call));
      std::string err = ::testing::internal::GetCapturedStderr();
      const bool right = key == kKey;
      EXPECT_EQ(answer.answered(), right) << "body #" << body.index() << " key " << key;
      EXPECT_EQ(err.find("wrong invoke key") != std::string::npos, !right);
      const bool json = std::holds_alternative<std::string>(body) && std::get<std::string>(body) == "{}";
      if (right && std::holds_alternative<std::string>(body) && !json) {
        EXPECT_NE(answer.error().find("invalid JSON arguments"), std::string::npos) << answer.error();
      }
    }
  }
  // Only the two right-keyed calls that could be read reached the table.
  EXPECT_EQ(commands_run, (std::vector<std::string>{"known", "known"}));
}

TEST_F(Router, ShellCommandsFromLocalPagesReachTheTable) {
  EXPECT_TRUE(send("known").resolved());
  auto missing = send("foo");
  EXPECT_EQ(missing.error(), "command foo not found");
  EXPECT_EQ(commands_run, (std::vector<std::string>{"known", "foo"}));
}

TEST_F(Router, RemotePagesAreRefusedCommandsAndOperations) {
  auto command = send("known", "main", OriginKind::Remote);
  EXPECT_EQ(command.error(), "known not allowed");
  auto op = send("app:version", "main", OriginKind::Remote);
  EXPECT_EQ(op.error(), "app:version not allowed");
  EXPECT_TRUE(commands_run.empty());
}

TEST_F(Router, OperationsGoThroughTheCapabilityDecision) {
  auto granted = send("app:version");
  ASSERT_TRUE(granted.resolved());
  EXPECT_EQ(granted.value(), "0.8.1");
  EXPECT_EQ(send("app:version", "settings").error(), "app:version not allowed");
  EXPECT_EQ(send("window:minimize").error(), "window:minimize not allowed");
  EXPECT_EQ(app.fake_window("main")->calls, std::vector<std::string>{});
  EXPECT_TRUE(commands_run.empty());
}

TEST_F(Router, MenuActivationReachesThePageAndTheHandler) {
  router.on_menu_activated(app, "app-quit");
  auto events = app.events_named(kMenuEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, (Json{{"id", "app-quit"}}));
  EXPECT_EQ(menu_ids, std::vector<std::string>{"app-quit"});
}

// A large body is read and its arguments parsed on a worker; the call is routed on the
// main thread, and a body that cannot be read or parsed is refused with the reason.
TEST(RouterLargeBody, ReadOffTheMainThreadRoutedOnIt) {
  ThreadPoolRuntime pool(2);
  FakeApp app{nullptr, &pool};
  app.add_window({.label = "main"});
  std::vector<std::pair<Json, bool>> routed;  // arguments, on the main thread
  IpcRouter router{kKey, nullptr,
                   [&](App& a, CommandCall& call) {
                     auto* args = std::get_if<Json>(&call.payload);
                     routed.emplace_back(args ? *args : Json(std::get<std::vector<std::uint8_t>>(call.payload).size()),
                                         a.is_main_thread());
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   nullptr};
  road_test::WorkersEndFirst workers_end_first{pool};
  struct Case {
    const char* name;
    Status read;  // what the transport's reading answers
    std::variant<std::string, std::vector<std::uint8_t>> body;
    std::string error;  // empty: routed
    Json args;
  };
  const Case cases[] = {
      {"JSON parsed", {}, std::string(R"({"text":"long"})"), "", Json{{"text", "long"}}},
      {"raw bytes taken over", {}, std::vector<std::uint8_t>(3, 7), "", Json(3)},
      {"no JSON", {}, std::string("{not json"), "invalid JSON arguments", nullptr},
      {"unreadable", make_error(call_too_large("known", std::nullopt)), std::string("{}"),
       "known: the call's body is larger than the 268435456 bytes a call may carry", nullptr},
  };
  for (const auto& c : cases) {
    routed.clear();
    Answer answer;
    IncomingCall call;
    call.name = "known";
    call.window_label = call.webview_label = "main";
    // Answers reach the main thread, as a transport's do.
    call.reply = Reply([&app, slot = answer.slot](ReplyValue v) {
      auto shared = std::make_shared<ReplyValue>(std::move(v));
      (void)app.run_on_main([slot, shared] { *slot = std::move(*shared); });
    });
    std::atomic<bool> read_on_main = true;
    router.receive_large(app, kKey, std::move(call), [&](IncomingCall& in) {
      read_on_main = app.is_main_thread();
      in.body = c.body;
      return c.read;
    });
    while (!answer.answered()) app.pump_wait();
    EXPECT_FALSE(read_on_main) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(answer.resolved()) << c.name;
      ASSERT_EQ(routed.size(), 1u) << c.name;
      EXPECT_EQ(routed[0].first, c.args) << c.name;
      EXPECT_TRUE(routed[0].second) << c.name << ": routed off the main thread";
    } else {
      EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.name << ": " << answer.error();
      EXPECT_TRUE(routed.empty()) << c.name;
    }
  }
}

// A page's calls run in the order they came, whatever their size: the calls behind a
// large one wait for its body, and another view's calls do not. The large call's
// arguments are freed off the main thread.
TEST(RouterLargeBody, CallsOfOneViewKeepTheirOrder) {
  ThreadPoolRuntime pool(2);
  FakeApp app{nullptr, &pool};
  app.add_window({.label = "main"});
  app.add_window({.label = "settings"});
  std::vector<std::string> ran;  // "<view> <name>", on the main thread
  IpcRouter router{kKey, nullptr,
                   [&](App&, CommandCall& call) {
                     ran.push_back(call.webview_label + " " + call.name);
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   nullptr};
  road_test::WorkersEndFirst workers_end_first{pool};
  auto incoming = [&](std::string name, std::string view, Answer& answer) {
    IncomingCall call;
    call.name = std::move(name);
    call.window_label = call.webview_label = std::move(view);
    call.body = std::string("{}");
    call.reply = Reply([&app, slot = answer.slot](ReplyValue v) {
      auto shared = std::make_shared<ReplyValue>(std::move(v));
      (void)app.run_on_main([slot, shared] { *slot = std::move(*shared); });
    });
    return call;
  };
  struct Case {
    const char* name;
    Status read;  // how the large body's reading ends
  };
  for (const Case& c : {Case{"read", {}}, Case{"refused", make_error("unreadable")}}) {
    ran.clear();
    std::promise<void> release;
    auto released = release.get_future().share();
    Answer large, first, second, other, after;
    router.receive_large(app, kKey, incoming("large", "main", large), [released, c](IncomingCall& in) {
      released.wait();
      in.body = std::string(R"({"text":"long"})");
      return c.read;
    });
    router.receive(app, kKey, incoming("first", "main", first));
    router.handle(app, kKey, CommandCall{"second", Json::object(), "main", "main", {}, Reply()});
    router.receive(app, kKey, incoming("other", "settings", other));
    EXPECT_EQ(ran, std::vector<std::string>{"settings other"}) << c.name << ": only the other view's call ran";
    release.set_value();
    while (!first.answered()) app.pump_wait();
    std::vector<std::string> expected{"settings other", "main large", "main first", "main second"};
    if (!c.read) expected.erase(expected.begin() + 1);
    EXPECT_EQ(ran, expected) << c.name;
    // Once the view's list is empty, a call runs at once.
    router.receive(app, kKey, incoming("after", "main", after));
    EXPECT_EQ(ran.back(), "main after") << c.name;
  }
}

// Where a large call's arguments are read, a key given twice is looked for too: its
// handler then need not walk megabytes on the main thread. A small call's are not.
TEST(RouterLargeBody, KeysGivenTwiceAreLookedForWhereTheArgumentsAreRead) {
  ThreadPoolRuntime pool(2);
  FakeApp app{nullptr, &pool};
  app.add_window({.label = "main"});
  std::vector<bool> unique;
  IpcRouter router{kKey, nullptr,
                   [&](App&, CommandCall& call) {
                     unique.push_back(call.keys_unique);
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   nullptr};
  road_test::WorkersEndFirst workers_end_first{pool};
  for (const char* body : {R"({"a":[{"b":1,"c":2}]})", R"({"a":[{"b":1,"b":2}]})"}) {
    for (bool large : {true, false}) {
      Answer answer;
      IncomingCall call;
      call.name = "known";
      call.window_label = call.webview_label = "main";
      call.body = std::string(body);
      call.reply = Reply([&app, slot = answer.slot](ReplyValue v) {
        auto shared = std::make_shared<ReplyValue>(std::move(v));
        (void)app.run_on_main([slot, shared] { *slot = std::move(*shared); });
      });
      if (large)
        router.receive_large(app, kKey, std::move(call), [](IncomingCall&) { return Status(); });
      else
        router.receive(app, kKey, std::move(call));
      while (!answer.answered()) app.pump_wait();
    }
  }
  EXPECT_EQ(unique, (std::vector<bool>{true, false, false, false}));
}

// A pool whose blocking tasks wait to be run by the test, and whose workers can refuse
// tasks as a pool with no thread to be had does.
struct HeldRuntime final : Runtime {
  std::vector<std::function<void()>> blocking;
  bool refuse_blocking = false;
  bool refuse_workers = false;
  void spawn(std::function<void()> task) override {
    if (refuse_workers) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    task();
  }
  void spawn_blocking(std::function<void()> task) override {
    if (refuse_blocking) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    blocking.push_back(std::move(task));
  }
};

// Every place a large call takes in its view's order is settled, also when no thread
// can read its body or free it: the calls behind it run and nothing escapes to the
// transport.
TEST(RouterLargeBody, APoolThatRefusesWorkLeavesNoCallBehind) {
  HeldRuntime runtime;
  FakeApp app{nullptr, &runtime};
  app.add_window({.label = "main"});
  std::vector<std::string> ran;
  IpcRouter router{kKey, nullptr,
                   [&](App&, CommandCall& call) {
                     ran.push_back(call.name);
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   nullptr};
  auto incoming = [](std::string name, Answer& answer) {
    IncomingCall call;
    call.name = std::move(name);
    call.window_label = call.webview_label = "main";
    call.body = std::string("{}");
    call.reply = answer.reply();
    return call;
  };
  auto read = [](IncomingCall&) -> Status { return {}; };
  {
    runtime.refuse_blocking = true;
    Answer large, after;
    EXPECT_NO_THROW(router.receive_large(app, kKey, incoming("large", large), read));
    EXPECT_NE(large.error().find("large: the call's body could not be read: "), std::string::npos) << large.error();
    router.receive(app, kKey, incoming("after", after));
    EXPECT_EQ(ran, std::vector<std::string>{"after"});
    runtime.refuse_blocking = false;
  }
  {
    ran.clear();
    runtime.refuse_workers = true;  // the large call's arguments cannot be freed on a worker
    Answer large, behind, after;
    router.receive_large(app, kKey, incoming("large", large), read);
    router.receive(app, kKey, incoming("behind", behind));
    ASSERT_EQ(runtime.blocking.size(), 1u);
    EXPECT_NO_THROW(runtime.blocking.front()());
    EXPECT_EQ(ran, (std::vector<std::string>{"large", "behind"}));
    router.receive(app, kKey, incoming("after", after));
    EXPECT_EQ(ran.back(), "after");
    EXPECT_TRUE(behind.resolved() && after.resolved());
  }
}

TEST(DialogPageScript, RoutesAlertAndConfirmThroughTheMessageOperation) {
  std::string script = dialog_page_script();
  EXPECT_NE(script.find("window.alert"), std::string::npos);
  EXPECT_NE(script.find("window.confirm"), std::string::npos);
  EXPECT_NE(script.find("\"dialog:message\""), std::string::npos);
  EXPECT_NE(script.find("pressed === \"OK\""), std::string::npos);
}

}  // namespace
}  // namespace pexora::platform
