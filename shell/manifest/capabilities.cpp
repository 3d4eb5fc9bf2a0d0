#include "shell/manifest/capabilities.hpp"

#include <algorithm>
#include <set>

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

std::string_view facility_of(std::string_view op) { return op.substr(0, op.find(':')); }
std::string_view name_of(std::string_view op) { return op.substr(op.find(':') + 1); }

}  // namespace

CapabilityTable build_capability_table() {
  CapabilityTable table;
  for (auto op : grants::kSharedOperations) {
    auto& grants = table.allowed[std::string(op)];
    grants.push_back(local_grant("main"));
    grants.push_back(local_grant("settings"));
  }
  for (auto op : grants::kMainOnlyOperations) table.allowed[std::string(op)].push_back(local_grant("main"));
  return table;
}

Status check_capability(const CapabilityTable& table, std::string_view operation, std::string_view window_label,
                        std::string_view webview_label, const platform::Origin& origin) {
  if (any_grant_applies(table.denied, operation, window_label, webview_label, origin)) return refusal(operation);
  if (!any_grant_applies(table.allowed, operation, window_label, webview_label, origin)) return refusal(operation);
  return {};
}

PermissionCatalogue build_permission_catalogue() {
  // One group per facility, with an allow and a deny permission for each operation; a
  // group's default set allows what the main window is granted. The core group bundles
  // the defaults of the framework's own facilities.
  std::vector<std::string_view> all;
  all.insert(all.end(), grants::kSharedOperations.begin(), grants::kSharedOperations.end());
  all.insert(all.end(), grants::kMainOnlyOperations.begin(), grants::kMainOnlyOperations.end());
  std::set<std::string_view> granted(all.begin(), all.end());
  all.insert(all.end(), std::begin(platform::ops::kRefusedOperations), std::end(platform::ops::kRefusedOperations));

  std::vector<std::string_view> facilities;
  for (auto op : all)
    if (std::find(facilities.begin(), facilities.end(), facility_of(op)) == facilities.end())
      facilities.push_back(facility_of(op));

  PermissionCatalogue catalogue;
  PermissionGroup core{"core", {}, {}};
  for (auto facility : facilities) {
    PermissionGroup group{std::string(facility), {}, {}};
    for (auto op : all) {
      if (facility_of(op) != facility) continue;
      std::string name(name_of(op));
      group.permissions.push_back({group.name + ":allow-" + name, {std::string(op)}, {}});
      group.permissions.push_back({group.name + ":deny-" + name, {}, {std::string(op)}});
      if (granted.count(op)) group.default_set.push_back(group.name + ":allow-" + name);
    }
    bool framework_own = facility != "dialog" && facility != "fs" && facility != "updater";
    if (framework_own) core.default_set.push_back(group.name + ":default");
    catalogue.groups.push_back(std::move(group));
  }
  catalogue.groups.insert(catalogue.groups.begin(), std::move(core));
  return catalogue;
}

}  // namespace pexora::manifest
