/*
 * Unit tests for the updater's signature check and archive download, run against the shared
 * loopback world from the fixture. The signature tests call verify_minisign directly with Base64
 * key and signature text. The download tests call parse_content_length, ProgressGate and
 * download_update as plain functions, or drive a fake application whose updater must first check
 * the manifest and then download. Each download case publishes its own archive and latest.json
 * before a fresh UpdaterApp checks, because updater_download needs a pending update found by a
 * check. Tests that need the world skip when it could not be built.
 */
#include <gtest/gtest.h>

#include "address_space_limit.hpp"
#include "shell/base64.hpp"
#include "shell/updater/download.hpp"
#include "shell/updater/minisign.hpp"
#include "updater_fixture.hpp"

namespace pexora::shell::updater {
namespace {

using namespace std::chrono_literals;
using updater_test::manifest_for;
using updater_test::UpdaterApp;
using updater_test::UpdaterWorld;
using updater_test::version_comment;

// Views the string's characters as bytes without copying, so the span is only valid while the
// string lives unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdaterSignature, MinisignRulesForContentKeyAndSignedVersion) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  const std::string archive = "archive bytes";
  struct Case {
    const char* name;
    std::string content, signature, expected;
    bool ok;
  };
  // Passing true as the third argument of sign makes a legacy signature over the raw bytes, and
  // the fourth argument signs with the second key. The cases expect a leading v on the signed
  // version to be ignored, a different patch number or build part to fail, and unparsable strings
  // such as nightly to match when the text is equal.
  const Case cases[] = {
      {"prehashed", archive, w.sign(archive, version_comment("1.1.0")), "1.1.0", true},
      {"raw (legacy)", archive, w.sign(archive, version_comment("1.1.0"), true), "1.1.0", true},
      {"signed version with leading v", archive, w.sign(archive, version_comment("v1.1.0")), "1.1.0", true},
      {"another patch number", archive, w.sign(archive, version_comment("1.1.1")), "1.1.0", false},
      {"build part differs", archive, w.sign(archive, version_comment("1.1.0+b2")), "1.1.0+b1", false},
      {"unparsable versions compare as text", archive, w.sign(archive, version_comment("nightly")), "nightly", true},
      {"no version field", archive, w.sign(archive, "timestamp:1714557600\tfile:update.tar.gz"), "1.1.0", false},
      {"tampered content", archive + "!", w.sign(archive, version_comment("1.1.0")), "1.1.0", false},
      {"tampered raw content", archive + "!", w.sign(archive, version_comment("1.1.0"), true), "1.1.0", false},
      {"other key", archive, w.sign(archive, version_comment("1.1.0"), false, &w.other_key), "1.1.0", false},
      {"not Base64", archive, "@@@@", "1.1.0", false},
      {"Base64 of garbage", archive, updater_test::to_base64("one line"), "1.1.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The final true demands a version field in the trusted comment; the error text is printed
    // only on failure, to explain an unexpected rejection.
    auto st = verify_minisign(bytes_of(c.content), w.key.pub_base64, c.signature, c.expected, true);
    EXPECT_EQ(st.ok(), c.ok) << (st.ok() ? "" : st.error());
  }
  // A tampered trusted comment breaks the global signature.
  auto file = *base64_decode_strict(w.sign(archive, version_comment("1.1.0")));
  auto at = file.find("version:1.1.0");
  // Replaces the 13 characters of version:1.1.0 with text of the same length, and the caller now
  // expects 1.1.9, so the version comparison alone would pass and only the global signature over
  // the trusted comment can reject it.
  file.replace(at, 13, "version:1.1.9");
  EXPECT_FALSE(verify_minisign(bytes_of(archive), w.key.pub_base64, updater_test::to_base64(file), "1.1.9", true).ok());
  // Without the signed-version requirement a comment without version passes.
  EXPECT_TRUE(
      verify_minisign(bytes_of(archive), w.key.pub_base64, w.sign(archive, "timestamp:1"), "1.1.0", false).ok());
}

// A lax reader takes any byte from 0x80 to 0xFF for "/", giving one signature many spellings.
TEST(UpdaterSignature, OnlyTheCanonicalBase64SpellingVerifies) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  const std::string archive = "archive bytes";
  // Swaps only the first slash for the given byte and returns text without a slash unchanged.
  auto respelled = [](std::string text, char with) {
    auto at = text.find('/');
    if (at != std::string::npos) text[at] = with;
    return text;
  };
  // Comment lines are ignored: "???" in one puts a "/" into the Base64 text of the file.
  auto with_slash = [](const std::string& file) {
    return base64_encode("untrusted comment: ???" + file.substr(file.find('\n')));
  };
  // Both the signature and the public key file get the slash-bearing comment line, so each has a
  // slash to respell.
  const std::string signature = with_slash(*base64_decode_strict(w.sign(archive, version_comment("1.1.0"))));
  const std::string key = with_slash(updater_test::read_file(w.key.pub));
  // The unaltered forms must verify first, so each later failure comes from the changed byte or
  // the inserted line break alone.
  ASSERT_TRUE(verify_minisign(bytes_of(archive), key, signature, "1.1.0", true).ok());
  struct Case {
    const char* name;
    std::string key, signature;
  };
  // The line break case shows that strict reading also refuses whitespace inside the Base64 text.
  const Case cases[] = {
      {"signature with 0x80 for /", key, respelled(signature, '\x80')},
      {"signature with 0xFF for /", key, respelled(signature, '\xFF')},
      {"key with 0xC1 for /", respelled(key, '\xC1'), signature},
      {"signature with a line break", key, signature.substr(0, 4) + "\n" + signature.substr(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(verify_minisign(bytes_of(archive), c.key, c.signature, "1.1.0", true).ok());
  }
}

TEST(UpdaterDownload, ContentLengthRule) {
  // Only digits with at most one leading plus are accepted. 18446744073709551615 is the largest
  // uint64 value, so one more overflows and yields no value, as do a letter, a minus sign, a
  // leading space, an empty string, a lone plus or a doubled plus.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"123", 123},
      {"+123", 123},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_content_length(text), want) << text;
}

TEST(UpdaterDownload, ProgressGateRules) {
  platform::Clock::TimePoint t0{};
  // The test expects a report after 100 ms since the last one, after more than 65,535 new bytes,
  // or on reaching the announced total. Trace: 2000 bytes at 100 ms reports; at 150 ms 65,535 more
  // is too few and too soon, while 65,536 more reports at 67,536; at 200 ms 70000 is only 2,464
  // more and 50 ms later, so only reaching 80000 reports.
  ProgressGate gate(t0);
  EXPECT_FALSE(gate.due(1000, std::nullopt, t0 + 99ms));
  EXPECT_TRUE(gate.due(2000, std::nullopt, t0 + 100ms));  // 100 ms since the start
  EXPECT_FALSE(gate.due(2000 + 65535, std::nullopt, t0 + 150ms));
  EXPECT_TRUE(gate.due(2000 + 65536, std::nullopt, t0 + 150ms));  // more than 65,535 bytes
  EXPECT_FALSE(gate.due(70000, 80000, t0 + 200ms));
  EXPECT_TRUE(gate.due(80000, 80000, t0 + 200ms));  // the announced length reached
}

// Publishes a signed archive for 1.1.0 and answers an updater that found it.
struct Published {
  // A static counter gives each release its own file name, so a case never reads an archive or
  // reply shape left by an earlier one. meta shapes the server's reply and signed_for is the
  // version placed in the trusted comment, while the manifest always offers 1.1.0.
  explicit Published(const std::string& archive, const Json& meta = nullptr, const std::string& signed_for = "1.1.0") {
    auto& w = UpdaterWorld::get();
    static int n = 0;
    name = "release-" + std::to_string(++n) + ".tar.gz";
    w.put(name, archive, meta);
    w.put("latest.json", manifest_for("1.1.0", name, w.sign(archive, version_comment(signed_for))).dump());
  }
  std::string name;
};

// Keeps only progress reports, dropping the opening downloading event with 0 bytes and every other
// phase.
std::vector<Json> progress_of(const std::vector<Json>& events) {
  std::vector<Json> out;
  for (const auto& e : events)
    if (e["phase"] == "downloading" && e["downloadedBytes"] != 0) out.push_back(e);
  return out;
}

TEST(UpdaterDownload, VerifiedArchiveBecomesReadyWithProgressReports) {
  PEXORA_NEED_UPDATER_WORLD();
  std::string big(300000, 'x');
  // Fills the 300,000 bytes with i*7 cast to char, so the archive is not one repeated byte.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  struct Case {
    const char* name;
    std::string archive;
    Json meta;
    std::optional<std::uint64_t> announced;  // totalBytes while downloading
    std::size_t exact_reports;               // 0: at least one
  };
  // A Content-Length of +123 is announced as 123, while 12a is treated like a missing header:
  // reports carry no totalBytes, yet the download still succeeds.
  const Case cases[] = {
      {"tiny archive in one chunk", "tiny", nullptr, 4, 1},
      {"no Content-Length (chunked)", big, Json{{"chunked", true}, {"chunk_size", 4096}}, std::nullopt, 0},
      {"Content-Length with a plus sign", std::string(123, 'p'), Json{{"content_length", "+123"}}, 123, 1},
      {"Content-Length with a letter", std::string(12, 'q'), Json{{"content_length", "12a"}}, std::nullopt, 0},
      {"large archive with Content-Length", big, Json{{"chunk_size", 8192}}, big.size(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Published release(c.archive, c.meta);
    UpdaterApp u("1.0.0");
    // The check must find 1.1.0 first, and its events are cleared so only download events remain.
    ASSERT_EQ(u.check()["phase"], "available");
    u.app.clear_events();
    // Starts as true, so the assertion passes only if the reply really was a resolution.
    bool rejected = true;
    Json r = u.download(&rejected);
    ASSERT_FALSE(rejected) << r.dump();
    EXPECT_EQ(r["phase"], "ready");
    EXPECT_EQ(r["message"], "新版本 1.1.0 已下载并完成签名校验，保存本地修改后可立即重启安装。");
    EXPECT_EQ(r["downloadedBytes"], c.archive.size());
    EXPECT_EQ(r["totalBytes"], c.archive.size());
    auto events = u.updater_events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["phase"], "downloading");
    EXPECT_EQ(events.front()["downloadedBytes"], 0);
    EXPECT_EQ(events.front()["message"], "正在下载更新 1.1.0…");
    // The last event equals the reply record itself.
    EXPECT_EQ(events.back(), r);
    auto reports = progress_of(events);
    if (c.exact_reports) {
      EXPECT_EQ(reports.size(), c.exact_reports);
    }
    std::uint64_t last = 0;
    for (const auto& p : reports) {
      // Reports must strictly grow; with an announced length each carries it as totalBytes, and
      // without one the field is absent.
      EXPECT_GT(p["downloadedBytes"].get<std::uint64_t>(), last);
      last = p["downloadedBytes"];
      if (c.announced)
        EXPECT_EQ(p["totalBytes"], *c.announced);
      else
        EXPECT_FALSE(p.contains("totalBytes"));
    }
    // Without an announced length the tail after the last report shows only in the ready record.
    if (c.announced) {
      // With a known total the gate reports on reaching it, so the last report equals the archive
      // size.
      EXPECT_EQ(last, c.archive.size());
    }
    // The newest request the server logged is the archive fetch, which must ask for a binary body.
    auto request = UpdaterWorld::get().requests().back();
    EXPECT_EQ(request["headers"]["Accept"], "application/octet-stream");
    // The verified bytes are kept, non-empty, in the updater's fields.
    EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.downloaded_bytes && f.downloaded_bytes->size(); }));
    // Downloading again in phase ready changes nothing.
    u.app.clear_events();
    EXPECT_EQ(u.download(), r);
    EXPECT_TRUE(u.updater_events().empty());
  }
}

