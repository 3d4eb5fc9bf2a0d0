#pragma once
// For the benches: with PEXORA_BENCH_MARK set, a piece of the shell's own main-thread
// work that takes a millisecond or more is printed as "PEXORA_MAIN_WORK <what> <us>".
#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace pexora::platform::gtk {

class MainWorkMark {
 public:
  explicit MainWorkMark(const char* what) : what_(what), start_(enabled() ? g_get_monotonic_time() : 0) {}
  ~MainWorkMark() {
    if (start_ == 0) return;
    const gint64 us = g_get_monotonic_time() - start_;
    if (us < 1000) return;
    std::printf("PEXORA_MAIN_WORK %s %lld\n", what_, static_cast<long long>(us));
    std::fflush(stdout);
  }
  MainWorkMark(const MainWorkMark&) = delete;
  MainWorkMark& operator=(const MainWorkMark&) = delete;

 private:
  static bool enabled() {
    static const bool on = std::getenv("PEXORA_BENCH_MARK") != nullptr;
    return on;
  }
  const char* what_;
  gint64 start_;
};

}  // namespace pexora::platform::gtk
