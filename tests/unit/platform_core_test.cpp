/*
 * Exercises the platform core without a real window system. StateRegistry holds one shared object
 * per type. FakeApp runs timers against a ManualClock and fires them only when pump is called, on
 * the pumping thread. IpcRouter hands each call to a command callback and turns an exception,
 * thrown there or inside run_answering on a worker, into a rejection plus one line on standard
 * error. The last test runs a helper process with a smaller address space to show that a failed
 * allocation rejects only its own call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "address_space_limit.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/guarded.hpp"
#include "platform/ipc_router.hpp"
#include "platform/runtime.hpp"
#include "platform/state_registry.hpp"

namespace pexora::platform {
namespace {

TEST(StateRegistry, KeepsTheFirstObjectOfEachType) {
  StateRegistry r;
  // The second int is refused and the first one kept; asking for a type never added gives nullptr.
  EXPECT_TRUE(r.add(std::make_shared<int>(1)));
  EXPECT_FALSE(r.add(std::make_shared<int>(2)));
  EXPECT_EQ(*r.get<int>(), 1);
  EXPECT_EQ(r.get<double>(), nullptr);
}

TEST(FakeTimers, FireInDueOrderWhenPumpedAndNeverOnceCancelled) {
  using namespace std::chrono_literals;
  ManualClock clock;
  // Timers read time only from this clock, so nothing becomes due until the test advances it.
  fake::FakeApp app(nullptr, nullptr, &clock);
  std::vector<int> fired;
  (void)app.run_after(3s, [&] { fired.push_back(3); });
  (void)app.run_after(1s, [&] { fired.push_back(1); });
  TimerHandle cancelled = app.run_after(2s, [&] { fired.push_back(2); });
  cancelled.cancel();
  // At 999 ms none of the timers is due, so pump runs nothing and returns 0.
  clock.advance(999ms);
  EXPECT_EQ(app.pump(), 0);
  // At 5.999 s both remaining timers are due. They fire in due order, 1 s before 3 s, though they
  // were started the other way round.
  clock.advance(5s);
  app.pump();
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  // timers_started lists durations in start order and includes the cancelled timer.
  EXPECT_EQ(app.timers_started(), (std::vector<Clock::Duration>{3s, 1s, 2s}));
}

// A deadline may be started on any thread: it fires on the main thread when pumped, unless
// a third thread cancelled it.
TEST(FakeTimers, StartAndCancelFromAnyThread) {
  using namespace std::chrono_literals;
  ManualClock clock;
  fake::FakeApp app(nullptr, nullptr, &clock);
  std::vector<std::thread::id> fired;
  TimerHandle kept;
  TimerHandle cancelled;
  std::thread([&] {
    kept = app.run_after(5s, [&] { fired.push_back(std::this_thread::get_id()); });
    cancelled = app.run_after(1s, [&] { fired.push_back(std::this_thread::get_id()); });
  }).join();
  std::thread([&] { cancelled.cancel(); }).join();
  clock.advance(5s);
  app.pump();
  // Only the 5 s timer fires, and it runs on the pumping thread, not on the thread that started
  // it.
  EXPECT_EQ(fired, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(app.timers_started(), (std::vector<Clock::Duration>{5s, 1s}));
}

// A command or a task that throws is answered with a rejection naming it; the workers and
// the router go on.
TEST(CallBoundary, AnExceptionRejectsItsCallAndTheNextCallIsAnswered) {
  // With one worker, the task that throws and the calls after it share the same thread.
  ThreadPoolRuntime runtime(1);
  fake::FakeApp app(nullptr, &runtime);
  IpcRouter router(
      "key", [](auto, auto, auto, const Origin&) -> Status { return {}; },
      [&](App& a, CommandCall& call) {
        // A bad_alloc is reported as "out of memory" in both the rejection text and the log line.
        if (call.name == "throws_here") throw std::bad_alloc();
        if (call.name == "throws_in_task")
          a.runtime().spawn([reply = call.reply] {
            // run_answering gives a spawned task the same boundary: its throw becomes a rejection
            // on the captured reply.
            run_answering(reply, "throws_in_task", [] { throw std::runtime_error("no room"); });
          });
        if (call.name == "answers") call.reply.resolve(true);
        return true;
      },
      nullptr);
  auto call = [&](const char* name) {
    // The answer may arrive on the worker thread, so a promise carries it back to the test thread.
    auto answer = std::make_shared<std::promise<ReplyValue>>();
    CommandCall c;
    c.name = name;
    c.payload = Json::object();
    c.reply = Reply([answer](ReplyValue v) { answer->set_value(std::move(v)); });
    ::testing::internal::CaptureStderr();
    router.handle(app, "key", std::move(c));
    auto future = answer->get_future();
    // A bounded wait fails the case instead of hanging when no answer ever comes.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready) << name;
    const std::string log = ::testing::internal::GetCapturedStderr();
    ReplyValue v = future.get();
    return std::make_pair(v.value, log);
  };
  EXPECT_EQ(call("throws_here"), std::make_pair(Json("throws_here: out of memory"),
                                                std::string("pexora: throws_here failed: out of memory\n")));
  EXPECT_EQ(call("throws_in_task"),
            std::make_pair(Json("throws_in_task: no room"), std::string("pexora: throws_in_task failed: no room\n")));
  // This call is answered after two failures, so the router and the worker are still running.
  EXPECT_EQ(call("answers").first, true);
}

// An answer that cannot be allocated (here a file larger than the address space) rejects its
// call with a clear text and one line on standard error; the process answers the next call.
TEST(CallBoundary, AnAnswerThatCannotBeAllocatedRejectsTheCallAndTheProcessGoesOn) {
  PEXORA_NEED_ADDRESS_SPACE_LIMIT();
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/pexora-limit-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "huge.bin";
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 2 << 30 bytes is 2 GiB, 2147483648, the size fs:stat reports below.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // sparse: takes no disk
  ::close(fd);
  auto read = [](const fs::path& p) {
    std::ostringstream text;
    text << std::ifstream(p).rdbuf();
    return text.str();
  };
  // prlimit caps the helper's address space at 1073741824 bytes, 1 GiB, half the file's size.
  // Reading the whole file therefore cannot be allocated, while stat still works.
  const std::string cmd = "prlimit --as=1073741824 -- '" PEXORA_CALL_UNDER_LIMIT "' '" + file.string() + "' >'" +
                          (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  // An exit status of 0 shows the helper finished normally after the failed read.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read(dir / "err");
  EXPECT_EQ(read(dir / "out"), "fs:read_file rejected: fs:read_file: out of memory\nfs:stat resolved: 2147483648\n");
  EXPECT_EQ(read(dir / "err"), "pexora: fs:read_file failed: out of memory\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pexora::platform
