/*
 * Tests updater setup from settings, status JSON and leaving the error phase. The updater counts
 * as configured only with a non-blank string pubkey and a usable endpoint, and the endpoint is the
 * first non-blank string in the array, trimmed. register_desktop_updater keeps the first
 * registration. updater_reset_error picks the phase from what the updater still holds and sends
 * the resulting status once. FakeApp records events so each test can check what was sent.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "shell/updater/state.hpp"
#include "shell/updater/status_commands.hpp"

namespace pexora::shell::updater {
namespace {

using platform::fake::FakeApp;

// Collects keys in the Json's own iteration order, so tests can check the order the serializer
// writes them in.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(UpdaterSetup, ConfiguredRuleAndEndpointFromSettings) {
  struct Case {
    const char* name;
    Json updater;
    bool configured;
    std::optional<std::string> endpoint;
  };
  // Any non-blank string passes as a key here; its content is never checked.
  const Json key = "a2V5";
  const Case cases[] = {
      {"key and endpoint",
       {{"endpoints", {"https://u.test/latest.json"}}, {"pubkey", key}},
       true,
       "https://u.test/latest.json"},
      {"blank key keeps the endpoint",
       {{"endpoints", {"https://u.test/a"}}, {"pubkey", " \t\n"}},
       false,
       "https://u.test/a"},
      {"non-string key", {{"endpoints", {"https://u.test/a"}}, {"pubkey", 5}}, false, "https://u.test/a"},
      {"first usable endpoint, trimmed",
       {{"endpoints", {"  ", 7, "  https://u.test/b \n"}}, {"pubkey", key}},
       true,
       "https://u.test/b"},
      {"no usable endpoint", {{"endpoints", {"", " ", nullptr}}, {"pubkey", key}}, false, std::nullopt},
      {"endpoints not an array", {{"endpoints", "https://u.test/a"}, {"pubkey", key}}, false, std::nullopt},
      {"no updater entry", nullptr, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The aggregate starts with version, updater settings and identifier; the two trailing fields
    // stay empty.
    auto updater = make_desktop_updater({"1.2.3", c.updater, "org.x", std::nullopt, std::nullopt});
    auto s = updater_status_snapshot(*updater);
    EXPECT_EQ(s.updater_configured, c.configured);
    EXPECT_EQ(s.endpoint, c.endpoint);
    // A configured updater starts Idle and an unconfigured one Disabled. As the blank-key case
    // shows, an unconfigured updater can still report an endpoint.
    EXPECT_EQ(s.phase, c.configured ? UpdaterPhase::Idle : UpdaterPhase::Disabled);
    EXPECT_EQ(s.message, c.configured
                             ? "当前版本 1.2.3。正式签名构建，支持应用内检查并签名校验更新。"
                             : "当前版本 1.2.3。未配置更新源，不会自动提示可安装的新版本。文件仍通过原子写入保存。");
  }
  // An unsigned build that has a key gets its own wording in the idle message.
  EXPECT_EQ(idle_status_message("2.0.0", "unsigned", true),
            "当前版本 2.0.0。此构建未签名，支持检查并安装经更新密钥签名的桌面更新包。");
}

TEST(UpdaterSetup, StatusAtStartHasOnlyTheFixedKeysInOrderAndASecondRegistrationIsIgnored) {
  FakeApp app;
  // The second registration, at 9.9.9 with no settings, is ignored, so the status still shows
  // 0.8.1 and signed.
  register_desktop_updater(app, {"0.8.1", {{"endpoints", {"https://u.test/x"}}, {"pubkey", "a2V5"}}, "org.x", {}, {}});
  register_desktop_updater(app, {"9.9.9", nullptr, "org.x", {}, {}});
  Json status = update_status(app);
  // At start the status carries only the seven fixed keys and none of the optional ones.
  EXPECT_EQ(keys_of(status), (std::vector<std::string>{"currentVersion", "signing", "updaterConfigured", "endpoint",
                                                       "phase", "updateAvailable", "message"}));
  EXPECT_EQ(status["currentVersion"], "0.8.1");
  EXPECT_EQ(status["signing"], "signed");
  EXPECT_EQ(status["phase"], "idle");
  // Registering sends no event.
  EXPECT_TRUE(app.events().empty());
}

TEST(UpdaterStatusJson, AllKeysInDeclaredOrderWhenPresent) {
  // Every optional field is set, so all fourteen keys appear in declared order.
  UpdaterStatus s;
  s.current_version = "1.0.0";
  s.signing = "signed";
  s.endpoint = "https://e";
  s.phase = UpdaterPhase::Error;
  s.available_version = "1.1.0";
  s.release_notes = "n";
  s.pub_date = "d";
  s.downloaded_bytes = 5;
  // The largest 64-bit value must come out as its exact digits.
  s.total_bytes = 18446744073709551615ull;
  s.error_code = "X";
  s.error_message = "y";
  s.message = "y";
  Json j = serialize_updater_status(s);
  EXPECT_EQ(keys_of(j),
            (std::vector<std::string>{"currentVersion", "signing", "updaterConfigured", "endpoint", "phase",
                                      "updateAvailable", "availableVersion", "releaseNotes", "pubDate",
                                      "downloadedBytes", "totalBytes", "errorCode", "errorMessage", "message"}));
  EXPECT_EQ(j.dump().find("18446744073709551615") != std::string::npos, true);
  const char* names[] = {"disabled",    "idle",  "checking",   "up-to-date", "available",
                         "downloading", "ready", "installing", "error"};
  // The enum values 0 through 8 map to the names in this order.
  for (int i = 0; i <= 8; ++i) EXPECT_STREQ(phase_name(static_cast<UpdaterPhase>(i)), names[i]);
}

TEST(UpdaterResetError, LeavesErrorByWhatTheUpdaterStillHolds) {
  struct Case {
    const char* name;
    bool pending, bytes, configured;
    const char* phase;
    const char* message;
    bool counts_kept;
  };
  // The phase is ready with both update and bytes, available with only the update, and idle with
  // neither. Byte counts are kept only in the ready case, and the error keys are always removed.
  const Case cases[] = {
      {"update and bytes kept", true, true, true, "ready", "新版本 1.1.0 已下载就绪，可重启安装。", true},
      {"bytes dropped", true, false, true, "available", "当前版本 1.0.0。发现新版本 1.1.0，可下载更新。", false},
      {"nothing pending", false, false, true, "idle", "当前版本 1.0.0。正式签名构建，支持应用内检查并签名校验更新。",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    register_desktop_updater(app,
                             {"1.0.0", {{"endpoints", {"https://u.test/x"}}, {"pubkey", "a2V5"}}, "org.x", {}, {}});
    find_updater(app)->locked([&](UpdaterFields& f) {
      if (c.pending) f.pending_update = FoundUpdate{"1.1.0", {}, {}, "https://u", "sig", {}};
      if (c.bytes) f.downloaded_bytes = std::vector<std::uint8_t>{1, 2};
      f.status.available_version = "1.1.0";
      f.status.downloaded_bytes = 2;
      f.status.total_bytes = 2;
      f.status.set_error("DOWNLOAD_FAILED", "boom");
      return 0;
    });
    Json answer = updater_reset_error(app);
    EXPECT_EQ(answer["phase"], c.phase);
    EXPECT_EQ(answer["message"], c.message);
    EXPECT_FALSE(answer.contains("errorCode"));
    EXPECT_FALSE(answer.contains("errorMessage"));
    EXPECT_EQ(answer.contains("downloadedBytes") && answer.contains("totalBytes"), c.counts_kept);
    ASSERT_EQ(app.events_named(kUpdaterEvent).size(), 1u);
    // The event sent carries the same JSON that the call returns.
    EXPECT_EQ(app.events_named(kUpdaterEvent)[0].payload, answer);
  }
}

TEST(UpdaterResetError, OutsideErrorChangesNothingButStillSends) {
  FakeApp app;
  register_desktop_updater(app, {"1.0.0", nullptr, "org.x", {}, {}});
  Json before = update_status(app);
  // Outside the error phase the call changes nothing but still sends the status once.
  EXPECT_EQ(updater_reset_error(app), before);
  ASSERT_EQ(app.events_named(kUpdaterEvent).size(), 1u);
  EXPECT_EQ(app.events_named(kUpdaterEvent)[0].payload, before);
}

}  // namespace
}  // namespace pexora::shell::updater
