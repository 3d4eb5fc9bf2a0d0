/*
 * Checks the semantic-version parser and ordering. parse_semantic_version must refuse missing or
 * extra parts, leading zeros, empty or invalid identifiers, surrounding spaces, a "v" prefix and
 * numbers too large, and must split pre-release from build identifiers. compare_precedence must
 * follow the Semantic Versioning order.
 */
#include <gtest/gtest.h>

#include "shell/semver.hpp"

namespace pexora::shell {
namespace {

TEST(SemVer, RejectsWhatIsNotASemanticVersion) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                          "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.x", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  auto v = parse_semantic_version("1.2.3-rc.1+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
  // parse_version_text accepts the leading "v"s that parse_semantic_version refuses.
  EXPECT_TRUE(parse_version_text("vv1.2.3"));
}

TEST(SemVer, PrecedenceFollowsTheSemanticVersioningRules) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0"};
  // Checks each neighbouring pair in both directions, so the order is strict and antisymmetric
  // along the whole list.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semantic_version(ordered[i]);
    auto b = parse_semantic_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata never changes precedence, yet == still tells the two versions apart.
  EXPECT_EQ(compare_precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
            std::strong_ordering::equal);
  EXPECT_FALSE(*parse_semantic_version("1.0.0+a") == *parse_semantic_version("1.0.0+b"));
}

}  // namespace
}  // namespace pexora::shell
