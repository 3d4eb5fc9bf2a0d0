#include <gtest/gtest.h>
#include <sys/mount.h>

#include <thread>

#include "shell/updater/install.hpp"
#include "updater_fixture.hpp"

namespace pexora::shell::updater {
namespace {

using testing::quote;
using testing::read_file;
using testing::UpdaterApp;
using testing::UpdaterWorld;
using testing::version_comment;
using testing::write_file;
namespace fs = std::filesystem;

// The name the install looks for: this test executable's own file name.
std::string exe_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

std::string make_tar(const Json& entries) {
  auto& w = UpdaterWorld::get();
  static int n = 0;
  const fs::path spec = w.dir / ("tar-" + std::to_string(++n) + ".json");
  write_file(spec, entries.dump());
  const std::string out = spec.string() + ".tar.gz";
  EXPECT_TRUE(testing::run("python3 " + quote(std::string(PEXORA_SOURCE_DIR) + "/tests/updater/make_tar.py") + " " +
                           quote(out) + " " + quote(spec)));
  return read_file(out);
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The executable of a fake build: it writes its version into the file that
// PEXORA_UPDATE_PROBE names, so a test can see which build ran.
std::string probe_script(const std::string& version) {
  return "#!/bin/sh\n[ -n \"$PEXORA_UPDATE_PROBE\" ] && echo " + version + " > \"$PEXORA_UPDATE_PROBE\"\nexit 0\n";
}

// An application release under one top folder.
std::string release(const std::string& version) {
  return make_tar(Json::array({
      {{"name", "app"}, {"type", "dir"}},
      {{"name", "app/" + exe_name()}, {"data", probe_script(version)}, {"mode", 0755}},
      {{"name", "app/lib"}, {"type", "dir"}},
      {{"name", "app/lib/data.txt"}, {"data", version}},
      {{"name", "app/lib/current"}, {"type", "symlink"}, {"target", "data.txt"}},
      {{"name", "app/share/up"}, {"type", "symlink"}, {"target", "../lib/data.txt"}},
      {{"name", "app/share/same"}, {"type", "hardlink"}, {"target", "app/lib/data.txt"}},
  }));
}

// A folder installed the way the installer leaves it.
fs::path installed_folder(const std::string& identifier, const std::string& version) {
  auto& w = UpdaterWorld::get();
  static int n = 0;
  fs::path root = w.dir / ("installed-" + std::to_string(++n));
  fs::path folder = root / "pexora";
  write_file(folder / kAppMarker, identifier + "\n");
  write_file(folder / exe_name(), probe_script(version));
  fs::permissions(folder / exe_name(), fs::perms(0755));
  return folder;
}

TEST(UpdaterUnpack, RefusesEntriesThatLeaveTheFolder) {
  PEXORA_NEED_UPDATER_WORLD();
  auto& w = UpdaterWorld::get();
  const std::string victim = (w.dir / "victim").string();
  struct Case {
    const char* name;
    Json entries;
  };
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
    fs::path dest = w.dir / "unpack-dest";
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto st = unpack_update_archive(span_of(make_tar(c.entries)), dest);
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(dest.parent_path() / "x"));
  }
  EXPECT_FALSE(unpack_update_archive(span_of(std::string("not an archive")), w.dir).ok());
}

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

TEST(UpdaterInstall, RefusesFoldersThatAreNotOurInstallation) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.x", "1.0.0");
  EXPECT_FALSE(find_install_target("org.other", folder).ok());
  fs::remove(folder / kAppMarker);
  auto no_marker = find_install_target("org.x", folder);
  ASSERT_FALSE(no_marker.ok());
  EXPECT_NE(no_marker.error().find(kAppMarker), std::string::npos);
  // The test executable's own folder carries no marker either.
  EXPECT_FALSE(find_install_target("org.x", std::nullopt).ok());
}

TEST(UpdaterInstall, AFailedSwapLeavesTheOldVersionRunnable) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.x", "1.0.0");
  auto target = find_install_target("org.x", folder).value();
  auto refuse_moving_in = [&](const fs::path& from, const fs::path& to) -> Status {
    if (to == folder && from.filename().string().find(".update-") != std::string::npos)
      return make_error("rename: Device or resource busy");
    return rename_path(from, to);
  };
  auto r = install_archive(target, span_of(release("1.1.0")), "org.x", refuse_moving_in);
  ASSERT_FALSE(r.ok());
  const fs::path out = folder.parent_path().parent_path() / (folder.parent_path().filename().string() + ".out");
  ASSERT_TRUE(testing::run("PEXORA_UPDATE_PROBE=" + quote(out.string()) + " " + quote((folder / exe_name()).string())));
  EXPECT_EQ(read_file(out), "1.0.0\n");
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(folder.parent_path())) entries += e.path() != folder;
  EXPECT_EQ(entries, 0u);

  // When even the way back fails, the text says where the old folder is.
  auto refuse_all_into_place = [&](const fs::path& from, const fs::path& to) -> Status {
    if (to == folder) return make_error("rename: Input/output error");
    return rename_path(from, to);
  };
  auto lost = install_archive(target, span_of(release("1.1.0")), "org.x", refuse_all_into_place);
  ASSERT_FALSE(lost.ok());
  auto at = lost.error().find("left at ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(lost.error().substr(at + 8)) / kAppMarker));
}

