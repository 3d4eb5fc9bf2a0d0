#pragma once
// The download of a found update: the streamed request, progress reports and the
// signature check of the whole archive in memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "shell/updater/state.hpp"

namespace pexora::shell::updater {

// An optional "+" and decimal digits that fit 64 bits; anything else is not announced.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Decides when a progress report is due: the announced length reached, 100 ms since the
// last report, or more than 65,535 bytes since the last report.
class ProgressGate {
 public:
  explicit ProgressGate(platform::Clock::TimePoint start) : last_time_(start) {}
  bool due(std::uint64_t received, std::optional<std::uint64_t> total, platform::Clock::TimePoint now);

 private:
  platform::Clock::TimePoint last_time_;
  std::uint64_t last_count_ = 0;
};

enum class DownloadFailure { Signature, Transfer };

struct DownloadResult {
  std::vector<std::uint8_t> bytes;
  std::optional<DownloadFailure> failure;
  std::string detail;
};

using ProgressReport = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// The most an archive may be: an announced length above it is refused before the body,
// a body that passes it is cut off.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{512} << 20;

// Any failure, running out of memory included, comes back as a failure value.
DownloadResult download_update(const FoundUpdate& update, platform::Clock& clock, const ProgressReport& report,
                               std::uint64_t limit = kMaxArchiveBytes);

// The signature rule shared by the download and the install.
Status verify_update_bytes(const FoundUpdate& update, const std::vector<std::uint8_t>& bytes);

}  // namespace pexora::shell::updater