TEST(UpdaterDownload, FailuresAreRecordedThenRejectedWithTheirCode) {
  PEXORA_NEED_UPDATER_WORLD();
  // The 70,000-byte first chunk is more than 65,535, so a report is due before the body breaks off
  // at 100,000 of 200,000 bytes.
  std::string archive(200000, 'z');
  struct Case {
    const char* name;
    Json meta;
    const char* signed_for;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"status outside 2xx", Json{{"status", 500}}, "1.1.0", "DOWNLOAD_FAILED",
       "下载更新包失败，请检查网络连接后重试。"},
      {"body breaks off", Json{{"truncate", 100000}, {"chunk_size", 70000}}, "1.1.0", "DOWNLOAD_FAILED",
       "下载更新包失败，请检查网络连接后重试。"},
      {"signed for another version", nullptr, "1.1.0", "SIGNATURE_ERROR",
       "更新包签名或版本校验未通过，已拒绝下载结果以保护应用安全。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Published release(archive, c.meta, c.signed_for);
    UpdaterApp u("1.0.0");
    ASSERT_EQ(u.check()["phase"], "available");
    // For the signature case the archive is overwritten after the check with extra bytes, so the
    // downloaded content no longer matches the signature in the manifest.
    if (std::string(c.code) == "SIGNATURE_ERROR") UpdaterWorld::get().put(release.name, archive + "tampered");
    bool rejected = false;
    Json r = u.download(&rejected);
    EXPECT_TRUE(rejected);
    EXPECT_EQ(r, c.code);
    Json s = u.status();
    EXPECT_EQ(s["phase"], "error");
    EXPECT_EQ(s["errorCode"], c.code);
    EXPECT_EQ(s["errorMessage"], c.text);
    EXPECT_EQ(s["message"], c.text);
    EXPECT_EQ(u.updater_events().back(), s);
    EXPECT_FALSE(u.updater->busy());
    // After a failure the found update stays pending while no downloaded bytes are kept.
    EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.pending_update && !f.downloaded_bytes; }));
    // The last reported count stays.
    auto reports = progress_of(u.updater_events());
    if (!reports.empty()) {
      EXPECT_EQ(s["downloadedBytes"], reports.back()["downloadedBytes"]);
    }
  }
}

