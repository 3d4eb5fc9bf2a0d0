// Atomic writes under process death and on a full volume.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "files_support.hpp"
#include "shell/atomic_save.hpp"

// Declared so that posix_spawn can hand the test's own environment to each writer process.
extern char** environ;

namespace pexora::shell {
namespace {

using namespace files_test;

// Starts the helper program named by PEXORA_ATOMIC_WRITER, with the program path as argv[0] and
// then the given arguments, and returns its pid or -1 if the spawn fails. The arguments are copied
// because argv needs non-const char pointers, and the copies must outlive the posix_spawn call.
// When stdout_fd is not negative, the child's standard output is that descriptor.
pid_t spawn_writer(const std::vector<std::string>& args, int stdout_fd = -1) {
  std::vector<char*> argv;
  std::string program = PEXORA_ATOMIC_WRITER;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // Destroyed on both the success and failure paths, since the actions are only needed during the
  // spawn itself.
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Each of the 100 rounds starts a looping writer of kSize = 4 << 20 = 4194304 bytes, kills it
// after 0 to 100000 microseconds, and then requires the target to be exactly the 4 MiB of 'A' or
// the 4 MiB of 'B'.
TEST(AtomicWriteCrash, KilledWriterLeavesOldOrNewContentWhole) {
  constexpr std::size_t kSize = 4 << 20;
  const std::string a(kSize, 'A'), b(kSize, 'B');
  ScratchDir dir;
  const fs::path target = dir / "doc.pexora";
  write_file(target, a);

  // A fixed seed gives the same sequence of delays on every run.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> delay_us(0, 100'000);
  int seen_b = 0;
  for (int round = 0; round < 100; ++round) {
    pid_t pid = spawn_writer({"loop", target.string(), std::to_string(kSize)});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If the writer had exited before the signal, the round would not test a crash, so that case
    // fails.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

    const std::string now = read_file(target);
    ASSERT_TRUE(now == a || now == b) << "torn target after round " << round << " (" << now.size() << " bytes)";
    seen_b += now == b;
    // A kill before the rename may leave a temporary file; it never replaces the target.
    for (const auto& name : temp_files(dir.path())) fs::remove(dir / name);
  }
  // Kept only as a report; no assertion uses it, so the test also passes if every round leaves the
  // old content.
  RecordProperty("rounds_with_new_content", seen_b);
  std::printf("new content after %d of 100 kills\n", seen_b);
}

TEST(AtomicWriteCrash, FirstWriteOfARunUsesCounterZero) {
  ScratchDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = spawn_writer({"first-temp", dir.path().string()}, fds[1]);
  // The parent's write end must be closed, or read would never see end-of-file after the child
  // exits.
  close(fds[1]);
  ASSERT_GT(pid, 0);
  std::string out;
  char buf[256];
  // Reads until read returns 0 at end-of-file, or -1 on error.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(out, "create temp: File exists (os error 17)\n");
}

// Mounts a 1 MiB tmpfs and writes 2 << 20 = 2097152 bytes to it, so the temporary file cannot fit.
// Without the right to mount, the test is skipped instead of failed.
TEST(AtomicWriteCrash, FullVolumeKeepsTheOldFile) {
  AtomicWriter writer;
  ScratchDir dir;
  const fs::path mount_point = dir / "small";
  fs::create_directory(mount_point);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full-volume case needs the right to mount";
  }
  // Unmount is declared after dir, so it is destroyed first. This detaches the mount on every
  // exit, including failed ASSERTs, before ScratchDir removes the folder.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  const fs::path target = mount_point / "doc.md";
  write_file(target, "old content");
  auto r = writer.write(target, std::string(2 << 20, 'n'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "write temp: No space left on device (os error 28)");
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_TRUE(temp_files(mount_point).empty());
}

}  // namespace
}  // namespace pexora::shell
