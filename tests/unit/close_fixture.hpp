#pragma once
// A fake application for the close handshake's tests: a clock the test moves, a main
// window whose close request goes to the handshake, and an App wrapper that fails the
// test whenever the shell reaches out (events, dialogs, replies, exits, window lookups)
// while the handshake's lock is held.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "shell/app_handle.hpp"
#include "shell/close_handshake.hpp"
#include "shell/close_threads.hpp"
#include "shell/quit_delegate.hpp"

namespace pexora::shell::testing {

using namespace std::chrono_literals;
using platform::fake::FakeApp;
using platform::fake::FakeWindow;
using Tag = ClosePhase::Tag;

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Forwards to a FakeApp; each outward call first checks that the handshake's lock is free.
class LockProbeApp final : public platform::App {
 public:
  LockProbeApp(FakeApp& fake, std::shared_ptr<CloseHandshake> hs) : fake_(fake), hs_(std::move(hs)) {}

  // Calls made while the handshake's lock was held, by name.
  std::vector<std::string> violations() const {
    std::lock_guard lock(mu_);
    return violations_;
  }
  // A delegate host to hand out in place of the fake's own.
  platform::DelegateHost* host = nullptr;

  bool is_main_thread() const override { return fake_.is_main_thread(); }
  Status run_on_main(std::function<void()> work) override { return fake_.run_on_main(std::move(work)); }
  platform::Runtime& runtime() override { return fake_.runtime(); }
  platform::Clock& clock() override { return fake_.clock(); }
  platform::StateRegistry& state() override { return fake_.state(); }
  platform::WindowPtr window(std::string_view label) override {
    probe("window");
    return fake_.window(label);
  }
  std::vector<platform::WindowPtr> windows() override { return fake_.windows(); }
  Result<platform::WindowPtr> create_window(const platform::WindowConfig& c) override { return fake_.create_window(c); }
  void emit(std::string_view event, const Json& payload) override {
    probe("emit");
    fake_.emit(event, payload);
  }
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    probe("emit_to");
    fake_.emit_to(label, event, payload);
  }
  Status request_exit(int code) override {
    probe("request_exit");
    return fake_.request_exit(code);
  }
  [[noreturn]] void exit_process(int code) override {
    probe("exit_process");
    fake_.exit_process(code);
  }
  void set_restart(std::filesystem::path e, std::vector<std::string> a) override {
    fake_.set_restart(std::move(e), std::move(a));
  }
  void show_message_dialog(platform::MessageDialog d, platform::MessageAnswer a) override {
    probe("show_message_dialog");
    fake_.show_message_dialog(std::move(d), std::move(a));
  }
  void show_save_panel(platform::SavePanel p, platform::SaveAnswer a) override {
    fake_.show_save_panel(std::move(p), std::move(a));
  }
  void show_open_panel(platform::OpenPanel p, platform::OpenAnswer a) override {
    fake_.show_open_panel(std::move(p), std::move(a));
  }
  Status set_app_menu(std::shared_ptr<platform::Menu> m) override { return fake_.set_app_menu(std::move(m)); }
  Status set_window_menu(std::string_view l, std::shared_ptr<platform::Menu> m) override {
    return fake_.set_window_menu(l, std::move(m));
  }
  Status popup_menu(std::string_view l, std::shared_ptr<platform::Menu> m,
                    std::optional<platform::PhysicalPosition> at) override {
    return fake_.popup_menu(l, std::move(m), at);
  }
  void menus_changed() override { fake_.menus_changed(); }
  std::vector<platform::Monitor> monitors() override { return fake_.monitors(); }
  std::optional<platform::Monitor> primary_monitor() override { return fake_.primary_monitor(); }
  Result<platform::PhysicalPosition> cursor_position() override { return fake_.cursor_position(); }
  std::optional<std::string> titlebar_double_click_action() override { return fake_.titlebar_double_click_action(); }
  std::optional<std::filesystem::path> config_dir() override { return fake_.config_dir(); }
  platform::DelegateHost& delegate_host() override { return host ? *host : fake_.delegate_host(); }
  void reply_to_terminate(bool terminate) override {
    probe("reply_to_terminate");
    fake_.reply_to_terminate(terminate);
  }
  const std::string& identifier() const override { return fake_.identifier(); }
  void allow_fs_path(const std::filesystem::path& p, bool r) override { fake_.allow_fs_path(p, r); }

 private:
  // Another thread takes the lock; if the caller holds it, that thread waits past the
  // deadline (and finishes once the caller lets go).
  void probe(const char* what) {
    auto taken = std::make_shared<std::promise<void>>();
    auto future = taken->get_future();
    std::thread([hs = hs_, taken] {
      hs->locked([](CloseFields&) {});
      taken->set_value();
    }).detach();
    if (future.wait_for(2s) == std::future_status::ready) return;
    std::lock_guard lock(mu_);
    violations_.emplace_back(what);
  }

  FakeApp& fake_;
  std::shared_ptr<CloseHandshake> hs_;
  mutable std::mutex mu_;
  std::vector<std::string> violations_;
};

class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_handle_slot_for_testing();
    state->add(hs);
    main = fake.add_window(platform::WindowConfig{.label = "main"});
    main->set_event_handler([this](platform::WindowEvent& e) {
      if (e.kind == platform::WindowEventKind::CloseRequested) handle_main_window_close_request(app, e);
    });
  }

  void TearDown() override {
    EXPECT_EQ(app.violations(), std::vector<std::string>{});
    // Leave no put-off termination request behind for the next test.
    if (app_handle() == &app) (void)reply_should_terminate(false);
    reset_app_handle_slot_for_testing();
    // Every watchdog still asleep becomes stale and ends before the app goes away.
    hs->locked([](CloseFields& f) {
      f.epoch += 1000;
      f.phase = ClosePhase{};
    });
    EXPECT_TRUE(wait_until([&] {
      clock.advance(30s);
      return close_threads_running(*hs) == 0;
    }));
  }

  CloseFields fields() {
    return hs->locked([](CloseFields& f) { return f; });
  }
  void set_fields(Tag tag, CloseKind kind, std::uint64_t epoch, std::optional<std::uint64_t> hidden = std::nullopt,
                  std::chrono::nanoseconds confirmed_ago = 0s) {
    const auto at = clock.now() - confirmed_ago;
    hs->locked([&](CloseFields& f) {
      f.phase = ClosePhase{tag, kind, at};
      f.epoch = epoch;
      f.hidden_close_epoch = hidden;
    });
  }
  // Lifecycle events as "event:epoch" ("event" alone when it carries none).
  std::vector<std::string> lifecycle() const {
    std::vector<std::string> out;
    for (const auto& e : fake.events_named("pexora://lifecycle")) {
      std::string s = e.payload.at("event").get<std::string>();
      if (e.payload.contains("epoch")) s += ":" + e.payload.at("epoch").get<std::string>();
      out.push_back(s);
    }
    return out;
  }
  // Waits until the handshake's threads are down to `n` (sleeping watchdogs count).
  bool threads_settle(int n) {
    return wait_until([&] { return close_threads_running(*hs) == n; });
  }

  platform::ManualClock clock{platform::Clock::TimePoint{} + 1000s};
  std::shared_ptr<platform::StateRegistry> state = std::make_shared<platform::StateRegistry>();
  std::shared_ptr<CloseHandshake> hs = std::make_shared<CloseHandshake>();
  FakeApp fake{state, nullptr, &clock};
  LockProbeApp app{fake, hs};
  std::shared_ptr<FakeWindow> main;
};

}  // namespace pexora::shell::testing
