// Files the shell reads for itself: only small regular files, never a wait in the open, and
// a state file that cannot be read is left as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/small_file.hpp"
#include "shell/window_state.hpp"

namespace pexora {
namespace {

using namespace files_test;
using platform::read_small_file;

// The kinds of path that are no small regular file, made in `dir`; each answers its name.
struct OddFile {
  // The label printed when a case fails.
  const char* what;
  // The errno that read_small_file must report for this kind of path.
  int code;
  // Builds the odd path at `at`. Each maker uses ASSERT or can throw, so a failure stops the case
  // before the read.
  void (*make)(const fs::path& at);
};

// Each of these must be refused without blocking: a FIFO, a link to an endless device, a folder,
// and a file whose size is far past the limit. The sparse file alone reports EFBIG; the others
// report EINVAL.
const OddFile kOddFiles[] = {
    {"a FIFO", EINVAL, [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"a link to /dev/zero", EINVAL, [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    {"a folder", EINVAL, [](const fs::path& at) { fs::create_directory(at); }},
    {"a sparse 300 MB file", EFBIG,
     [](const fs::path& at) {
       write_file(at, "{");
       // truncate extends the file to 300 << 20 = 314,572,800 bytes without writing them, so its
       // size is over any limit while using almost no disk.
       ASSERT_EQ(::truncate(at.c_str(), std::int64_t{300} << 20), 0);
     }},
};

TEST(SmallFile, ReadsOnlySmallRegularFilesAndNeverWaits) {
  ScratchDir dir;
  for (const auto& odd : kOddFiles) {
    const fs::path at = dir / "odd";
    odd.make(at);
    auto read = read_small_file(at, 4096);
    ASSERT_FALSE(read.ok()) << odd.what;
    EXPECT_EQ(read.error_code(), odd.code) << odd.what << ": " << read.error();
    // Removing the path lets the next case reuse the name "odd".
    fs::remove_all(at);
  }

  auto missing = read_small_file(dir / "none", 4096);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_code(), ENOENT);

  // These sizes sit on the limit's edge: with a limit of 4096, 0 and 4096 bytes are read whole and
  // 4097 is refused.
  const std::pair<std::size_t, bool> sizes[] = {{0, true}, {4096, true}, {4097, false}};
  for (const auto& [size, fits] : sizes) {
    write_file(dir / "f", std::string(size, 'a'));
    auto read = read_small_file(dir / "f", 4096);
    ASSERT_EQ(read.ok(), fits) << size;
    if (fits) {
      EXPECT_EQ(read.value(), std::string(size, 'a'));
    }
  }
}

TEST(SmallFile, FilesThatClaimNoSizeAreReadToTheirEndOrTheLimit) {
  // own_command_line reads the process's own arguments; the first is expected to name the
  // unit-test binary.
  auto args = platform::own_command_line();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("pexora_unit_tests"), std::string::npos) << args.front();
  // /proc files report a size of 0, so only reading them shows their length. The command line is
  // longer than 4 bytes, so the read stops at the limit with EFBIG.
  auto cut = read_small_file("/proc/self/cmdline", 4);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error_code(), EFBIG);
}

class StateFileTest : public ::testing::Test {
 protected:
  StateFileTest() {
    // The main window is 1280x800 on one 1920x1080 monitor at the origin with scale 1.0, so saved
    // geometry would fit and could be applied.
    main = app.add_window({.label = "main", .width = 1280, .height = 800});
    app.monitor_list = {platform::Monitor{"one", {0, 0}, {1920, 1080}, 1.0}};
  }

  platform::fake::FakeApp app;
  shell::AtomicWriter writer;
  std::shared_ptr<platform::fake::FakeWindow> main;
  ScratchDir dir;
  fs::path file = dir / "window-state.json";
  // Members are built in declaration order: dir must exist before file is built from it, and file
  // and writer before the tracker that takes them.
  shell::WindowStateTracker tracker{file, writer};
};

TEST_F(StateFileTest, AnOddStateFileIsNeitherAppliedNorReplaced) {
  for (const auto& odd : kOddFiles) {
    odd.make(file);
    // lstat looks at the path itself, so a symlink is compared as the link and not as /dev/zero.
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);

    testing::internal::CaptureStderr();
    shell::restore_window_state(app, *main, tracker);
    // Setting geometry and marking it dirty makes save_window_state try a real write over the odd
    // file.
    tracker.geometry = shell::SavedWindowState{1, 2, 800, 600, false};
    tracker.dirty = true;
    shell::save_window_state(tracker);
    const std::string said = testing::internal::GetCapturedStderr();

    // No calls on the window means nothing read from the odd file was applied.
    EXPECT_TRUE(main->calls.empty()) << odd.what;
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0) << odd.what;
    // The same inode and size show the path was not replaced, for example by a write and rename.
    EXPECT_EQ(after.st_ino, before.st_ino) << odd.what << " was replaced";
    EXPECT_EQ(after.st_size, before.st_size) << odd.what;
    EXPECT_NE(said.find("not read"), std::string::npos) << odd.what << ": " << said;
    EXPECT_NE(said.find("left as it is"), std::string::npos) << odd.what << ": " << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    fs::remove_all(file);
    // Clearing geometry keeps one case's saved state out of the next.
    tracker.geometry.reset();
  }
}

// A missing file is the normal first run: nothing goes to stderr, and the file written holds
// exactly the serialised state.
TEST_F(StateFileTest, AMissingStateFileIsWrittenWithoutAWord) {
  testing::internal::CaptureStderr();
  shell::restore_window_state(app, *main, tracker);
  tracker.geometry = shell::SavedWindowState{1, 2, 800, 600, false};
  tracker.dirty = true;
  shell::save_window_state(tracker);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(file), shell::write_saved_window_state({1, 2, 800, 600, false}));
}

}  // namespace
}  // namespace pexora
