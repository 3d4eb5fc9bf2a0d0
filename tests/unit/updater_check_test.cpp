/*
 * Tests the desktop updater's check. A shared UpdaterWorld serves the files the tests put on it
 * and signs archives with test keys; an UpdaterApp running a given version fetches them, and the
 * reply's phase, errorCode, version and message fields are compared with tables of cases. Other
 * tests cover endpoint failures, URL placeholders and request headers, silent and loud checks and
 * the events they send, keeping downloaded bytes across checks of the same version, refusing to
 * start while busy or in a later phase, release-note trimming, RFC 3339 dates, and a missing
 * updater module.
 */
#include <gtest/gtest.h>

#include "shell/updater/backend.hpp"
#include "shell/updater/backend_loader.hpp"
#include "shell/updater/check.hpp"
#include "updater_fixture.hpp"

namespace pexora::shell::updater {
namespace {

using updater_test::manifest_for;
using updater_test::UpdaterApp;
using updater_test::UpdaterWorld;
using updater_test::version_comment;

// A signature of some archive, signed for `version`.
std::string signature_for(const std::string& version) {
  // The signature carries the version in its comment. A signature for 1.1.0 therefore fails
  // against a manifest that says 1.1.1, as the "signed for another version" case shows.
  return UpdaterWorld::get().sign("archive", version_comment(version));
}

TEST(UpdaterCheck, ManifestRulesDecideTheOutcome) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  // Either key is accepted. When both are present, the "first platform key wins" case shows the
  // entry under platform_keys()[0] is used and the short key's bad entry is ignored.
  const std::string key = platform_keys()[0], short_key = platform_keys()[1];
  const std::string sig = signature_for("1.1.0");
  const Json entry = {{"url", w.url("a.tar.gz")}, {"signature", sig}};
  struct Case {
    const char* name;
    Json manifest;
    const char* phase;
    const char* code;  // in phase error
    const char* version;
  };
  // The running version is 1.0.0 in every case. Its pre-release 1.0.0-rc.1 counts as lower,
  // February 30 is no date, and "1.1" lacks a patch part.
  const Case cases[] = {
      {"newer version", {{"version", "1.1.0"}, {"platforms", {{key, entry}}}}, "available", nullptr, "1.1.0"},
      {"name in place of version, leading v",
       {{"name", "v1.1.0"}, {"platforms", {{key, entry}}}},
       "available",
       nullptr,
       "1.1.0"},
      {"first platform key wins",
       {{"version", "1.1.0"},
        {"platforms", {{short_key, {{"url", "https://elsewhere/"}, {"signature", "x"}}}, {key, entry}}}},
       "available",
       nullptr,
       "1.1.0"},
      {"short platform key",
       {{"version", "1.1.0"}, {"platforms", {{short_key, entry}}}},
       "available",
       nullptr,
       "1.1.0"},
      {"top-level url and signature",
       {{"version", "1.1.0"}, {"url", entry["url"]}, {"signature", sig}},
       "available",
       nullptr,
       "1.1.0"},
      {"equal version", {{"version", "1.0.0"}, {"platforms", {{key, entry}}}}, "up-to-date", nullptr, nullptr},
      {"lower version", {{"version", "0.9.9"}, {"platforms", {{key, entry}}}}, "up-to-date", nullptr, nullptr},
      {"pre-release of the running version",
       {{"version", "1.0.0-rc.1"}, {"platforms", {{key, entry}}}},
       "up-to-date",
       nullptr,
       nullptr},
      {"bad pub_date",
       {{"version", "1.1.0"}, {"pub_date", "2024-02-30T00:00:00Z"}, {"platforms", {{key, entry}}}},
       "error",
       "MANIFEST_ERROR",
       nullptr},
      {"missing url", {{"version", "1.1.0"}, {"signature", sig}}, "error", "MANIFEST_ERROR", nullptr},
      {"version not semantic", {{"version", "1.1"}, {"platforms", {{key, entry}}}}, "error", "MANIFEST_ERROR", nullptr},
      {"no entry for this platform",
       {{"version", "1.1.0"}, {"platforms", {{"windows-x86_64", entry}}}},
       "error",
       "TARGET_NOT_FOUND",
       nullptr},
      {"signed for another version",
       {{"version", "1.1.1"}, {"platforms", {{key, entry}}}},
       "error",
       "SIGNATURE_ERROR",
       nullptr},
      {"signed with another key",
       {{"version", "1.1.0"},
        {"platforms",
         {{key, {{"url", entry["url"]}, {"signature", w.sign("x", version_comment("1.1.0"), false, &w.other_key)}}}}}},
       "error",
       "SIGNATURE_ERROR",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces latest.json and checks it from a fresh app, so no state carries over
    // between cases.
    w.put("latest.json", c.manifest.dump());
    UpdaterApp u("1.0.0");
    Json r = u.check();
    EXPECT_EQ(r["phase"], c.phase);
    if (c.code) {
      EXPECT_EQ(r.value("errorCode", ""), c.code);
    }
    if (c.version) {
      EXPECT_EQ(r.value("availableVersion", ""), c.version);
    }
    // updateAvailable is true only in phase available.
    EXPECT_EQ(r["updateAvailable"], std::string(c.phase) == "available");
    // Whatever the outcome, the check releases the updater afterwards.
    EXPECT_FALSE(u.updater->busy());
  }
}

TEST(UpdaterCheck, EndpointFailuresMapToTheirCodes) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  w.put("gone.json", "{}", Json{{"status", 503}});
  w.put("empty.json", "", Json{{"status", 204}});
  w.put("notjson.json", "<html>");
  const std::string older = Json{{"version", "0.9.0"}, {"url", w.url("a")}, {"signature", "s"}}.dump();
  // White space after the manifest is accepted; a NUL or any other text after it makes the body a
  // manifest error.
  w.put("older.json", older + " \r\n\t");
  // Passing the length keeps the NUL; built from the literal alone, the string would stop at it.
  w.put("nul.json", older + std::string("\0junk", 5));
  w.put("junk.json", older + " x");
  struct Case {
    const char* name;
    Json endpoints;
    const char* phase;
    const char* code;
  };
  const Case cases[] = {
      {"204 is no update", {w.url("empty.json")}, "up-to-date", nullptr},
      {"status outside 2xx", {w.url("gone.json")}, "error", "MANIFEST_ERROR"},
      {"next endpoint after a failed status", {w.url("gone.json"), w.url("empty.json")}, "up-to-date", nullptr},
      {"body not JSON", {w.url("notjson.json")}, "error", "MANIFEST_ERROR"},
      {"white space after the manifest", {w.url("older.json")}, "up-to-date", nullptr},
      {"a NUL and junk after the manifest", {w.url("nul.json")}, "error", "MANIFEST_ERROR"},
      {"junk after the manifest", {w.url("junk.json")}, "error", "MANIFEST_ERROR"},
      {"plain http", {"http://127.0.0.1:" + std::to_string(w.port) + "/empty.json"}, "error", "CONFIG_ERROR"},
      {"not a URL", {"https://"}, "error", "CHECK_FAILED"},
      {"nothing listening", {"https://127.0.0.1:1/latest.json"}, "error", "NETWORK_ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterApp u("1.0.0", c.endpoints);
    Json r = u.check();
    EXPECT_EQ(r["phase"], c.phase);
    if (c.code) {
      EXPECT_EQ(r["errorCode"], c.code);
      // Error replies carry the same text in message and errorMessage.
      EXPECT_EQ(r["message"], r["errorMessage"]);
    }
  }
}

TEST(UpdaterCheck, RequestFillsPlaceholdersAndSendsHeadersOverVerifiedTls) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  // {{current_version}}, {{target}}, {{arch}} and even the percent-encoded {{bundle_type}} are
  // filled in. The "+" of the version is sent as %2B, so the request path becomes
  // /m/1.0.0%2Bb.1/linux/app.json?a=<arch>.
  w.put("m/1.0.0+b.1/linux/app.json", "", Json{{"status", 204}});
  UpdaterApp u("1.0.0+b.1",
               Json::array({w.url("m/{{current_version}}/{{target}}/%7B%7Bbundle_type%7D%7D.json?a={{arch}}")}));
  EXPECT_EQ(u.check()["phase"], "up-to-date");
  auto last = w.requests().back();
  EXPECT_EQ(last["path"], "/m/1.0.0%2Bb.1/linux/app.json?a=" + std::string(build_arch()));
  EXPECT_EQ(last["headers"]["Accept"], "application/json");
  // rfind with position 0 only matches at the start, so this checks a prefix.
  EXPECT_EQ(last["headers"]["User-Agent"].get<std::string>().rfind("pexora-updater/", 0), 0u);

