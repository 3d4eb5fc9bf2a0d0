/*
 * Checks url::parse against pinned pairs of input and href and against inputs it must refuse, and
 * checks trim_unicode_white_space on white space, a zero width character and ill-formed bytes.
 * Each table is looped with the input streamed into the failure message, so a failing case names
 * itself.
 */
#include <gtest/gtest.h>

#include "shell/unicode_text.hpp"
#include "shell/url/url.hpp"

namespace pexora::shell {
namespace {

// Answers pinned from the reference implementation; tests/url compares a larger corpus.
TEST(UrlParser, SerialisesLikeTheStandard) {
  // Worked numbers: in 0xC0.0250.1, hex C0 is 192 and octal 250 is 168, and the last part fills
  // the remaining two bytes as 0.1. The single number 3232235521 is 192×2^24 + 168×2^16 + 1, which
  // is the same address. In [1:0:0:2:0:0:0:3] the run of three zeros is compressed, not the
  // earlier run of two. Special schemes drop default ports and turn backslashes into slashes,
  // while sc: and mailto: keep quotes, spaces and case as given.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP://EXAMPLE.COM", "http://example.com/"},
      {"https://example.com:443/", "https://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"ws://h:8080", "ws://h:8080/"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://:@h/", "http://h/"},
      {"http://a@b@h/", "http://a%40b@h/"},
      {"http://us er:p:w@h/", "http://us%20er:p%3Aw@h/"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      {"http:///h//x", "http://h//x"},
      {"http://0xC0.0250.1/", "http://192.168.0.1/"},
      {"http://3232235521/", "http://192.168.0.1/"},
      {"http://192.168.0.1./", "http://192.168.0.1/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[0:0::0:0]/", "http://[::]/"},
      {"http://Bücher.de/", "http://xn--bcher-kva.de/"},
      {"http://☃.net/", "http://xn--n3h.net/"},
      {"http://faß.de/", "http://xn--fa-hia.de/"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://a。b/", "http://a.b/"},
      {"http://h/a/./b/../c/%2E%2e/d", "http://h/a/d"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a b?c d'e#f`g", "http://h/a%20b?c%20d%27e#f%60g"},
      {"sc://h/?a'b", "sc://h/?a'b"},
      {"http://h/ü?ü#ü", "http://h/%C3%BC?%C3%BC#%C3%BC"},
      {"file://localhost/etc", "file:///etc"},
      {"file:C|/x/../..", "file:///C:/"},
      {"file://C:/x", "file:///C:/x"},
      {"file:etc", "file:///etc"},
      {"mailto:Some One@Ex.com", "mailto:Some One@Ex.com"},
      {"sc:\x01x", "sc:%01x"},
      {"sc://Ü.x/", "sc://%C3%9C.x/"},
      {"non-spec:/..//p", "non-spec:/.//p"},
      {"  \x01http://h/\x1f ", "http://h/"},
      {"ht\ntp://h\t/", "http://h/"},
  };
  for (const auto& [in, want] : cases) {
    auto got = url::parse(in);
    // ASSERT ends the test at the first input that does not parse, so href() is only read from a
    // parsed result.
    ASSERT_TRUE(got.ok()) << in;
    EXPECT_EQ(got->href(), want) << in;
  }
}

TEST(UrlParser, RefusesWhatTheStandardRefuses) {
  for (std::string in : {"",
                         "example.com",
                         "/a",
                         "1a:b",
                         "http://",
                         "http://u@/",
                         "http://h:65536/",
                         "http://h:1a/",
                         "http://1.2.3.256/",
                         "http://1.2.3.4.5/",
                         "http://0x100000000/",
                         "http://a b/",
                         "http://a%b/",
                         "http://a<b/",
                         "http://%zz/",
                         "http://[1::2::3]/",
                         "http://[::1/",
                         "http://[1:2:3:4:5:6:7:1.2.3.4]/",
                         "http://[::1.2.3]/",
                         "http://[::01.2.3.4]/",
                         "http://xn--zz/",
                         "http://a\u200db/",
                         "http://\u00ad/",
                         "sc://a b/",
                         "sc://[x]/",
                         "file://a:1/"})
    EXPECT_FALSE(url::parse(in).ok()) << in;
}

TEST(UnicodeText, TrimsWhiteSpaceOnly) {
  // U+3000, U+00A0, U+2029 and U+0085 are all trimmed as white space.
  EXPECT_EQ(trim_unicode_white_space("\u3000\u00a0 a b\u2029\u0085"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u200ba\u200b"), "\u200ba\u200b");  // zero width space is not White_Space
  // The lone 0xFF byte is returned raw, not replaced, while the spaces around it are removed.
  EXPECT_EQ(trim_unicode_white_space(" \xff "), "\xff");
  EXPECT_EQ(trim_unicode_white_space(" \t "), "");
}

}  // namespace
}  // namespace pexora::shell
