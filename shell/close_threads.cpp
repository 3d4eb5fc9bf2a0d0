#include "shell/close_threads.hpp"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace pexora::shell {

namespace {

// A handshake cannot be freed while one of its threads runs, so its address stays a
// valid key for as long as its count is above zero.
std::mutex counts_mu;
std::map<const CloseHandshake*, int> counts;

void count(const CloseHandshake* hs, int delta) {
  std::lock_guard lock(counts_mu);
  if ((counts[hs] += delta) == 0) counts.erase(hs);
}

}  // namespace

bool start_close_thread(std::shared_ptr<CloseHandshake> hs, CloseThreadBody body) {
  const CloseHandshake* key = hs.get();
  count(key, +1);
  try {
    std::thread([hs = std::move(hs), body = std::move(body)]() mutable {
      body(hs);
      const CloseHandshake* key = hs.get();
      count(key, -1);
    }).detach();
  } catch (const std::system_error&) {
    count(key, -1);
    return false;
  }
  return true;
}

int close_threads_running(const CloseHandshake& hs) {
  std::lock_guard lock(counts_mu);
  auto it = counts.find(&hs);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace pexora::shell
