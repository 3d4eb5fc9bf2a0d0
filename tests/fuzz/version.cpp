// The version readers: the updater's and the configuration's semantic versions agree on
// what is one, a version prints back as written, and precedence is an order.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/manifest/semantic_version.hpp"
#include "shell/updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell::updater;
  const auto input = pexora::fuzz::as_text(data, size);
  // Two versions: the text before and after the first new line.
  const auto cut = input.find('\n');
  const auto left = input.substr(0, cut);
  const auto right = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

  auto a = parse_semver(left);
  auto configured = pexora::manifest::parse_semantic_version(left);
  FUZZ_CHECK(a.has_value() == configured.has_value());
  if (configured) FUZZ_CHECK(configured->text() == left);
  (void)parse_version_text(input);

  auto b = parse_semver(right);
  if (!a || !b) return 0;
  FUZZ_CHECK(compare_precedence(*a, *a) == std::strong_ordering::equal);
  const auto ab = compare_precedence(*a, *b), ba = compare_precedence(*b, *a);
  FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  return 0;
}