  // Without the test authority the server's certificate is not trusted.
  UpdaterSetup setup{"1.0.0",
                     {{"endpoints", {w.url("m/1.0.0+b.1/linux/app.json")}}, {"pubkey", w.key.pub_base64}},
                     "org.x",
                     std::nullopt,
                     std::nullopt};
  // The linked backend is used directly, without loading a module, and the reply lands in r before
  // the next line reads it.
  setup.load_backend = [] { return Result<const UpdaterBackend*>(linked_updater_backend()); };
  platform::InlineRuntime rt;
  platform::fake::FakeApp app(nullptr, &rt);
  register_desktop_updater(app, setup);
  Json r;
  updater_check(app, false, platform::Reply([&](const platform::ReplyValue& v) { r = v.value; }));
  // This setup has no test authority, so verifying the server's certificate fails and the check
  // reports NETWORK_ERROR.
  EXPECT_EQ(r["errorCode"], "NETWORK_ERROR");
}

TEST(UpdaterCheck, SilentChecksSendOnlyWhenAnUpdateIsFound) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  w.put("none.json", "", Json{{"status", 204}});
  {
    UpdaterApp u("1.0.0", Json::array({w.url("none.json")}));
    // A silent check that finds nothing sends no event.
    Json r = u.check(true);
    EXPECT_EQ(r["phase"], "up-to-date");
    EXPECT_EQ(r["message"], "当前版本 1.0.0 已是最新版本。");
    EXPECT_TRUE(u.updater_events().empty());
  }
  {
    UpdaterApp u("1.0.0", Json::array({"https://127.0.0.1:1/x.json"}));
    Json r = u.check(true);
    // A failed silent check answers idle with no errorCode; the code appears only inside the
    // message.
    EXPECT_EQ(r["phase"], "idle");
    EXPECT_FALSE(r.contains("errorCode"));
    EXPECT_EQ(r["message"], "当前版本 1.0.0。后台检查更新失败（NETWORK_ERROR），可稍后手动重试。");
    EXPECT_TRUE(u.updater_events().empty());
  }
  {
    w.put("latest.json", manifest_for("1.1.0", "a.tar.gz", signature_for("1.1.0")).dump());
    UpdaterApp u("1.0.0");
    Json r = u.check(true);
    EXPECT_EQ(r["phase"], "available");
    EXPECT_EQ(r["message"], "当前版本 1.0.0。发现新版本 1.1.0，可下载更新。");
    EXPECT_EQ(r["releaseNotes"], "Fixes");
    EXPECT_EQ(r["pubDate"], "2024-05-01T10:00:00Z");
    // A silent check that finds an update sends exactly one event, equal to its reply.
    ASSERT_EQ(u.updater_events().size(), 1u);
    EXPECT_EQ(u.updater_events()[0], r);
  }
}