// An updater holding a verified 1.1.0 for the installed folder.
struct ReadyApp : UpdaterApp {
  ReadyApp(std::optional<fs::path> folder, const std::string& archive, const std::string& signed_archive)
      : UpdaterApp("1.0.0", nullptr, std::move(folder)) {
    auto& w = UpdaterWorld::get();
    FoundUpdate update{"1.1.0", {}, {}, w.url("x"), w.sign(signed_archive, version_comment("1.1.0")), {}};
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
    app.state().get<CloseHandshake>()->with([](CloseFields& f) {
      f.epoch = 7;
      f.phase.tag = ClosePhase::Tag::Confirmed;
      f.phase.kind = CloseKind::InstallUpdate;
      return 0;
    });
  }
  std::vector<Json> lifecycle() {
    std::vector<Json> out;
    for (auto& e : app.events_named("pexora://lifecycle")) out.push_back(e.payload);
    return out;
  }
};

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

TEST(UpdaterInstall, WithoutAnEventLoopTheInstallStartsTheNewVersionItself) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.pexora.test", "1.0.0");
  const std::string archive = release("1.1.0");
  const fs::path probe = folder.parent_path() / "probe";
  ::setenv("PEXORA_UPDATE_PROBE", probe.c_str(), 1);
  ReadyApp u(folder, archive, archive);
  u.app.fail_request_exit = true;
  EXPECT_THROW(install_downloaded_update(u.app, 7), platform::fake::FakeExit);
  ::unsetenv("PEXORA_UPDATE_PROBE");
  EXPECT_EQ(u.app.exited_with, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_file(probe).empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(probe), "1.1.0\n");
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
    EXPECT_TRUE(u.updater->locked([](UpdaterFields& f) { return f.pending_update && f.downloaded_bytes; }));
    EXPECT_EQ(u.lifecycle(), std::vector<Json>{Json({{"event", "close-cancelled"}, {"epoch", "7"}})});
    EXPECT_FALSE(u.app.restart);
    EXPECT_EQ(read_file(folder / exe_name()), probe_script("1.0.0"));
    // Back to ready, and a new install may try again without downloading.
    EXPECT_EQ(updater_reset_error(u.app)["message"], "新版本 1.1.0 已下载就绪，可重启安装。");
  }
}

TEST(UpdaterInstall, AReadOnlyLocationIsAPermissionError) {
  PEXORA_NEED_UPDATER_WORLD();
  fs::path folder = installed_folder("org.pexora.test", "1.0.0");
  const fs::path root = folder.parent_path();
  bool mounted = false;
  if (::geteuid() == 0) {
    // Root writes through file modes, so only a read-only mount stops it.
    fs::path copy = root.string() + ".src";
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
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string archive = release("1.1.0");
  ReadyApp u(folder, archive, archive);
  install_downloaded_update(u.app, 7);
  Json s = u.status();
  if (mounted)
    ::umount(root.c_str());
  else
    fs::permissions(root, fs::perms::owner_all);
  EXPECT_EQ(s["errorCode"], "INSTALL_PERMISSION_ERROR");
  EXPECT_EQ(s["message"],
            "无法写入当前应用位置。若正从磁盘映像（.dmg）运行，请先将「岚芽脑图」拖入「应用程序」文件夹后再重试更新。");
}

TEST(UpdaterInstall, CommandNeedsDownloadedBytesAndJoinsOneAttempt) {
  PEXORA_NEED_UPDATER_WORLD();
  {
    UpdaterApp u("1.0.0");
    u.updater->locked([](UpdaterFields& f) { return f.pending_update = FoundUpdate{"1.1.0", {}, {}, "u", "s", {}}; });
    auto st = updater_install_and_restart(u.app);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "NO_DOWNLOADED_UPDATE");
    EXPECT_TRUE(u.app.events_named("pexora://lifecycle").empty());
  }
  // The attempt's watchdog sleeps on this app's clock, so the app outlives the test.
  auto* u = new ReadyApp(std::nullopt, "a", "a");
  ASSERT_TRUE(updater_install_and_restart(u->app).ok());
  ASSERT_TRUE(updater_install_and_restart(u->app).ok());
  EXPECT_EQ(u->lifecycle(), std::vector<Json>{Json({{"event", "before-close"}, {"epoch", "8"}})});
  EXPECT_EQ(u->status()["phase"], "ready");  // unchanged while the page flushes
}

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
  cancel_install_at_prompt(u.app);
  EXPECT_EQ(u.status()["phase"], "error");
  EXPECT_EQ(u.updater_events().size(), 2u);
}

}  // namespace
}  // namespace pexora::shell::updater
