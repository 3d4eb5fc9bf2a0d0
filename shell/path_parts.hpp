#pragma once
// A path's final component and its parent, read with "/" as the only separator: empty
// and "." components do not count, and a final ".." names no file.
#include <optional>
#include <string>
#include <string_view>

namespace pexora::shell {

struct PathParts {
  std::string parent;               // "." when the path has no folder part
  std::optional<std::string> name;  // the final component; none for "", "/", ".", "a/.."
};

PathParts split_path(std::string_view path);

}  // namespace pexora::shell
