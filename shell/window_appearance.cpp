/*
 * Turns the desktop's titlebar double-click setting into an action: the text is trimmed of Unicode
 * white space and matched ignoring ASCII case, and an unset or unknown value toggles maximise.
 */
#include "shell/window_appearance.hpp"

#include "shell/unicode_text.hpp"

namespace pexora::shell {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is lowered, so `b` must already be lower case, as both literals passed below are.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

TitlebarDoubleClickAction titlebar_double_click_action(const std::optional<std::string>& setting) {
  if (!setting) return TitlebarDoubleClickAction::ToggleMaximize;
  std::string_view value = trim_unicode_white_space(*setting);
  if (ascii_iequals(value, "minimize")) return TitlebarDoubleClickAction::Minimize;
  if (ascii_iequals(value, "none")) return TitlebarDoubleClickAction::None;
  return TitlebarDoubleClickAction::ToggleMaximize;
}

}  // namespace pexora::shell
