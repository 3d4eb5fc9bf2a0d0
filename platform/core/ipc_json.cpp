/*
 * Parses the JSON body of a call's arguments into Json with a hand-written reader, then offers
 * checks on the result. Reader walks the text once with a cursor, recursing per container up to
 * kMaxDepth levels. The first error, with its byte offset, becomes the returned failure. Objects
 * keep every member in order, a repeated key included, so member_count and doubled_key can find
 * repeats afterwards. json_larger_than estimates a value's size without recursion.
 */
#include "platform/ipc_json.hpp"

#include <locale.h>
#include <sys/mman.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pexora::platform {
namespace {

// Each object or array adds one level. A body that opens 513 nested brackets fails with "nesting
// too deep".
constexpr int kMaxDepth = 512;
// Objects up to this size find doubled keys by a linear search; larger ones use an index.
constexpr std::size_t kLinearKeys = 16;

// The first byte at or after `p` that a string cannot copy as it is: a quote, a
// backslash, a control character or the start of a multi-byte sequence.
const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);  // signed compare: also catches bytes >= 0x80
  while (end - p >= 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i ma =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(a, backslash)), _mm_cmplt_epi8(a, space));
    __m128i mb =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash)), _mm_cmplt_epi8(b, space));
    // Bit i of the mask flags byte i of the 32, so ctz gives the first stop. Bytes of 0x80 and
    // above are negative when compared as signed, so the less-than test catches them along with
    // control characters.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ma)) | (static_cast<unsigned>(_mm_movemask_epi8(mb)) << 16);
    if (mask) return p + __builtin_ctz(mask);
    p += 32;
  }
#endif
  // The tail under 32 bytes, or the whole input without SSE2, is checked byte by byte with the
  // same rule.
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return p;
}

// Texts this long are big payloads (file contents in Base64): their buffer is backed by
// huge pages where the system allows, which halves the cost of first touching it.
constexpr std::size_t kLargeRun = std::size_t{4} << 20;

void reserve_large(std::string& out, std::size_t more) {
  out.reserve(out.size() + more);
#if defined(MADV_HUGEPAGE)
  const std::uintptr_t page = 4096;
  // Only whole pages inside the buffer are advised. Data at 0x1010 with capacity 0x5000 gives the
  // range 0x2000 to 0x6000.
  auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + out.capacity()) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

class Reader {
 public:
  // begin_ stays fixed so error messages can report the cursor's offset from the start.
  explicit Reader(std::string_view body) : begin_(body.data()), p_(body.data()), end_(body.data() + body.size()) {}

  Result<Json> document() {
    skip_ws();
    // A body that is empty or all whitespace reads as an empty object.
    if (p_ == end_) return Json::object();
    Json out;
    if (!value(out, 0)) return make_error(error_);
    skip_ws();
    if (p_ != end_) return make_error(where("unexpected text after the value"));
    return out;
  }

