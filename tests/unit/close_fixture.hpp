#pragma once
// A fake application for the close handshake's tests: a clock the test moves (timers
// fire when the test pumps the main loop) and a main window whose close request goes to
// the handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "shell/close_handshake.hpp"
#include "shell/quit_delegate.hpp"
#include "tests/unit/close_access.hpp"

namespace pexora::shell::close_test {

using namespace std::chrono_literals;
using platform::fake::FakeApp;
using platform::fake::FakeWindow;
using Tag = ClosePhase::Tag;

class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)state->lend(hs);
    main = fake.add_window(platform::WindowConfig{.label = "main"});
    main->set_event_handler([this](platform::WindowEvent& e) {
      if (e.kind == platform::WindowEventKind::CloseRequested) hs.on_main_window_close_request(e);
    });
  }

  CloseFields fields() const { return hs.fields(); }
  void set_fields(Tag tag, CloseKind kind, std::uint64_t epoch, std::optional<std::uint64_t> hidden = std::nullopt,
                  std::chrono::nanoseconds confirmed_ago = 0s) {
    const auto at = clock.now() - confirmed_ago;
    CloseFields& f = CloseHandshakeTestAccess::fields(hs);
    f.phase = ClosePhase{tag, kind, at};
    f.epoch = epoch;
    f.hidden_close_epoch = hidden;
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
  platform::ManualClock clock{platform::Clock::TimePoint{} + 1000s};
  std::shared_ptr<platform::StateRegistry> state = std::make_shared<platform::StateRegistry>();
  FakeApp fake{state, nullptr, &clock};
  FakeApp& app = fake;
  CloseHandshake hs{app};
  QuitDelegate quit{app, hs};
  std::shared_ptr<FakeWindow> main;
};

}  // namespace pexora::shell::close_test
