// Peak memory of one 64 MiB save_atomically: reads the process's peak resident size
// (VmHWM) before the Base64 text exists, after it exists, and after the save, and
// compares the growth with the text plus the decoded content (goal: at most 10% more).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "bench/peak_memory.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/atomic_save.hpp"

using pexora::bench::peak_mib;

int main() {
  namespace fs = std::filesystem;
  constexpr std::size_t kTextLength = 89'478'488;  // 64 MiB of content, the largest accepted
  const fs::path dir = fs::temp_directory_path() / ("pexora-save-memory-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  pexora::platform::fake::FakeApp app;
  const double before = peak_mib();

  std::string text(kTextLength, 'A');
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(5);
  for (std::size_t i = 0; i + 4 < kTextLength; ++i) text[i] = alphabet[rng() & 63];
  text.replace(kTextLength - 4, 4, "AA==");
  const double with_text = peak_mib();

  std::promise<pexora::platform::ReplyValue> answered;
  pexora::platform::Reply reply([&](pexora::platform::ReplyValue v) { answered.set_value(std::move(v)); });
  pexora::shell::save_atomically(app, {"big.bin", std::move(text)}, reply);
  while (app.save_panels.empty()) app.pump_wait();
  app.save_panels.front().answer(std::optional<std::string>((dir / "big.bin").string()));
  auto result = answered.get_future().get();
  const double after = peak_mib();

  const double text_mib = kTextLength / 1048576.0, content_mib = 64.0;
  const double growth = after - before;
  std::printf("outcome: %s\n", result.value.dump().c_str());
  std::printf("peak before text %.1f MiB, with text %.1f MiB, after save %.1f MiB\n", before, with_text, after);
  std::printf("growth %.1f MiB for text %.1f MiB + content %.1f MiB = %.1f MiB: ratio %.3f (goal <= 1.10)\n", growth,
              text_mib, content_mib, text_mib + content_mib, growth / (text_mib + content_mib));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result.kind == pexora::platform::ReplyValue::Kind::Value ? 0 : 1;
}
