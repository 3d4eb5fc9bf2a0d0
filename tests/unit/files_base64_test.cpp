#include <gtest/gtest.h>

#include <random>

#include "shell/base64.hpp"

namespace pexora::shell {
namespace {

TEST(Base64, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode_strict(text), bytes) << text;
    EXPECT_EQ(base64_decoded_size(text), bytes.size()) << text;
  }
}

TEST(Base64, RoundTripsEveryLengthAcrossTheBlockPath) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 200; ++n) {
    std::string bytes(n, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::string text = base64_encode(bytes);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(base64_decode_strict(text), bytes) << n;
  }
}

TEST(Base64, StrictDecodingRefuses) {
  const char* cases[] = {
      "Zg",          // pads left out
      "Zg=",         // one pad short
      "Zm9",         // length not a multiple of four
      "Zh==",        // non-zero bits after the data
      "Zm9=",        // same, one pad
      "Zg==\n",      // trailing line break
      "Zm9v\nYmFy",  // line break inside
      " Zm9v",       // leading space
      "Zm9v YmF",    // space inside
      "Zm9v====",    // a group of pads
      "Z===",        // three pads
      "=Zg=",        // pad first
      "Zg==Zm9v",    // pad before the end
      "Zm-v",        // URL-safe alphabet
      "Zm9_",
  };
  for (const char* c : cases) EXPECT_EQ(base64_decode_strict(c), std::nullopt) << c;
  EXPECT_EQ(base64_decode_strict(std::string_view("Zm9v\0Zm9", 8)), std::nullopt);
}

TEST(Base64, BadCharacterFoundAtAnyPositionOfALongText) {
  const std::string good = base64_encode(std::string(300, 'x'));
  for (std::size_t pos = 0; pos < good.size(); pos += 7) {
    std::string bad = good;
    bad[pos] = '*';
    EXPECT_EQ(base64_decode_strict(bad), std::nullopt) << pos;
    if (pos + 2 >= good.size()) continue;  // a pad may stand there
    bad[pos] = '=';
    EXPECT_EQ(base64_decode_strict(bad), std::nullopt) << pos;
  }
}

// A slow decoder for texts without pads, to check values the fast paths produce.
std::string naive_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

TEST(Base64, EveryByteValueJudgedInEveryPartOfTheText) {
  std::mt19937 rng(3);
  std::string bytes(3000, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  const std::string good = base64_encode(bytes);  // 4000 characters, no pads
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t pos : {0ul, 17ul, 31ul, 32ul, 1000ul, 3951ul, 3970ul, 3996ul, 3999ul}) {
    for (int b = 0; b < 256; ++b) {
      std::string text = good;
      text[pos] = static_cast<char>(b);
      auto decoded = base64_decode_strict(text);
      const bool in_alphabet = alphabet.find(static_cast<char>(b)) != std::string::npos;
      ASSERT_EQ(decoded.has_value(), in_alphabet) << "byte " << b << " at " << pos;
      if (decoded) {
        ASSERT_EQ(*decoded, naive_decode(text)) << "byte " << b << " at " << pos;
      }
    }
  }
}

}  // namespace
}  // namespace pexora::shell
