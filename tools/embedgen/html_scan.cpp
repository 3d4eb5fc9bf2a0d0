/*
 * Scans HTML text with a small hand-written tag reader to pull out inline script and style bodies
 * and a meta Content-Security-Policy, then checks whether that policy would admit given script
 * hashes. walk drives the scanning: it skips comments, reads each tag with read_tag, and for
 * script and style captures the raw text up to the matching end tag so nothing inside is parsed as
 * markup. The two finder functions pass lambdas to walk that collect what they need.
 * meta_policy_problem does not use walk; it splits the policy string into directives itself.
 */
#include "html_scan.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace embedgen {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only hay is lowered before comparing, so needle must already be lower case; walk builds it from
// a tag name that read_tag has lowered.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < needle.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(hay[i + k])) == needle[k];
    if (same) return i;
  }
  return std::string_view::npos;
}

// Decodes only the seven listed entities and copies any other '&' through unchanged. Matching is
// one pass from left to right, so "&amp;lt;" becomes "&lt;", not "<".
std::string decode_entities(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {{"&quot;", '"'},  {"&#39;", '\''}, {"&#x27;", '\''},
                                                                {"&apos;", '\''}, {"&lt;", '<'},   {"&gt;", '>'},
                                                                {"&amp;", '&'}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool hit = false;
    if (s[i] == '&') {
      for (auto [name, c] : kEntities) {
        if (s.substr(i, name.size()) == name) {
          out.push_back(c);
          i += name.size();
          hit = true;
          break;
        }
      }
    }
    if (!hit) out.push_back(s[i++]);
  }
  return out;
}

struct Tag {
  std::string name;  // lower case; "/x" for an end tag
  std::map<std::string, std::string> attributes;
  std::size_t end = 0;  // just past '>'
};

// GCC 12 wrongly sees overlapping copies in the string assignment below once sanitizers
// change its inlining (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Reads the tag that starts at html[at] == '<'.
std::optional<Tag> read_tag(std::string_view html, std::size_t at) {
  Tag tag;
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '/') {
    tag.name = "/";
    ++i;
  }
  std::size_t name_start = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) ++i;
  // A '<' not followed by a letter, digit or hyphen, such as "<!DOCTYPE" or "< b", is not a tag;
  // walk then steps past that '<'.
  if (i == name_start) return std::nullopt;
  tag.name += lower(html.substr(name_start, i - name_start));
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) return std::nullopt;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    std::size_t an = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string attr = lower(html.substr(an, i - an));
    while (i < html.size() && is_space(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char q = html[i++];
        std::size_t close = html.find(q, i);
        // An unclosed quote rejects the whole tag rather than running the value to the end of the
        // input.
        if (close == std::string_view::npos) return std::nullopt;
        value = decode_entities(html.substr(i, close - i));
        i = close + 1;
      } else {
        std::size_t vs = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
        value = decode_entities(html.substr(vs, i - vs));
      }
    }
    // emplace keeps the first of repeated attributes; an attribute without '=' gets an empty
    // value.
    tag.attributes.emplace(std::move(attr), std::move(value));
  }
  // Reached when the input ends before the tag's '>'.
  return std::nullopt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Calls visit(tag, raw_text) for each start tag; raw_text is the content of script and
// style elements.
template <class Visit>
void walk(std::string_view html, Visit visit) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      std::size_t close = html.find("-->", i + 4);
      // An unterminated comment ends the scan, so nothing after "<!--" is visited.
      if (close == std::string_view::npos) return;
      i = close + 3;
      continue;
    }
    auto tag = read_tag(html, i);
    if (!tag) {
      ++i;
      continue;
    }
    // End tags are visited too, under names like "/p"; the callers' name checks ignore them.
    i = tag->end;
    std::string_view text;
    if (tag->name == "script" || tag->name == "style") {
      // If the end tag is missing, the rest of the document becomes the element's text. i stops at
      // the end tag, so that tag is read on the next pass.
      std::size_t close = find_ci(html, "</" + tag->name, i);
      if (close == std::string_view::npos) close = html.size();
      text = html.substr(i, close - i);
      i = close;
    }
    visit(*tag, text);
  }
}

std::vector<std::string> split_sources(std::string_view directive) {
  std::vector<std::string> words;
  std::istringstream in{std::string(directive)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

std::vector<InlineElement> find_inline_elements(std::string_view html) {
  std::vector<InlineElement> out;
  walk(html, [&](const Tag& tag, std::string_view text) {
    // Any src attribute, even an empty one, marks the script as external.
    if (tag.name == "script" && !tag.attributes.count("src")) out.push_back({true, std::string(text)});
    if (tag.name == "style") out.push_back({false, std::string(text)});
  });
  return out;
}

std::optional<std::string> find_meta_policy(std::string_view html) {
  std::optional<std::string> policy;
  walk(html, [&](const Tag& tag, std::string_view) {
    // Only the first matching meta tag counts; later ones are ignored.
    if (policy || tag.name != "meta") return;
    auto equiv = tag.attributes.find("http-equiv");
    auto content = tag.attributes.find("content");
    if (equiv != tag.attributes.end() && content != tag.attributes.end() &&
        lower(equiv->second) == "content-security-policy")
      policy = content->second;
  });
  return policy;
}

std::optional<std::string> meta_policy_problem(std::string_view policy, const std::vector<std::string>& script_hashes) {
  std::map<std::string, std::vector<std::string>> directives;
  std::size_t start = 0;
  // Using <= means the text after the last ';' is processed, and so is an empty policy. For
  // example, "a;b" yields "a", then "b", then start becomes 4, which ends the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_sources(policy.substr(start, end - start));
    if (!words.empty()) {
      std::string name = lower(words.front());
      words.erase(words.begin());
      // emplace keeps the first occurrence of a repeated directive.
      directives.emplace(name, words);
    }
    start = end + 1;
  }
  auto it = directives.find("script-src");
  if (it == directives.end()) it = directives.find("default-src");
  // With no script-src or default-src, or with no scripts to check, there is nothing to report.
  if (it == directives.end() || script_hashes.empty()) return std::nullopt;
  const auto& sources = it->second;
  bool keyed = std::any_of(sources.begin(), sources.end(), [](const std::string& s) {
    return s.rfind("'sha256-", 0) == 0 || s.rfind("'sha384-", 0) == 0 || s.rfind("'sha512-", 0) == 0 ||
           s.rfind("'nonce-", 0) == 0;
  });
  bool unsafe_inline = std::find(sources.begin(), sources.end(), "'unsafe-inline'") != sources.end();
  // Under CSP, 'unsafe-inline' admits every inline script unless a hash or nonce is also listed,
  // in which case it is ignored and each hash must be listed.
  if (unsafe_inline && !keyed) return std::nullopt;
  // Each hash must equal a source token character for character; the first one missing is
  // reported.
  for (const auto& hash : script_hashes)
    if (std::find(sources.begin(), sources.end(), hash) == sources.end())
      return "the page's own policy does not list its inline script " + hash;
  return std::nullopt;
}

}  // namespace embedgen
