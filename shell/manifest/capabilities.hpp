#pragma once
// Which framework operations each window may call.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.hpp"
#include "platform/result.hpp"

namespace pexora::manifest {

struct CapabilityGrant {
  std::vector<std::string> windows;   // glob patterns on the window label
  std::vector<std::string> webviews;  // glob patterns on the web view label
  bool local = true;                  // else remote with url_pattern
  std::string url_pattern;
};

struct CapabilityTable {
  std::map<std::string, std::vector<CapabilityGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CapabilityGrant>, std::less<>> denied;
  bool app_group_present = false;
};

CapabilityTable build_capability_table();

// The refusal text names the operation as sent.
Status check_capability(const CapabilityTable& table, std::string_view operation, std::string_view window_label,
                        std::string_view webview_label, const platform::Origin& origin);

}  // namespace pexora::manifest