TEST(UpdaterCheck, LoudCheckSendsStartAndEndAndKeepsBytesOfTheSameVersion) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  w.put("latest.json", manifest_for("1.1.0", "a.tar.gz", signature_for("1.1.0")).dump());
  UpdaterApp u("1.0.0");
  EXPECT_EQ(u.check()["phase"], "available");
  auto events = u.updater_events();
  // A loud check sends a checking event first and then the result.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["phase"], "checking");
  EXPECT_EQ(events[0]["message"], "当前版本 1.0.0。正在检查更新…");

  // Fakes a finished download of one byte for the update last found.
  auto hold_bytes = [&] {
    u.updater->locked([](UpdaterFields& f) {
      f.downloaded_bytes = std::vector<std::uint8_t>{1};
      f.status.downloaded_bytes = 1;
      f.status.total_bytes = 1;
      f.status.phase = UpdaterPhase::Available;  // a check does not run in phase ready
      return 0;
    });
  };
  hold_bytes();
  Json again = u.check();
  // The same version 1.1.0 was found again, so the downloaded bytes are kept.
  EXPECT_EQ(again["downloadedBytes"], 1);
  EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.downloaded_bytes.has_value(); }));

  w.put("latest.json", manifest_for("1.2.0", "a.tar.gz", signature_for("1.2.0")).dump());
  Json other = u.check();
  EXPECT_EQ(other["availableVersion"], "1.2.0");
  // A different version, 1.2.0, drops the bytes held for 1.1.0.
  EXPECT_FALSE(other.contains("downloadedBytes"));
  EXPECT_FALSE(u.updater->locked([](UpdaterFields& f) { return f.downloaded_bytes.has_value(); }));

  hold_bytes();
  w.put("latest.json", Json{{"version", "1.0.0"}, {"url", "https://x/"}, {"signature", "x"}}.dump());
  Json none = u.check();
  EXPECT_EQ(none["phase"], "up-to-date");
  EXPECT_EQ(none["updateAvailable"], false);
  EXPECT_FALSE(none.contains("availableVersion"));
  EXPECT_FALSE(none.contains("downloadedBytes"));
  // An up-to-date answer clears both the downloaded bytes and the pending update.
  EXPECT_FALSE(u.updater->locked([](UpdaterFields& f) { return f.pending_update.has_value(); }));
}

