/*
 * Builds the table of which windows may call which operations and checks a call against it. A call
 * is allowed only when no denied grant matches and at least one allowed grant does. A grant
 * matches when its origin rule fits and any of its web view or window glob patterns matches the
 * label.
 */
#include "shell/manifest/capabilities.hpp"

#include <algorithm>

#include "shell/manifest/grants.hpp"

namespace pexora::manifest {

namespace {

CapabilityGrant local_grant(std::string label) {
  CapabilityGrant grant;
  grant.windows.push_back(std::move(label));
  return grant;
}

// Glob with "*" (any run, possibly empty) and "?" (one byte).
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy glob that backtracks to the last star. For "ma*n" against "main", the star first takes
  // nothing and the "n" fails on "i"; the star then takes "i", and "n" matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, text); });
}

bool grant_applies(const CapabilityGrant& grant, std::string_view window, std::string_view webview,
                   const platform::Origin& origin) {
  // Local grants accept only local origins; remote grants also need the origin URL to match
  // url_pattern.
  bool origin_ok = grant.local
                       ? origin.kind == platform::OriginKind::Local
                       : origin.kind == platform::OriginKind::Remote && glob_match(grant.url_pattern, origin.url);
  return origin_ok && (any_match(grant.webviews, webview) || any_match(grant.windows, window));
}

bool any_grant_applies(const std::map<std::string, std::vector<CapabilityGrant>, std::less<>>& map,
                       std::string_view operation, std::string_view window, std::string_view webview,
                       const platform::Origin& origin) {
  auto it = map.find(operation);
  if (it == map.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CapabilityGrant& g) { return grant_applies(g, window, webview, origin); });
}

Status refusal(std::string_view operation) {
  return make_error(std::string(operation) +
                    " not allowed: the capability table grants it to no window of this label and origin");
}

}  // namespace

CapabilityTable build_capability_table() {
  CapabilityTable table;
  // Shared operations go to the "main" and "settings" windows and main-only ones to "main";
  // nothing is denied and every grant is local.
  for (auto op : grants::kSharedOperations) {
    auto& both = table.allowed[std::string(op)];
    both.push_back(local_grant("main"));
    both.push_back(local_grant("settings"));
  }
  for (auto op : grants::kMainOnlyOperations) table.allowed[std::string(op)].push_back(local_grant("main"));
  return table;
}

Status check_capability(const CapabilityTable& table, std::string_view operation, std::string_view window_label,
                        std::string_view webview_label, const platform::Origin& origin) {
  // Denials are checked first, so a denial wins over any grant; an unlisted operation is refused
  // with the same text.
  if (any_grant_applies(table.denied, operation, window_label, webview_label, origin)) return refusal(operation);
  if (!any_grant_applies(table.allowed, operation, window_label, webview_label, origin)) return refusal(operation);
  return {};
}

}  // namespace pexora::manifest
