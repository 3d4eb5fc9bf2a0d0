/*
 * Builds the Content-Security-Policy header for one HTML response. The policy text is split into
 * directives, and each nonce token in the page is replaced by a fresh random decimal number. The
 * nonces and the known hashes are then merged into "script-src" and "style-src" before the
 * directives are joined again.
 */
#include "shell/manifest/page_policy.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "shell/ascii_text.hpp"

namespace pexora::manifest {

namespace {

// Views into the policy text, the hash tables and the nonce texts, all of which outlive
// the header's assembly.
struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  // The loop runs to size() inclusive, so the text after the last ";" is read even without a
  // closing ";". find's npos is clamped to size(), and start then moves past the end.
  while (start <= policy.size()) {
    std::size_t end = std::min(policy.find(';', start), policy.size());
    auto text = shell::trim(policy.substr(start, end - start));
    start = end + 1;
    if (text.empty()) continue;
    Directive d;
    std::size_t at = 0;
    while (at <= text.size()) {
      // Only single spaces split words, so runs of spaces just yield empty words that are skipped;
      // the first word names the directive.
      std::size_t sp = std::min(text.find(' ', at), text.size());
      auto word = text.substr(at, sp - at);
      at = sp + 1;
      if (word.empty()) continue;
      if (d.name.empty())
        d.name = word;
      else
        d.sources.push_back(word);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Swaps each occurrence of the token for a fresh number; answers the "'nonce-…'" sources.
Result<std::vector<std::string>> replace_nonces(std::string& page, std::string_view token, const RandomSource& random) {
  std::vector<std::string> sources;
  // An empty token would match at every position and the loop would never end.
  if (token.empty()) return sources;
  std::size_t at = 0;
  while ((at = page.find(token, at)) != std::string::npos) {
    std::uint8_t bytes[8];
    // A missing or failing source aborts with earlier occurrences already replaced, so the page is
    // left partly rewritten.
    if (!random || !random(bytes, sizeof bytes)) return make_error("failed to get random bytes");
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    std::string number = std::to_string(value);
    page.replace(at, token.size(), number);
    // The search resumes after the inserted number, so the number itself is never searched again.
    at += number.size();
    sources.push_back("'nonce-" + number + "'");
  }
  return sources;
}

void add_sources(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
                 const std::vector<std::string_view>& hashes) {
  // When there is nothing to add, the policy is left untouched and no directive is created just
  // for 'self'.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back({name, {}});
    it = std::prev(policy.end());
  }
  auto& sources = it->sources;
  sources.reserve(sources.size() + 1 + nonces.size() + hashes.size());
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
  const std::size_t original = sources.size();
  // Sources already in the policy are not repeated; the hash list is sorted, so a
  // repeated hash sits next to its twin.
  auto add = [&](std::string_view source) {
    // A source already in the policy, or equal to the one just added, is skipped; any other repeat
    // is kept.
    if (std::find(sources.begin(), sources.begin() + original, source) != sources.begin() + original) return;
    if (sources.size() > original && sources.back() == source) return;
    sources.push_back(source);
  };
  for (const auto& n : nonces) add(n);
  for (auto h : hashes) add(h);
}

}  // namespace

Result<std::string> build_page_policy(std::string_view policy, std::string& page, const PolicyAdditions& additions,
                                      const RandomSource& random) {
  auto directives = parse_policy(policy);
  // Script tokens are replaced before style tokens. Both nonce vectors stay alive until the header
  // is built, because the directives hold views into their strings.
  auto script_nonces = replace_nonces(page, additions.script_nonce_token, random);
  if (!script_nonces) return make_error(script_nonces.error());
  add_sources(directives, "script-src", *script_nonces, additions.script_hashes);
  auto style_nonces = replace_nonces(page, additions.style_nonce_token, random);
  if (!style_nonces) return make_error(style_nonces.error());
  add_sources(directives, "style-src", *style_nonces, additions.style_hashes);

  std::string header;
  header.reserve(policy.size() + 60 * (additions.script_hashes.size() + additions.style_hashes.size()));
  for (const auto& d : directives) {
    // Directives are rejoined with "; " and sources with single spaces. For example, "default-src
    // 'self'" plus one script nonce 123 gives "default-src 'self'; script-src 'self' 'nonce-123'".
    if (!header.empty()) header += "; ";
    header += d.name;
    for (const auto& s : d.sources) {
      header += ' ';
      header += s;
    }
  }
  return header;
}

}  // namespace pexora::manifest
