// The check's fixed rules: failure codes and texts, platform keys, dates and notes.
#include "platform/utf8.hpp"
#include "shell/updater/check.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace {

// Release notes longer than this many bytes are cut.
constexpr std::size_t kMaxNotesBytes = 8192;

// Reads exactly n decimal digits starting at `at` into `out`. It answers false if the text is too
// short or any character is not a digit, and `out` may be partly written by then.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

// Maps each failure to a code and a user text; Other, and any value the switch does not name, gets
// CHECK_FAILED.
CheckFailureInfo describe(CheckFailure failure) {
  switch (failure) {
    case CheckFailure::Config:
      return {"CONFIG_ERROR", "桌面更新源配置无效，请联系维护者或从官网获取安装包。"};
    case CheckFailure::Manifest:
      return {"MANIFEST_ERROR", "更新清单暂不可用或格式无效，请稍后重试。"};
    case CheckFailure::Network:
      return {"NETWORK_ERROR", "无法连接更新服务，请检查网络或稍后重试。"};
    case CheckFailure::TargetNotFound:
      return {"TARGET_NOT_FOUND", "当前平台架构暂无可用更新包，请稍后重试或前往官网查看。"};
    case CheckFailure::Signature:
      return {"SIGNATURE_ERROR", "更新签名校验未通过，已拒绝此次更新信息。"};
    case CheckFailure::Other:
      break;
  }
  return {"CHECK_FAILED", "检查更新失败，请稍后重试。"};
}

// Gives an empty string for an architecture not listed, which makes the keys "linux--app" and
// "linux-".
const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "armv7";
#elif defined(__i386__)
  return "i686";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "";
#endif
}

// The "-app" key comes first; on x86_64 the keys are "linux-x86_64-app" and then "linux-x86_64".
std::vector<std::string> platform_keys() {
  const std::string arch = build_arch();
  return {"linux-" + arch + "-app", "linux-" + arch};
}

// Accepts a date and time with "T", "t" or a space between them and an optional fraction of at
// least one digit, followed by "Z", "z" or ±HH:MM, which must end the text. The day is checked
// against the month's length with Gregorian leap years, and a second of 60 is allowed.
bool valid_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max_day = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > max_day || hour > 23 || minute > 59 || second > 60) return false;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  // A zone is required: a text that ends after the seconds or the fraction is refused.
  if (i >= s.size()) return false;
  if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  int oh, om;
  return s.size() == i + 6 && digits(s, i + 1, 2, oh) && s[i + 3] == ':' && digits(s, i + 4, 2, om) && oh <= 23 &&
         om <= 59;
}

// Answers the trimmed notes, or nullopt when they are blank. Notes longer than 8192 bytes are cut
// to a UTF-8 prefix within that size and get "..." appended.
std::optional<std::string> release_notes_text(std::string_view notes) {
  notes = trim(notes);
  if (notes.empty()) return std::nullopt;
  if (notes.size() <= kMaxNotesBytes) return std::string(notes);
  return std::string(platform::utf8_prefix(notes, kMaxNotesBytes)) + "...";
}

}  // namespace pexora::shell::updater
