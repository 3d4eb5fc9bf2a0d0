/*
 * Turns the host part of a URL into its serialised form. parse_host picks one path by the input's
 * shape: bracketed input goes to the IPv6 parser and writer, and hosts of non-special schemes are
 * only checked for forbidden code points and percent-encoded. All other hosts are percent-decoded,
 * mapped to ASCII through ICU's UTS #46 (or a lowercase fast path for plain ASCII), checked for
 * forbidden domain code points and, when the last label looks numeric, rewritten as a dotted IPv4
 * address. Each failure comes back as nullopt.
 */
#include "shell/url/host_parser.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/utf8.hpp"
#include "shell/url/percent_encoding.hpp"

namespace pexora::shell::url {

namespace {

// Code points no host may contain. The opaque-host path rejects exactly these, while '%' stays
// allowed there so escapes already in the input survive.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject every C0 control, '%' and DEL, so a percent escape still present after
// decoding and ToASCII makes the domain invalid.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only called on characters that passed a digit or hex test; OR-ing 0x20 folds 'A'-'F' onto
// 'a'-'f'.
int hex_value(char32_t c) { return is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10); }

// Always returns at least one part; leading, trailing or doubled dots yield empty parts, e.g.
// "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// An IPv4 part in decimal, octal ("0" prefix) or hex ("0x"); values past 2^32 saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is no number, which makes parse_ipv4 reject inputs like "1..2".
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // A bare "0x" prefix leaves nothing to read and counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int d;
    // In hex mode both letter cases are accepted; otherwise only '0'-'7' in octal or '0'-'9' in
    // decimal, so "08" and "1a" fail.
    if (radix == 16 && is_ascii_hex(static_cast<unsigned char>(c))) {
      d = hex_value(static_cast<unsigned char>(c));
    } else if (c >= '0' && c < '0' + (radix == 8 ? 8 : 10)) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Capping at 2^40 keeps the accumulation from overflowing on long inputs while staying above
    // every limit parse_ipv4 accepts, so a capped value is still rejected there.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Looks only at the last label, ignoring one trailing dot: "example.com." gives false, while
// "1.2.3.4." and "0x7f" give true. A label like "09" is all digits and answers true, and
// parse_ipv4 then rejects it.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is allowed, as in "1.2.3.4."; at most four parts may remain.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte. The last part fills all remaining bytes, so its
  // limit is 2^(8*(5-count)): 2^32 for one part, 2^8 for four.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// Reads code points without the brackets. compress holds the piece index just after "::", so the
// pieces read after it can be moved to the end of the array.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  // Past the end at() yields char32_t(-1), so lookahead never reads out of range.
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
  const char32_t eof = char32_t(-1);
  // A leading colon is only valid as part of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != eof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" is invalid.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Up to four hex digits form one piece; a fifth digit reaches the checks below and fails.
    while (length < 4 && at(p) != eof && is_ascii_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // An embedded IPv4 tail: rewind over the digits just read as hex and reread them as decimal.
    // It needs two free pieces, so piece > 6 fails.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != eof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          unsigned number = at(p) - '0';
          // Leading zeros are refused: a number that starts with 0 may have no further digits.
          if (!v4)
            v4 = number;
          else if (*v4 == 0)
            return std::nullopt;
          else
            v4 = *v4 * 10 + number;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A trailing single colon, as in "1::2:", is invalid.
      if (at(p) == eof) return std::nullopt;
    } else if (at(p) != eof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces read after "::" to the end. Example "1::2": compress is 1 and piece is 2, so
  // one swap puts 2 into address[7], giving 1,0,0,0,0,0,0,2.
  if (compress) {
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be given.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  // Writes lowercase hex without leading zeros. Example: 2001:db8:0:0:0:0:0:1 gives
  // "[2001:db8::1]", and a single zero piece stays "0".
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  static const char* hex = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The previous piece has already written its ':', so only one more is needed unless the run
      // starts the address.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 15;
      if (d || started || shift == 0) {
        out.push_back(hex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Opaque hosts are only percent-encoded, with controls and non-ASCII escaped as UTF-8; there is no
// case folding or IDNA.
std::optional<std::string> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    percent_encode(out, c, EncodeSet::C0Control);
  }
  return out;
}

// Non-ASCII bytes, or any label starting with "xn--" in any case, go through ICU, which also
// checks the punycode. Everything else takes the lowercase fast path.
bool needs_full_idna(std::string_view domain) {
  for (unsigned char c : domain)
    if (c >= 0x80) return true;
  for (auto label : split_dots(domain))
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-')
      return true;
  return false;
}

// Opened once on first use. If ICU fails to open it, the null stays cached and every domain that
// needs IDNA fails.
const UIDNA* uts46() {
  // Non-transitional, no STD3 rules; hyphen and DNS length checks are left off
  // by ignoring their error bits below.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_full_idna(domain)) {
    result.assign(domain);
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the output size. On U_BUFFER_OVERFLOW_ERROR the returned length is used for
    // one retry, and a second overflow fails like any other error.
    result.resize(domain.size() * 4 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                         static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(n) + 1);
        continue;
      }
      // Any UTS #46 error except the ignored ones fails the domain.
      if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
      result.resize(static_cast<std::size_t>(n));
      break;
    }
  }
  // An empty result, such as one from empty input, is no valid domain.
  if (result.empty()) return std::nullopt;
  // ToASCII can leave characters such as '%' or '/' that no domain may hold, so the result is
  // checked once more.
  for (char32_t c : platform::decode_utf8(result))
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  return result;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // Brackets mark IPv6 for every scheme, and the result is written back with brackets.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // Escapes are decoded as bytes and the result is reread as UTF-8 before IDNA, so "%C3%A9"
  // reaches ToASCII as "é".
  std::string domain = platform::encode_utf8(platform::decode_utf8(percent_decode(platform::encode_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace pexora::shell::url
