#pragma once
// Which framework operations each window may call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace pexora::manifest {

struct CapabilityGrant {
  std::optional<std::uint64_t> scope;
  std::vector<std::string> windows;   // glob patterns on the window label
  std::vector<std::string> webviews;  // glob patterns on the web view label
  bool local = true;                  // else remote with url_pattern
  std::string url_pattern;
};

struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct CapabilityTable {
  std::map<std::string, std::vector<CapabilityGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CapabilityGrant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> facility_scopes;
  bool app_group_present = false;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionGroup {
  std::string name;
  std::vector<std::string> default_set;
  std::vector<Permission> permissions;
};

struct PermissionCatalogue {
  std::vector<PermissionGroup> groups;
};

CapabilityTable build_capability_table();
PermissionCatalogue build_permission_catalogue();

// The refusal text names the operation as sent.
Status check_capability(const CapabilityTable& table, std::string_view operation, std::string_view window_label,
                        std::string_view webview_label, const platform::Origin& origin);

}  // namespace pexora::manifest
