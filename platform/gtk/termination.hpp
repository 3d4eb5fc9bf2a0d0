#pragma once
// Termination requests on Linux: SIGTERM, SIGINT and SIGHUP, and the session's end.
#include <glib.h>

#include <functional>
#include <thread>

namespace pexora::platform::gtk {

// Watches SIGTERM, SIGINT and SIGHUP on a thread of its own: the main loop checks every
// source it holds at each of its turns, several times for every call a page makes, and
// signals need no such check there. `on_signal` runs on the watch's thread.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> on_signal);
  // Stops the watch and waits for its thread.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void()> on_signal_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace pexora::platform::gtk