TEST(UpdaterDownload, SizeCapRefusesLongAnnouncementsAndStopsLongBodies) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  // The cap is passed as the last argument of download_update, so each case stays at about 100,000
  // bytes.
  constexpr std::uint64_t kLimit = 100000;
  const std::string at_limit(kLimit, 'a');
  const std::string over(kLimit + 1, 'o');
  struct Case {
    const char* name;
    const std::string& body;
    Json meta;
    const char* failure;  // nullptr: verified
  };
  // Exactly 100,000 is allowed; 100,001 announced, or 2,147,483,648 announced for a short body, is
  // refused on the announcement; a chunked body with no announcement is stopped once it passes the
  // limit.
  const Case cases[] = {
      {"announced exactly the limit", at_limit, nullptr, nullptr},
      {"announced one byte over", over, nullptr, "announced length over the limit"},
      {"announced 2 GiB, short body", at_limit, Json{{"content_length", "2147483648"}},
       "announced length over the limit"},
      {"unannounced body one byte over", over, Json{{"chunked", true}, {"chunk_size", 8192}}, "body over the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A counter across cases gives each body its own name on the server.
    static int n = 0;
    const std::string name = "capped-" + std::to_string(++n);
    w.put(name, c.body, c.meta);
    FoundUpdate update;
    update.version = "1.1.0";
    update.url = w.url(name);
    update.signature = w.sign(c.body, version_comment("1.1.0"));
    update.request.pubkey = w.key.pub_base64;
    update.request.ca_file = w.ca_file;
    platform::ManualClock clock;
    std::uint64_t last_report = 0;
    // The callback records the last reported byte count; failing cases require it never to pass
    // the cap and no bytes to be returned.
    auto r = download_update(
        update, clock, [&](std::uint64_t got, auto) { last_report = got; }, kLimit);
    if (!c.failure) {
      EXPECT_FALSE(r.failure) << r.detail;
      continue;
    }
    ASSERT_TRUE(r.failure);
    // Both kinds of cap breach count as transfer failures, told apart only by detail.
    EXPECT_EQ(*r.failure, DownloadFailure::Transfer);
    EXPECT_EQ(r.detail, c.failure);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_LE(last_report, kLimit);
  }
}