TEST(UpdaterCheck, DoesNotStartWhenUnconfiguredBusyOrInTheWrongPhase) {
  PEXORA_NEED_UPDATER_WORLD();
  // An endpoint of only white space counts as unconfigured, so the check answers disabled.
  UpdaterApp unconfigured("1.0.0", Json::array({" "}));
  EXPECT_EQ(unconfigured.check()["phase"], "disabled");

  UpdaterApp u("1.0.0");
  ASSERT_TRUE(u.updater->try_begin());  // a download runs
  // While the updater is busy, the check answers idle without running.
  EXPECT_EQ(u.check()["phase"], "idle");
  u.updater->end();
  for (auto phase : {UpdaterPhase::Downloading, UpdaterPhase::Ready, UpdaterPhase::Installing}) {
    u.updater->locked([&](UpdaterFields& f) { return f.status.phase = phase; });
    // In these phases the check answers with the current phase and sends no events, as the empty
    // list below confirms.
    EXPECT_EQ(u.check()["phase"], phase_name(phase));
  }
  EXPECT_TRUE(u.updater_events().empty());
}

TEST(UpdaterCheck, ReleaseNotesAreTrimmedAndCutOnACharacterBoundary) {
  std::string three = "\xE5\xB2\x9A";  // one three-byte character
  std::string exact(8192, 'a');
  std::string long_text;
  // 2731 characters of 3 bytes make 8,193 bytes, one over the 8,192 kept whole just above.
  for (int i = 0; i < 2731; ++i) long_text += three;  // 8,193 bytes
  EXPECT_EQ(release_notes_text("  \n\t "), std::nullopt);
  EXPECT_EQ(release_notes_text(" hi \n"), "hi");
  EXPECT_EQ(release_notes_text(" " + exact + " "), exact);
  auto cut = release_notes_text(long_text);
  ASSERT_TRUE(cut);
  // The cut keeps 8,190 bytes, exactly 2,730 whole characters, and adds "...".
  EXPECT_EQ(cut->size(), 8190u + 3);
  EXPECT_EQ(*cut, long_text.substr(0, 8190) + "...");
}

TEST(UpdaterCheck, PublicationDatesFollowRfc3339) {
  // These are accepted: a leap second 60 with a fraction and an offset, lowercase t and z, and a
  // space in place of T.
  for (const char* good :
       {"2024-05-01T10:00:00Z", "2024-02-29T23:59:60.123+08:00", "2024-05-01t10:00:00z", "2024-05-01 10:00:00-05:30"})
    EXPECT_TRUE(valid_rfc3339(good)) << good;
  // These are refused: 2023 has no February 29, month 13, hour 24, no offset, a dot without
  // digits, an offset without a colon, and trailing text.
  for (const char* bad :
       {"", "2024-05-01", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00",
        "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0800", "2024-05-01T10:00:00Zjunk"})
    EXPECT_FALSE(valid_rfc3339(bad)) << bad;
}

// Without its module the updater answers with the codes it already has; nothing crashes.
TEST(UpdaterModule, AMissingModuleGivesEachOperationsOwnFailureCode) {
  PEXORA_NEED_UPDATER_WORLD();
  // The unit-test program has no module beside it: the real loader fails, and says so.
  auto real = load_updater_module();
  ASSERT_FALSE(real.ok());
  // The loader's error names the module file it looked for.
  EXPECT_NE(real.error().find("libpexora-updater.so"), std::string::npos) << real.error();

  // This app uses the real loader, so every operation meets the missing module.
  UpdaterApp u("1.0.0", nullptr, std::nullopt, "", load_updater_module);
  Json failed = u.check();
  EXPECT_EQ(failed["errorCode"], "CHECK_FAILED");
  EXPECT_EQ(failed["errorMessage"], "检查更新失败，请稍后重试。");
  // A silent check puts the same code into its message instead of an errorCode.
  EXPECT_EQ(u.check(true)["message"], "当前版本 1.0.0。后台检查更新失败（CHECK_FAILED），可稍后手动重试。");

  // A pending update is set so that the download gets as far as needing the module.
  u.updater->locked([](UpdaterFields& f) { return f.pending_update = FoundUpdate{"1.1.0", {}, {}, "u", "s", {}}; });
  bool rejected = false;
  EXPECT_EQ(u.download(&rejected), "DOWNLOAD_FAILED");
  EXPECT_TRUE(rejected);

  u.updater->locked([](UpdaterFields& f) { return f.downloaded_bytes = std::vector<std::uint8_t>{1}; });
  install_downloaded_update(u.app, 1);
  EXPECT_EQ(u.status()["errorCode"], "INSTALL_FAILED");
  // The failed install keeps the pending update and its bytes.
  EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.pending_update && f.downloaded_bytes; }));
}

}  // namespace
}  // namespace pexora::shell::updater