 private:
  std::string where(std::string_view what) const {
    return "invalid JSON arguments: " + std::string(what) + " at byte " + std::to_string(p_ - begin_);
  }
  bool fail(std::string_view what) {
    // Only the first failure's message and offset are kept.
    if (error_.empty()) error_ = where(what);
    return false;
  }

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return fail("invalid literal");
    p_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return fail("unexpected end of input");
    // The first byte picks the kind. Any byte not listed goes to number, which reports "unexpected
    // character" for it.
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        ++p_;
        std::string s;
        if (!string(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    using Vector = std::vector<Json::object_t::value_type>;
    // The members are reached as a vector of key/value pairs, so a repeated key can be appended
    // instead of replacing the earlier one.
    auto& list = static_cast<Vector&>(members);
    std::unordered_map<std::string, std::size_t> index;  // used past kLinearKeys members
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ == end_ || *p_ != '"') return fail("expected a member name");
      ++p_;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return fail("expected ':'");
      ++p_;
      skip_ws();
      Json item;
      if (!value(item, depth)) return false;

      // found stays equal to list.size() when the key is new.
      std::size_t found = list.size();
      if (list.size() < kLinearKeys) {
        for (std::size_t i = 0; i < list.size(); ++i)
          if (list[i].first == key) {
            found = i;
            break;
          }
      } else {
        // The index is built once, when the 17th member arrives, from all members so far. emplace
        // keeps the first position of each key.
        if (index.empty())
          for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i].first, i);
        auto [it, fresh] = index.emplace(key, list.size());
        if (!fresh) found = it->second;
      }
      // A doubled key: the first entry takes the newest value, the old one goes last.
      if (found != list.size()) std::swap(list[found].second, item);
      // For example, {"a":1,"a":2} ends as [("a",2),("a",1)]. A third "a":3 then gives
      // [("a",3),("a",1),("a",2)].
      list.emplace_back(std::move(key), std::move(item));

      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      // The element is added first and parsed in place, so no copy is made.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool hex4(std::uint32_t& v) {
    // Reads four hex digits, most significant first: "00e9" gives 0xE9.
    if (end_ - p_ < 4) return fail("incomplete \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail("invalid \\u escape");
    }
    return true;
  }

  // After the opening quote; leaves p_ after the closing quote. Plain runs are copied
  // whole, so a long ASCII text costs one scan and one copy.
  bool string(std::string& out) {
    for (;;) {
      const char* run = p_;
      p_ = scan_plain(p_, end_);
      const auto length = static_cast<std::size_t>(p_ - run);
      if (length >= kLargeRun) reserve_large(out, length);
      out.append(run, length);
      if (p_ == end_) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return fail("unterminated string");
        switch (*p_++) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            std::uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low;
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone high surrogate");
              p_ += 2;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("invalid surrogate pair");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default:
            // Steps back so the reported offset points at the escaped character.
            --p_;
            return fail("invalid escape");
        }
        continue;
      }
      // Reaching here means scan_plain stopped on a control byte or on a byte of 0x80 or above.
      if (c < 0x20) return fail("control character in string");
      // A multi-byte sequence is validated by next_utf8 and then copied whole.
      auto step = next_utf8(std::string_view(p_, end_ - p_), 0);
      if (!step.valid) return fail("invalid UTF-8");
      out.append(p_, step.length);
      p_ += step.length;
    }
  }

  bool number(Json& out) {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    auto digits = [this] {
      const char* d = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ - d;
    };
    // A sign with no digit after it, or a stray byte, rewinds to start, so the error offset names
    // where the number began.
    if (p_ == end_ || *p_ < '0' || *p_ > '9') {
      p_ = start;
      return fail("unexpected character");
    }
    // A leading zero takes no more digits. In "01" the number ends after the 0, and the caller
    // then rejects the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (digits() == 0) return fail("invalid number");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return fail("invalid number");
    }
    // A negative integer goes to int64 and any other to uint64. One that overflows, such as
    // 18446744073709551616, falls through to double.
    if (integral) {
      if (*start == '-') {
        std::int64_t v;
        if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v;
        if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      }
    }
    double d;
    auto r = std::from_chars(start, p_, d);
    if (r.ec == std::errc::result_out_of_range && r.ptr == p_) {
      // from_chars gives no value here. A magnitude too small for a double rounds to zero,
      // as the page's own JSON reader rounds it; one too large stands for nothing.
      static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
      // With the C locale, "1e-400" reads as 0 whatever the process locale is. "1e400" reads as
      // infinity, which the next line rejects.
      d = strtod_l(std::string(start, p_).c_str(), nullptr, c_locale);
      if (!std::isfinite(d)) return fail("number out of range");
      out = d;
      return true;
    }
    if (r.ec != std::errc() || r.ptr != p_) return fail("number out of range");
    out = d;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::string error_;
};

}  // namespace

// Each call parses with a fresh Reader that views the body without copying it.
Result<Json> parse_call_arguments(std::string_view body) { return Reader(body).document(); }

// Counts the members named key. A count above one means the body repeated that key. Any non-object
// gives 0.
std::size_t member_count(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  std::size_t n = 0;
  for (const auto& member : object.get_ref<const Json::object_t&>())
    if (member.first == key) ++n;
  return n;
}

// Searches depth-first and returns the first doubled key found. Arrays are searched item by item,
// and an object's own keys are checked before its values.
std::optional<std::string> doubled_key(const Json& value) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (auto key = doubled_key(item)) return key;
  }
  if (!value.is_object()) return std::nullopt;
  // The reader keeps a doubled key as a second member; small objects are searched pairwise.
  const auto& members =
      static_cast<const std::vector<Json::object_t::value_type>&>(value.get_ref<const Json::object_t&>());
  if (members.size() <= kLinearKeys) {
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j)
        if (members[i].first == members[j].first) return members[i].first;
  } else {
    // The set holds views into member names, which live as long as value.
    std::unordered_set<std::string_view> seen;
    for (const auto& m : members)
      if (!seen.insert(m.first).second) return m.first;
  }
  for (const auto& m : members)
    if (auto key = doubled_key(m.second)) return key;
  return std::nullopt;
}

bool json_larger_than(const Json& value, std::size_t bytes) {
  std::size_t seen = 0;
  // Uses an explicit stack instead of recursion, so deep nesting adds no call frames.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    // Each value counts 2 and adds its string length. Each key adds its length, and other scalars
    // add 4 more.
    seen += 2;  // a value's punctuation, at the least
    if (v->is_string()) seen += v->get_ref<const std::string&>().size();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        seen += it.key().size();
        pending.push_back(&*it);
        // Each queued value counts one byte, so a wide container can stop early, before all its
        // items are queued.
        if (seen + pending.size() > bytes) return true;
      }
    } else if (v->is_array()) {
      for (const auto& item : *v) {
        pending.push_back(&item);
        if (seen + pending.size() > bytes) return true;
      }
    } else if (!v->is_string()) {
      seen += 4;
    }
    if (seen > bytes) return true;
  }
  return false;
}

}  // namespace pexora::platform
