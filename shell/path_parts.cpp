/*
 * Splits a slash-separated path into parent and final name. It collects the components that are
 * neither empty nor ".", takes the last as the name and rejoins the rest.
 */
#include "shell/path_parts.hpp"

#include <vector>

namespace pexora::shell {

PathParts split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  PathParts out;
  const bool absolute = !path.empty() && path.front() == '/';
  if (!parts.empty()) {
    // A final ".." is dropped without becoming a name, so "a/.." gives parent "a" and no name; a
    // ".." earlier in the path is kept as text, not resolved.
    if (parts.back() != "..") out.name = std::string(parts.back());
    parts.pop_back();
  }
  if (absolute) out.parent.push_back('/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out.parent.push_back('/');
    out.parent.append(parts[k]);
  }
  if (out.parent.empty()) out.parent.push_back('.');
  return out;
}

}  // namespace pexora::shell
