#pragma once
// Just enough HTML reading to find inline scripts and a page's own policy.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedgen {

struct InlineElement {
  bool script;       // else style
  std::string text;  // the exact characters between the tags
};

// Inline <script> elements (those without a src attribute) and <style> elements, in
// document order. Comments are skipped.
std::vector<InlineElement> find_inline_elements(std::string_view html);

// The content of <meta http-equiv="Content-Security-Policy" content="...">, if any.
std::optional<std::string> find_meta_policy(std::string_view html);

// Why the page's own policy would block one of its inline scripts, or nothing.
std::optional<std::string> meta_policy_problem(std::string_view policy, const std::vector<std::string>& script_hashes);

}  // namespace embedgen
