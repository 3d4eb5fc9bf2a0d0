/*
 * Tests the updater's archive unpacking, the folder swap and the app-level install that restarts
 * into the new build. Helpers build tar.gz archives from JSON entry lists with a Python script and
 * lay out installed folders whose executable is a shell script that echoes its version into the
 * file named by PEXORA_UPDATE_PROBE. whole_version checks a folder by running that script and
 * comparing its output with lib/data.txt. Folder tests call find_install_target and then
 * install_archive. App tests use ReadyApp, which leaves the updater Ready with downloaded bytes
 * and a confirmed close at epoch 7.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <thread>

#include "shell/updater/install.hpp"
#include "shell/updater/restart.hpp"
#include "updater_fixture.hpp"

namespace pexora::shell::updater {
namespace {

using updater_test::quote;
using updater_test::read_file;
using updater_test::UpdaterApp;
using updater_test::UpdaterWorld;
using updater_test::version_comment;
using updater_test::write_file;
namespace fs = std::filesystem;

// The name the install looks for: this test executable's own file name.
std::string exe_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

// Writes the entries as JSON to a numbered spec file in the world's dir, has make_tar.py turn it
// into spec + ".tar.gz", and returns that archive's bytes. The static counter gives each call its
// own files, e.g. tar-1.json then tar-2.json. A failed script run is only recorded by EXPECT_TRUE,
// and the output path is still read.
std::string make_tar(const Json& entries) {
  auto& w = UpdaterWorld::get();
  static int n = 0;
  const fs::path spec = w.dir / ("tar-" + std::to_string(++n) + ".json");
  write_file(spec, entries.dump());
  const std::string out = spec.string() + ".tar.gz";
  EXPECT_TRUE(updater_test::run(quote(PEXORA_PYTHON) + " " +
                                quote(std::string(PEXORA_SOURCE_DIR) + "/tests/updater/make_tar.py") + " " +
                                quote(out) + " " + quote(spec)));
  return read_file(out);
}

// Reinterprets the string's bytes without copying, so the span lives only as long as s. Callers
// pass a temporary straight into the consuming call, where it lasts to the end of that full
// expression.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The executable of a fake build: it writes its version into the file that
// PEXORA_UPDATE_PROBE names, so a test can see which build ran.
std::string probe_script(const std::string& version) {
  // With the variable unset or empty the script just exits 0. echo adds a newline, which
  // whole_version strips.
  return "#!/bin/sh\n[ -n \"$PEXORA_UPDATE_PROBE\" ] && echo " + version + " > \"$PEXORA_UPDATE_PROBE\"\nexit 0\n";
}

// An application release under one top folder.
std::string release(const std::string& version, const std::string& exe = exe_name()) {
  // Seven entries, of which only the executable and lib/data.txt carry data. The limits test
  // counts on both of these facts. The links check that a relative link inside lib, one climbing
  // back into lib through "..", and a hard link all survive the install. share has no dir entry of
  // its own.
  return make_tar(Json::array({
      {{"name", "app"}, {"type", "dir"}},
      {{"name", "app/" + exe}, {"data", probe_script(version)}, {"mode", 0755}},
      {{"name", "app/lib"}, {"type", "dir"}},
      {{"name", "app/lib/data.txt"}, {"data", version}},
      {{"name", "app/lib/current"}, {"type", "symlink"}, {"target", "data.txt"}},
      {{"name", "app/share/up"}, {"type", "symlink"}, {"target", "../lib/data.txt"}},
      {{"name", "app/share/same"}, {"type", "hardlink"}, {"target", "app/lib/data.txt"}},
  }));
}

// A folder installed the way the installer leaves it.
fs::path installed_folder(const std::string& identifier, const std::string& version,
                          const std::string& exe = exe_name()) {
  auto& w = UpdaterWorld::get();
  static int n = 0;
  // Each call gets its own installed-N root, and the returned folder is the root's only child.
  // That lets siblings_of treat any other entry of the root as something an install left behind.
  fs::path root = w.dir / ("installed-" + std::to_string(++n));
  fs::path folder = root / "pexora";
  // The marker holds the identifier plus a newline; find_install_target compares it against the
  // identifier it is given.
  write_file(folder / kAppMarker, identifier + "\n");
  write_file(folder / exe, probe_script(version));
  write_file(folder / "lib/data.txt", version);
  // Without the execute bits neither whole_version nor the strace test could start the script;
  // 0755 is rwxr-xr-x.
  fs::permissions(folder / exe, fs::perms(0755));
  return folder;
}

// Starts the folder's executable and answers the version it reports, provided the rest of
// the folder is of the same version; empty when it does not start or is mixed.
std::string whole_version(const fs::path& folder, const std::string& exe = exe_name()) {
  // The probe file goes beside installed-N rather than inside it, so it never counts as a sibling
  // of the folder. For example, .../installed-3/pexora writes .../installed-3.out.
  const fs::path out = folder.parent_path().parent_path() / (folder.parent_path().filename().string() + ".out");
  // Clears an earlier run's output so a script that fails to write is not mistaken for one that
  // did.
  fs::remove(out);
  if (!updater_test::run("PEXORA_UPDATE_PROBE=" + quote(out.string()) + " " + quote((folder / exe).string())))
    return "";
  std::string version = read_file(out);
  if (!version.empty()) version.pop_back();
  // An executable from one build beside data from another yields "", which the tests read as a
  // mixed folder.
  return read_file(folder / "lib/data.txt") == version ? version : "";
}

// Nothing but the installed folder in its parent.
std::vector<fs::path> siblings_of(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(folder.parent_path()))
    if (e.path() != folder) out.push_back(e.path());
  return out;
}

// Every case must be refused without creating victim or the file x beside dest. Several cases put
// a harmless entry first, so refusing still holds after part of the archive is written.
TEST(UpdaterUnpack, RefusesEntriesThatLeaveTheFolder) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  const std::string victim = (w.dir / "victim").string();
  struct Case {
    const char* name;
    Json entries;
  };
  // In the climbing case, app/sub/x points to "u/../..". Read as text from app/sub that ends at
  // app, but resolved through u, which already points at app, it ends at dest's parent.
  const Case cases[] = {
      {"dot-dot path", Json::array({{{"name", "app/ok"}}, {{"name", "app/../victim"}, {"data", "x"}}})},
      {"dot-dot at the top", Json::array({{{"name", "../victim"}, {"data", "x"}}})},
      {"absolute path", Json::array({{{"name", "app/ok"}}, {{"name", victim}, {"data", "x"}}})},
      {"symbolic link upwards", Json::array({{{"name", "app/l"}, {"type", "symlink"}, {"target", "../.."}},
                                             {{"name", "app/l/victim"}, {"data", "x"}}})},
      {"symbolic link to an absolute path",
       Json::array({{{"name", "app/l"}, {"type", "symlink"}, {"target", w.dir.string()}},
                    {{"name", "app/l/victim"}, {"data", "x"}}})},
      {"symbolic link climbing after descending",
       Json::array({{{"name", "app/sub/u"}, {"type", "symlink"}, {"target", ".."}},
                    {{"name", "app/sub/x"}, {"type", "symlink"}, {"target", "u/../.."}}})},
      {"hard link outside", Json::array({{{"name", "app/h"}, {"type", "hardlink"}, {"target", victim}}})},
      {"hard link with dot-dot", Json::array({{{"name", "app/h"}, {"type", "hardlink"}, {"target", "app/../../x"}}})},
      {"two top folders", Json::array({{{"name", "app/a"}}, {{"name", "other/b"}}})},
      {"special file", Json::array({{{"name", "app/fifo"}, {"type", "fifo"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh empty dest per case keeps one case's leftovers from deciding the next.
    fs::path dest = w.dir / "unpack-dest";
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto st = unpack_update_archive(span_of(make_tar(c.entries)), dest);
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(dest.parent_path() / "x"));
  }
  // Bytes that are no archive at all must fail as well.
  EXPECT_FALSE(unpack_update_archive(span_of(std::string("not an archive")), w.dir).ok());
}

// The new release replaces the folder as a whole rather than being laid over it, which is why the
// old-only file disappears. The links are read through to the new data.txt.
TEST(UpdaterInstall, SwapsInTheNewFolderAndKeepsInsideLinks) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.x", "1.0.0");
  write_file(folder / "old-only.txt", "old");
  auto target = find_install_target("org.x", folder);
  ASSERT_TRUE(target.ok()) << target.error();
  auto exe = install_archive(*target, span_of(release("1.1.0")), "org.x");
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(*exe, folder / exe_name());
  EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
  EXPECT_EQ(read_file(folder / "lib/current"), "1.1.0");
  EXPECT_EQ(read_file(folder / "share/up"), "1.1.0");
  EXPECT_EQ(read_file(folder / "share/same"), "1.1.0");
  EXPECT_EQ(read_file(folder / kAppMarker), "org.x\n");  // carried over when the release has none
  std::vector<fs::path> siblings;
  for (auto& e : fs::directory_iterator(folder.parent_path())) siblings.push_back(e.path());
  EXPECT_EQ(siblings, std::vector<fs::path>{folder});  // nothing left beside it
}

TEST(UpdaterInstall, StagingFoldersOfAKilledInstallAreClearedByTheNext) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.x", "1.0.0");
  // The staging folder named after this folder is taken as a leftover of an earlier killed install
  // and must be removed. The one named after another folder must be kept.
  const fs::path stale = folder.parent_path() / ".pexora.update-killed";
  const fs::path other = folder.parent_path() / ".other.update-kept";
  write_file(stale / "lib/data.txt", "half unpacked");
  write_file(other / "lib/data.txt", "another application's");
  auto exe = install_archive(find_install_target("org.x", folder).value(), span_of(release("1.1.0")), "org.x");
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other / "lib/data.txt"));
}

TEST(UpdaterInstall, RefusesFoldersThatAreNotOurInstallation) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.x", "1.0.0");
  // A marker naming another identifier is refused.
  EXPECT_FALSE(find_install_target("org.other", folder).ok());
  fs::remove(folder / kAppMarker);
  auto no_marker = find_install_target("org.x", folder);
  ASSERT_FALSE(no_marker.ok());
  // Without a marker the error text names the marker file.
  EXPECT_NE(no_marker.error().find(kAppMarker), std::string::npos);
  // The test executable's own folder carries no marker either.
  EXPECT_FALSE(find_install_target("org.x", std::nullopt).ok());
}

TEST(UpdaterInstall, SwapFailuresLeaveTheOldVersionRunnable) {
  PEXORA_NEED_UPDATER_WORLD();
  // Builds an exchange step that always fails with the given errno, so each case can steer how
  // install_archive falls back.
  auto fails_with = [](int err) {
    return [err](const fs::path&, const fs::path&) -> Status { return make_error(std::strerror(err), err); };
  };
  // Staging folders carry ".update-" in their name, which tells a freshly unpacked folder apart
  // from the installed one.
  auto is_fresh = [](const fs::path& p) { return p.filename().string().find(".update-") != std::string::npos; };
  struct Case {
    const char* name;
    PathStep exchange;
    bool refuse_moving_in;  // the fallback's second rename fails
    const char* version;    // what the folder then runs
  };
  // EBUSY gives up and keeps 1.0.0. EINVAL falls back to two plain renames and installs 1.1.0.
  // ENOSYS also falls back, but refusing the new folder's move makes the install put 1.0.0 back.
  const Case cases[] = {
      {"exchange refused for another reason", fails_with(EBUSY), false, "1.0.0"},
      {"no exchange on this file system: two renames", fails_with(EINVAL), false, "1.1.0"},
      {"no exchange, and the new folder cannot move in", fails_with(ENOSYS), true, "1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = installed_folder("org.x", "1.0.0");
    auto target = find_install_target("org.x", folder).value();
    InstallOptions options;
    options.exchange = c.exchange;
    if (c.refuse_moving_in)
      options.rename = [&](const fs::path& from, const fs::path& to) -> Status {
        // Only the move of the fresh folder onto the installed path fails. The old folder's move
        // back still goes through rename_path.
        if (to == folder && is_fresh(from)) return make_error("rename: Device or resource busy", EBUSY);
        return rename_path(from, to);
      };
    auto r = install_archive(target, span_of(release("1.1.0")), "org.x", options);
    // The install reports success exactly when the new version ends up in place.
    EXPECT_EQ(r.ok(), std::string(c.version) == "1.1.0");
    EXPECT_EQ(whole_version(folder), c.version);
    // Whatever happened, no staging or backup folder may remain beside the folder.
    EXPECT_EQ(siblings_of(folder), std::vector<fs::path>{});
  }

  // When even the way back fails, the text says where the old folder is.
  fs::path folder = installed_folder("org.x", "1.0.0");
  InstallOptions options;
  options.exchange = fails_with(EINVAL);
  // Every rename onto the folder fails, including the old folder's way back, so the old folder
  // stays wherever the install moved it.
  options.rename = [&](const fs::path& from, const fs::path& to) -> Status {
    if (to == folder) return make_error("rename: Input/output error", EIO);
    return rename_path(from, to);
  };
  auto lost =
      install_archive(find_install_target("org.x", folder).value(), span_of(release("1.1.0")), "org.x", options);
  ASSERT_FALSE(lost.ok());
  auto at = lost.error().find("left at ");
  ASSERT_NE(at, std::string::npos);
  // at + 8 skips the eight characters of "left at "; the rest must be a folder that still holds
  // the marker.
  EXPECT_TRUE(fs::exists(fs::path(lost.error().substr(at + 8)) / kAppMarker));
}

TEST(UpdaterInstall, UnpackingStopsAtItsLimitsAndRemovesThePartialFolder) {
  PEXORA_NEED_UPDATER_WORLD();
  const std::string archive = release("1.1.0");
  // Seven is the release's entry count. The byte count is the script's length plus the 5 bytes of
  // "1.1.0" in data.txt, the only two entries with data.
  const std::uint64_t entries = 7, bytes = probe_script("1.1.0").size() + 5;
  struct Case {
    const char* name;
    UnpackLimits limits;
    const char* failure;  // nullptr: installed
  };
  // Limits are inclusive: exactly at both passes, and one below either fails. For example, a limit
  // of 6 entries fails with "more than 6 entries".
  const Case cases[] = {
      {"at both limits", {bytes, entries}, nullptr},
      {"one entry too many", {bytes, entries - 1}, "more than 6 entries"},
      {"one byte too many", {bytes - 1, entries}, "bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = installed_folder("org.x", "1.0.0");
    InstallOptions options;
    options.limits = c.limits;
    auto r = install_archive(find_install_target("org.x", folder).value(), span_of(archive), "org.x", options);
    EXPECT_EQ(r.ok(), c.failure == nullptr);
    if (c.failure) {
      EXPECT_NE(r.error().find(c.failure), std::string::npos) << r.error();
    }
    EXPECT_EQ(whole_version(folder), c.failure ? "1.0.0" : "1.1.0");
    EXPECT_EQ(siblings_of(folder), std::vector<fs::path>{});
  }
}

// Runs the real updater tool under strace, which kills it at the n-th use of each call that
// changes folders. After every kill the folder must start as a whole 1.0.0 or 1.1.0.
TEST(UpdaterInstall, AKillAtAnyStepLeavesAWholeStartableApplication) {
  PEXORA_NEED_UPDATER_WORLD();
  if (!updater_test::run("command -v strace >/dev/null 2>&1")) GTEST_SKIP() << "strace not found";
  auto& w = UpdaterWorld::get();
  const std::string tool = PEXORA_UPDATER_TOOL;
  // The tool looks for an executable with its own file name, so the release's script is named
  // after the tool, and whole_version runs it under that name.
  const std::string exe = fs::path(tool).filename().string();
  const fs::path archive = w.dir / "kill-release.tar.gz";
  write_file(archive, release("1.1.0", exe));
  // Each call that changes the folders, killed at its first, second, ... use, until the
  // install runs to its end.
  for (const char* call : {"mkdir", "renameat2", "rename", "unlink", "unlinkat", "rmdir", "utimensat"}) {
    // n stops at the first run that finishes, which means the tool used the call fewer than n
    // times. That run must have installed 1.1.0. The bound of 100 only caps the loop.
    for (int n = 1; n < 100; ++n) {
      SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
      fs::path folder = installed_folder("org.x", "1.0.0", exe);
      // -qq and -o /dev/null silence strace, so the command's exit status alone tells whether the
      // tool finished.
      const std::string cmd = "strace -qq -o /dev/null -e inject=" + std::string(call) +
                              ":signal=SIGKILL:when=" + std::to_string(n) + " " + quote(tool) + " install " +
                              quote(folder.string()) + " " + quote(archive.string()) + " org.x >/dev/null 2>&1";
      const bool finished = updater_test::run(cmd);
      const std::string version = whole_version(folder, exe);
      EXPECT_TRUE(version == "1.0.0" || version == "1.1.0") << "the folder holds: " << version;
      if (finished) {
        EXPECT_EQ(version, "1.1.0");
        break;
      }
    }
  }
}

// An updater holding a verified 1.1.0 for the installed folder.
struct ReadyApp : UpdaterApp {
  ReadyApp(std::optional<fs::path> folder, const std::string& archive, const std::string& signed_archive)
      : UpdaterApp("1.0.0", nullptr, std::move(folder)) {
    auto& w = UpdaterWorld::get();
    // The signature covers signed_archive while the stored bytes are archive, so passing two
    // different strings makes verification fail.
    FoundUpdate update{"1.1.0", {}, {}, w.url("x"), w.sign(signed_archive, version_comment("1.1.0")), {}};
    // The update reuses the request from the updater's own settings.
    update.request = updater->settings().request;
    updater->locked([&](UpdaterFields& f) {
      f.pending_update = update;
      f.downloaded_bytes = std::vector<std::uint8_t>(archive.begin(), archive.end());
      f.status.available_version = "1.1.0";
      f.status.update_available = true;
      f.status.phase = UpdaterPhase::Ready;
      return 0;
    });
    // An install attempt that the page confirmed.
    CloseFields& f = CloseHandshakeTestAccess::fields(app.state().need<CloseHandshake>());
    f.epoch = 7;
    f.phase.tag = ClosePhase::Tag::Confirmed;
    f.phase.kind = CloseKind::InstallUpdate;
  }
  std::vector<Json> lifecycle() {
    std::vector<Json> out;
    for (auto& e : app.events_named("pexora://lifecycle")) out.push_back(e.payload);
    return out;
  }
};

// On success the install sends a single "installing" event and records a restart of the new
// executable with this process's arguments. It also asks to exit with kRestartExitCode and sends
// no lifecycle event, since the close is not cancelled.
TEST(UpdaterInstall, SuccessRestartsIntoTheNewExecutableWithTheSameArguments) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.pexora.test", "1.0.0");
  const std::string archive = release("1.1.0");
  ReadyApp u(folder, archive, archive);
  install_downloaded_update(u.app, 7);
  auto events = u.updater_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["phase"], "installing");
  EXPECT_EQ(events[0]["message"], "正在安装更新 1.1.0 并准备重启…");
  ASSERT_TRUE(u.app.restart);
  EXPECT_EQ(u.app.restart->first, folder / exe_name());
  EXPECT_EQ(u.app.restart->second, own_arguments());
  EXPECT_EQ(u.app.exit_requests, std::vector<int>{kRestartExitCode});
  EXPECT_EQ(read_file(folder / "lib/data.txt"), "1.1.0");
  EXPECT_TRUE(u.lifecycle().empty());
}

// However the process ends, the backend starts the new version once, and the install
// itself never ends the process.
TEST(UpdaterInstall, TheNewVersionStartsExactlyOnceOnEveryPath) {
  PEXORA_NEED_UPDATER_WORLD();
  using platform::fake::FakeApp;
  using platform::fake::FakeExit;
  const std::string archive = release("1.1.0");
  struct Case {
    const char* name;
    std::function<void(FakeApp&)> before;  // before the install ends
    std::function<void(FakeApp&)> after;
    std::size_t started_by_the_install;
  };
  // The last number is how many restarts the install starts by itself. It is 1 only when the loop
  // had already ended; otherwise the later loop end or process exit starts the restart.
  const Case cases[] = {
      {"the loop exits as asked", [](FakeApp&) {},
       [](FakeApp& app) {
         app.end_loop();
         EXPECT_THROW(app.exit_process(0), FakeExit);
       },
       0},
      {"the loop was gone already", [](FakeApp& app) { app.end_loop(); }, [](FakeApp&) {}, 1},
      {"the process ends before the loop does", [](FakeApp&) {},
       [](FakeApp& app) {
         EXPECT_THROW(app.exit_process(0), FakeExit);
         app.end_loop();
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = installed_folder("org.pexora.test", "1.0.0");
    ReadyApp u(folder, archive, archive);
    c.before(u.app);
    EXPECT_NO_THROW(install_downloaded_update(u.app, 7));
    // The install never ends the process itself; exited_with stays empty.
    EXPECT_FALSE(u.app.exited_with);
    EXPECT_EQ(u.app.restarts_started.size(), c.started_by_the_install);
    c.after(u.app);
    // Whichever order comes next, the restart has started exactly once by this point.
    ASSERT_EQ(u.app.restarts_started.size(), 1u);
    EXPECT_EQ(u.app.restarts_started[0].first, folder / exe_name());
    EXPECT_EQ(u.app.restarts_started[0].second, own_arguments());
    EXPECT_EQ(read_file(folder / "lib/data.txt"), "1.1.0");
  }
}

TEST(UpdaterInstall, FailuresKeepTheUpdateAndCancelTheClose) {
  PEXORA_NEED_UPDATER_WORLD();
  const std::string archive = release("1.1.0");
  struct Case {
    const char* name;
    bool marker;
    bool tamper;
    const char* code;
    const char* text;
  };
  // A wrong marker makes the install fail with INSTALL_FAILED. Bytes that differ from the signed
  // ones (one extra "x") fail with SIGNATURE_ERROR before anything is written.
  const Case cases[] = {
      {"not our installation", false, false, "INSTALL_FAILED",
       "安装更新包失败，当前版本和本机数据未受影响。可稍后重试或前往官网下载安装包覆盖安装。"},
      {"bytes do not verify", true, true, "SIGNATURE_ERROR", "更新包签名或版本校验未通过，已取消安装以保护应用安全。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = installed_folder(c.marker ? "org.pexora.test" : "org.other", "1.0.0");
    ReadyApp u(folder, c.tamper ? archive + "x" : archive, archive);
    install_downloaded_update(u.app, 7);
    Json s = u.status();
    EXPECT_EQ(s["phase"], "error");
    EXPECT_EQ(s["errorCode"], c.code);
    EXPECT_EQ(s["errorMessage"], c.text);
    EXPECT_EQ(s["message"], c.text);
    EXPECT_EQ(u.updater_events().back(), s);
    // After either failure both the pending update and its bytes are still held, so another try
    // needs no download.
    EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.pending_update && f.downloaded_bytes; }));
    // The confirmed close is called off with close-cancelled, and the epoch is sent as the string
    // "7".
    EXPECT_EQ(u.lifecycle(), std::vector<Json>{Json({{"event", "close-cancelled"}, {"epoch", "7"}})});
    EXPECT_FALSE(u.app.restart);
    // The installed executable is still the 1.0.0 script.
    EXPECT_EQ(read_file(folder / exe_name()), probe_script("1.0.0"));
    // Back to ready, and a new install may try again without downloading.
    EXPECT_EQ(updater_reset_error(u.app)["message"], "新版本 1.1.0 已下载就绪，可重启安装。");
  }
}

// The backend could not start the new version and this one stays: the page hears it as a
// failed install, with the update kept for another try, and gets its window back.
TEST(UpdaterInstall, ANewVersionThatCannotStartIsReportedAsAFailedInstall) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.pexora.test", "1.0.0");
  const std::string archive = release("1.1.0");
  ReadyApp u(folder, archive, archive);
  install_downloaded_update(u.app, 7);
  // The install leaves a callback for a failed restart, and no lifecycle event is sent until that
  // callback runs.
  ASSERT_TRUE(u.app.restart_failed);
  EXPECT_TRUE(u.lifecycle().empty());
  // Calling the callback turns the pending restart into an INSTALL_FAILED error and cancels the
  // close.
  u.app.restart_failed("No such file or directory");

  Json s = u.status();
  EXPECT_EQ(s["phase"], "error");
  EXPECT_EQ(s["errorCode"], "INSTALL_FAILED");
  EXPECT_EQ(u.updater_events().back(), s);
  EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.pending_update && f.downloaded_bytes; }));
  EXPECT_EQ(u.lifecycle(), std::vector<Json>{Json({{"event", "close-cancelled"}, {"epoch", "7"}})});
  EXPECT_EQ(updater_reset_error(u.app)["phase"], "ready");
}

TEST(UpdaterInstall, AReadOnlyLocationIsAPermissionError) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.pexora.test", "1.0.0");
  const fs::path root = folder.parent_path();
  bool mounted = false;
  // File modes do not stop root, so as root the folder's parent becomes a read-only tmpfs holding
  // a copy of its contents.
  if (::geteuid() == 0) {
    // Root writes through file modes, so only a read-only mount stops it.
    fs::path copy = root.string() + ".src";
    // The original contents move aside to root.src so they can be copied into the tmpfs mounted in
    // their place.
    fs::rename(root, copy);
    fs::create_directories(root);
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::copy(copy, root, fs::copy_options::recursive);
    mounted = ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!mounted) {
      ::umount(root.c_str());
      GTEST_SKIP() << "cannot make the tmpfs read-only";
    }
  } else {
    // For other users a parent with read and search but no write bits is enough to refuse creating
    // or renaming entries in it.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string archive = release("1.1.0");
  ReadyApp u(folder, archive, archive);
  install_downloaded_update(u.app, 7);
  // The status is taken before the mount or mode is undone, and the undo runs before any check.
  Json s = u.status();
  if (mounted)
    ::umount(root.c_str());
  else
    fs::permissions(root, fs::perms::owner_all);
  EXPECT_EQ(s["errorCode"], "INSTALL_PERMISSION_ERROR");
  EXPECT_EQ(s["message"],
            "无法写入当前应用位置。请将应用文件夹移到当前用户可写入的位置，或重新安装「岚芽脑图」后再重试更新。");
}

TEST(UpdaterInstall, CommandNeedsDownloadedBytesAndJoinsOneAttempt) {
  PEXORA_NEED_UPDATER_WORLD();
  {
    // A found update without downloaded bytes is refused with NO_DOWNLOADED_UPDATE, and no close
    // is started.
    UpdaterApp u("1.0.0");
    u.updater->locked([](UpdaterFields& f) { return f.pending_update = FoundUpdate{"1.1.0", {}, {}, "u", "s", {}}; });
    auto st = updater_install_and_restart(u.app);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "NO_DOWNLOADED_UPDATE");
    EXPECT_TRUE(u.app.events_named("pexora://lifecycle").empty());
  }
  ReadyApp u(std::nullopt, "a", "a");
  // The second call joins the attempt the first one began, so only one before-close event is sent.
  // Its epoch 8 is the next after the 7 that ReadyApp set.
  ASSERT_TRUE(updater_install_and_restart(u.app).ok());
  ASSERT_TRUE(updater_install_and_restart(u.app).ok());
  EXPECT_EQ(u.lifecycle(), std::vector<Json>{Json({{"event", "before-close"}, {"epoch", "8"}})});
  EXPECT_EQ(u.status()["phase"], "ready");  // unchanged while the page flushes
}

// Cancelling at the prompt goes back to ready, clears the error and sends the status, but only
// while the downloaded bytes are still held.
TEST(UpdaterInstall, CancelAtThePromptRestoresReadyOnlyWithTheBytes) {
  PEXORA_NEED_UPDATER_WORLD();
  ReadyApp u(std::nullopt, "a", "a");
  u.updater->locked([](UpdaterFields& f) {
    f.status.set_error("INSTALL_FAILED", "x");
    return 0;
  });
  cancel_install_at_prompt(u.app);
  Json s = u.status();
  EXPECT_EQ(s["phase"], "ready");
  EXPECT_FALSE(s.contains("errorCode"));
  EXPECT_EQ(s["message"], "已取消本次重启。新版本 1.1.0 仍保留在本机，可稍后安装。");
  EXPECT_EQ(u.updater_events().back(), s);

  u.updater->locked([](UpdaterFields& f) {
    f.downloaded_bytes.reset();
    f.status.set_error("INSTALL_FAILED", "x");
    return 0;
  });
  // With the bytes gone the error phase stays.
  cancel_install_at_prompt(u.app);
  EXPECT_EQ(u.status()["phase"], "error");
  EXPECT_EQ(u.updater_events().size(), 2u);
}

}  // namespace
}  // namespace pexora::shell::updater
