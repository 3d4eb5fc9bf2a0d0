// A transfer in flight ends as soon as the run time is stopped, whatever the host does: one
// that never answers, one that trickles its body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stop_token>

#include "shell/updater/http_client.hpp"
#include "tests/unit/updater_fixture.hpp"

namespace pexora::shell::updater::updater_test {
namespace {

using namespace std::chrono_literals;

// A host that takes the connection and never says a word.
struct SilentHost {
  // Binding the zeroed address takes any free loopback port, and getsockname reads back the one
  // chosen. If a step fails, the test records a failure but construction goes on, so port stays 0.
  SilentHost() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      ADD_FAILURE() << "cannot listen";
    port = ntohs(at.sin_port);
  }
  ~SilentHost() {
    if (client >= 0) ::close(client);
    ::close(fd);
  }
  // Takes one connection and never reads or writes on it, so the client's handshake gets no
  // answer. It blocks until the client started by get_async connects.
  void accept() { client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

  int fd = -1;
  int client = -1;
  int port = 0;
};

// Runs http_get on a thread of its own so the test can stop it from outside. first_byte, when
// given, is set on the first body chunk only: std::exchange flips told once, and a second
// set_value would throw.
std::future<std::optional<HttpFailure>> get_async(HttpRequest request, std::promise<void>* first_byte) {
  return std::async(std::launch::async, [request = std::move(request), first_byte] {
    bool told = false;
    return http_get(request, nullptr, [&](std::string_view) {
      if (first_byte && !std::exchange(told, true)) first_byte->set_value();
      return true;
    });
  });
}

TEST(UpdaterStop, ATransferEndsWhenTheRunTimeStops) {
  // Long time-outs: only the stop can end these exchanges.
  {
    SilentHost host;
    std::stop_source stop;
    HttpRequest request{.url = "https://127.0.0.1:" + std::to_string(host.port) + "/latest.json", .timeout = 600s};
    request.stop = stop.get_token();
    auto done = get_async(request, nullptr);
    // Waiting for the connection first makes the stop land while the exchange is under way, not
    // before it starts.
    host.accept();
    stop.request_stop();
    auto failure = done.get();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->text.find("stopped"), std::string::npos) << failure->text;
  }

  if (!UpdaterWorld::get().ready()) GTEST_SKIP() << UpdaterWorld::get().why_not();
  auto& w = UpdaterWorld::get();
  // If chunk_delay is seconds per one-byte chunk, this body would take 1048576 × 0.2 ≈ 209715 s,
  // about 58 hours.
  w.put("trickle.bin", std::string(1 << 20, 'x'), Json{{"chunk_size", 1}, {"chunk_delay", 0.2}});
  std::stop_source stop;
  HttpRequest request{
      .url = w.url("trickle.bin"), .timeout = 600s, .whole_exchange_timeout = false, .ca_file = w.ca_file};
  request.stop = stop.get_token();
  std::promise<void> first_byte;
  auto done = get_async(request, &first_byte);
  // Stopping only after the first chunk arrives puts the stop in the middle of the body rather
  // than during the connect.
  first_byte.get_future().wait();
  stop.request_stop();
  auto failure = done.get();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->text.find("stopped"), std::string::npos) << failure->text;
}

}  // namespace
}  // namespace pexora::shell::updater::updater_test
