// The version reader: a version prints back as written, a leading "v" changes nothing,
// and precedence is an order.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell;
  const auto input = pexora::fuzz::as_text(data, size);
  // Two versions: the text before and after the first new line.
  const auto cut = input.find('\n');
  const auto left = input.substr(0, cut);
  const auto right = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

  auto a = parse_semantic_version(left);
  if (a) {
    FUZZ_CHECK(a->text() == left);
    auto prefixed = parse_version_text("v" + std::string(left));
    FUZZ_CHECK(prefixed && *prefixed == *a);
  }
  (void)parse_version_text(input);

  auto b = parse_semantic_version(right);
  if (!a || !b) return 0;
  FUZZ_CHECK(compare_precedence(*a, *a) == std::strong_ordering::equal);
  const auto ab = compare_precedence(*a, *b), ba = compare_precedence(*b, *a);
  FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  return 0;
}
