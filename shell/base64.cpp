#include "shell/base64.hpp"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pexora::shell {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup per half of a 3-byte group.
struct EncodeTable {
  std::array<std::array<char, 2>, 4096> pairs{};
  constexpr EncodeTable() {
    for (int i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  }
};

// One table per position in a 4-character group, values already shifted into place.
// Anything outside the alphabet (pads included) sets bit 24, which no valid group reaches.
constexpr std::uint32_t kBad = 1u << 24;

// The OR of the four lookups is the group's three bytes in memory order (little-endian),
// so one 4-byte store writes them; the fourth byte is overwritten by the next group.
struct DecodeTables {
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
  std::array<std::uint8_t, 256> value{};  // 0..63, or 0xff outside the alphabet
  constexpr DecodeTables() {
    for (int i = 0; i < 256; ++i) {
      d0[i] = d1[i] = d2[i] = d3[i] = kBad;
      value[i] = 0xff;
    }
    for (std::uint32_t v = 0; v < 64; ++v) {
      auto c = static_cast<unsigned char>(kAlphabet[v]);
      value[c] = static_cast<std::uint8_t>(v);
      d0[c] = v << 2;
      d1[c] = (v >> 4) | ((v & 0xf) << 12);
      d2[c] = ((v >> 2) << 8) | ((v & 0x3) << 22);
      d3[c] = v << 16;
    }
  }
};

constexpr EncodeTable kEncode;
constexpr DecodeTables kDecode;

inline std::uint32_t group(const unsigned char* p) {
  return kDecode.d0[p[0]] | kDecode.d1[p[1]] | kDecode.d2[p[2]] | kDecode.d3[p[3]];
}

static_assert(std::endian::native == std::endian::little, "the decode tables assume little-endian stores");

inline void put4(char* out, std::uint32_t v) { std::memcpy(out, &v, 4); }

// A buffer of `n` bytes for a large result. Large buffers ask for huge pages first: the
// page faults of a fresh 64 MiB buffer otherwise cost more than the coding itself.
std::string sized_buffer(std::size_t n) {
  std::string out;
  constexpr std::size_t kHuge = 2u << 20;
  if (n >= 4 * kHuge) {
    out.reserve(n);
    auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    auto first = (begin + kHuge - 1) & ~(kHuge - 1);
    auto last = (begin + n) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  out.resize(n);
  return out;
}

// Pads in the last group: 0, 1 or 2; nullopt when the shape is not canonical.
std::optional<std::size_t> pad_count(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  const char* last = text.data() + text.size() - 4;
  if (last[3] != '=') return 0;
  if (last[2] != '=') return 1;
  if (last[1] == '=' || last[0] == '=') return std::nullopt;
  return 2;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::string out = sized_buffer((n + 2) / 3 * 4);
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(o, kEncode.pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, kEncode.pairs[v & 0xfff].data(), 2);
  }
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = o[3] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = '=';
  }
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  auto pads = pad_count(text);
  if (!pads) return std::nullopt;
  return text.size() / 4 * 3 - *pads;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  auto pads = pad_count(text);
  if (!pads) return std::nullopt;
  if (text.empty()) return std::string();
  std::string out = sized_buffer(text.size() / 4 * 3 - *pads);
  auto in = reinterpret_cast<const unsigned char*>(text.data());
  char* o = out.data();
  // The last group may carry pads and always yields at least one byte, which leaves room
  // for the spare fourth byte of every store before it.
  const std::size_t full = text.size() - 4;
  std::size_t i = 0;
  // Invalid characters are collected and checked once per 16 characters, which keeps
  // the branch out of the inner step.
  for (; i + 16 <= full; i += 16, o += 12) {
    std::uint32_t a = group(in + i), b = group(in + i + 4), c = group(in + i + 8), d = group(in + i + 12);
    if ((a | b | c | d) & kBad) return std::nullopt;
    put4(o, a);
    put4(o + 3, b);
    put4(o + 6, c);
    put4(o + 9, d);
  }
  for (; i < full; i += 4, o += 3) {
    std::uint32_t v = group(in + i);
    if (v & kBad) return std::nullopt;
    put4(o, v);
  }
  const unsigned char* last = in + full;
  std::uint32_t v0 = kDecode.value[last[0]], v1 = kDecode.value[last[1]];
  std::uint32_t v2 = *pads < 2 ? kDecode.value[last[2]] : 0, v3 = *pads < 1 ? kDecode.value[last[3]] : 0;
  if ((v0 | v1 | v2 | v3) & 0x80) return std::nullopt;
  const std::uint32_t bits = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
  // The bits after the data of a padded group must be zero.
  if ((*pads == 1 && (bits & 0xff)) || (*pads == 2 && (bits & 0xffff))) return std::nullopt;
  o[0] = static_cast<char>(bits >> 16);
  if (*pads < 2) o[1] = static_cast<char>(bits >> 8);
  if (*pads < 1) o[2] = static_cast<char>(bits);
  return out;
}

}  // namespace pexora::shell
