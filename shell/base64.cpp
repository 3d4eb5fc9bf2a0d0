#include "shell/base64.hpp"

#include <immintrin.h>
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

// An empty string with room for `n` bytes. Large ones ask for huge pages: the page faults
// of a fresh 64 MiB buffer otherwise cost more than the coding itself.
std::string reserved_buffer(std::size_t n) {
  std::string out;
  out.reserve(n);
  constexpr std::size_t kHuge = 2u << 20;
  if (n >= 4 * kHuge) {
    auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    auto first = (begin + kHuge - 1) & ~(kHuge - 1);
    auto last = (begin + n) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return out;
}

// Results are built in cache-sized pieces and appended, so the large buffer is written
// once (a pre-sized string would be zero-filled first, a second pass over memory).
constexpr std::size_t kChunkGroups = 16384;
constexpr std::size_t kSlack = 64;  // room for the vector stores' spare bytes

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

// AVX2 kernels: 24 bytes <-> 32 characters per step. Each answers how far it got; the
// table-driven loops finish the rest.
__attribute__((target("avx2"))) std::size_t encode_avx2(const unsigned char* in, std::size_t n, char* out) {
  const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i shift_lut = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 28 <= n; i += 24, out += 32) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
    // Per 32 bits [b1 b0 b2 b1] -> the four 6-bit indices, one per byte.
    __m256i t1 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    __m256i t3 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    __m256i idx = _mm256_or_si256(t1, t3);
    // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12: the offset to add.
    __m256i sel = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    sel = _mm256_or_si256(sel, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    __m256i chars = _mm256_add_epi8(idx, _mm256_shuffle_epi8(shift_lut, sel));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return i;
}

// Decodes whole 32-character blocks while 48 characters remain, so the 32-byte store
// stays inside the output. Sets `bad` on a character outside the alphabet.
//
// Validity: the high nibble selects a class bit, the low nibble the classes in which it
// is invalid (0x10 marks nibbles where nothing is valid, bytes >= 0x80 included).
// Value: the character plus an offset chosen by its high nibble, with "/" moved to its
// own slot.
__attribute__((target("avx2"))) std::size_t decode_avx2(const unsigned char* in, std::size_t n, char* out, bool& bad) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  for (; i + 48 <= n; i += 32, out += 24) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    __m256i lo = _mm256_and_si256(c, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi))) {
      bad = true;
      return i;
    }
    __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(c, slash), hi));
    __m256i v = _mm256_add_epi8(c, roll);
    // Pairs of 6-bit values into 12 bits, pairs of those into 24 bits per 32-bit lane.
    __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pair_weights), quad_weights);
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
  return i;
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Encodes `n` bytes (a multiple of 3 unless this is the end) into `o`.
void encode_into(const unsigned char* in, std::size_t n, char* o) {
  std::size_t i = 0;
  if (have_avx2()) {
    i = encode_avx2(in, n, o);
    o += i / 3 * 4;
  }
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
}

// Decodes whole groups without pads; `o` needs kSlack bytes beyond the result.
bool decode_groups(const unsigned char* in, std::size_t n, char* o) {
  std::size_t i = 0;
  if (have_avx2()) {
    bool bad = false;
    i = decode_avx2(in, n + 16, o, bad);  // the slack covers the store past the end
    if (bad) return false;
    o += i / 4 * 3;
  }
  // Invalid characters are collected and checked once per 16 characters, which keeps
  // the branch out of the inner step.
  for (; i + 16 <= n; i += 16, o += 12) {
    std::uint32_t a = group(in + i), b = group(in + i + 4), c = group(in + i + 8), d = group(in + i + 12);
    if ((a | b | c | d) & kBad) return false;
    put4(o, a);
    put4(o + 3, b);
    put4(o + 6, c);
    put4(o + 9, d);
  }
  for (; i < n; i += 4, o += 3) {
    std::uint32_t v = group(in + i);
    if (v & kBad) return false;
    put4(o, v);
  }
  return true;
}

// The last group, which may carry pads; answers how many bytes it wrote to `o`.
std::optional<std::size_t> decode_last(const unsigned char* last, std::size_t pads, char* o) {
  std::uint32_t v0 = kDecode.value[last[0]], v1 = kDecode.value[last[1]];
  std::uint32_t v2 = pads < 2 ? kDecode.value[last[2]] : 0, v3 = pads < 1 ? kDecode.value[last[3]] : 0;
  if ((v0 | v1 | v2 | v3) & 0x80) return std::nullopt;
  const std::uint32_t bits = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
  // The bits after the data of a padded group must be zero.
  if ((pads == 1 && (bits & 0xff)) || (pads == 2 && (bits & 0xffff))) return std::nullopt;
  o[0] = static_cast<char>(bits >> 16);
  o[1] = static_cast<char>(bits >> 8);
  o[2] = static_cast<char>(bits);
  return 3 - pads;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out = reserved_buffer(base64_encoded_size(bytes.size()));
  base64_encode_append(out, bytes);
  return out;
}

std::size_t base64_encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

std::string reserved_text(std::size_t n) { return reserved_buffer(n); }

void base64_encode_append(std::string& out, std::string_view bytes) {
  const std::size_t n = bytes.size();
  out.reserve(out.size() + base64_encoded_size(n));
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  char buf[kChunkGroups * 4 + kSlack];
  for (std::size_t i = 0; i < n;) {
    const std::size_t take = std::min(n - i, kChunkGroups * 3);
    encode_into(in + i, take, buf);
    out.append(buf, (take + 2) / 3 * 4);
    i += take;
  }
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
  std::string out = reserved_buffer(text.size() / 4 * 3 - *pads);
  auto in = reinterpret_cast<const unsigned char*>(text.data());
  char buf[kChunkGroups * 3 + kSlack];
  const std::size_t full = text.size() - 4;  // everything before the last group
  for (std::size_t i = 0; i < full;) {
    const std::size_t take = std::min(full - i, kChunkGroups * 4);
    if (!decode_groups(in + i, take, buf)) return std::nullopt;
    out.append(buf, take / 4 * 3);
    i += take;
  }
  auto tail = decode_last(in + full, *pads, buf);
  if (!tail) return std::nullopt;
  out.append(buf, *tail);
  return out;
}

}  // namespace pexora::shell