TEST(UpdaterDownload, AnnouncedTwoGibibytesUnderAMemoryLimitFailsAndTheProcessLivesOn) {
  PEXORA_NEED_UPDATER_WORLD();
  PEXORA_NEED_ADDRESS_SPACE_LIMIT();
  auto& w = UpdaterWorld::get();
  // The server announces 2,147,483,648 bytes but sends only a short body.
  w.put("huge.tar.gz", "not two gibibytes", Json{{"content_length", "2147483648"}});
  // 1 GiB of address space: enough to run, too little to reserve the announced length.
  const std::string out = updater_test::UpdaterWorld::get().dir / "fetch.out";
  // The fetch runs in a child process under prlimit, so an allocation failure there cannot end
  // this test process; the child must exit with 0 and print exactly the failure line.
  const std::string cmd = "prlimit --as=1073741824 -- " + updater_test::quote(PEXORA_UPDATER_TOOL) + " fetch " +
                          updater_test::quote(w.url("huge.tar.gz")) + " " + updater_test::quote(w.ca_file) + " >" +
                          updater_test::quote(out) + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << updater_test::read_file(out);
  EXPECT_EQ(updater_test::read_file(out), "DOWNLOAD_FAILED: announced length over the limit\n");

  // Through the command: the record says DOWNLOAD_FAILED.
  Published release("short body", Json{{"content_length", "2147483648"}});
  UpdaterApp u("1.0.0");
  ASSERT_EQ(u.check()["phase"], "available");
  bool rejected = false;
  EXPECT_EQ(u.download(&rejected), "DOWNLOAD_FAILED");
  EXPECT_TRUE(rejected);
  EXPECT_EQ(u.status()["errorCode"], "DOWNLOAD_FAILED");
}

TEST(UpdaterDownload, EarlyRejectionsChangeNothing) {
  PEXORA_NEED_UPDATER_WORLD();
  UpdaterApp u("1.0.0");
  // Status is saved first so the end can show that neither rejection changed it.
  Json before = u.status();
  bool rejected = false;
  // No check has run, so nothing is pending.
  EXPECT_EQ(u.download(&rejected), "NO_PENDING_UPDATE");
  EXPECT_TRUE(rejected);
  EXPECT_FALSE(u.updater->busy());
  // try_begin marks the updater busy as a running check would; download must then refuse without
  // clearing that flag.
  ASSERT_TRUE(u.updater->try_begin());  // a check runs
  EXPECT_EQ(u.download(&rejected), "UPDATER_BUSY");
  EXPECT_TRUE(u.updater->busy());  // the running check keeps its flag
  EXPECT_EQ(u.status(), before);
  EXPECT_TRUE(u.updater_events().empty());
}

}  // namespace
}  // namespace pexora::shell::updater
