#pragma once
// The paths the file-system operations may read. It starts empty and only grows: the
// open panel's choices, dropped paths and App::allow_fs_path add to it.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace pexora::platform {

class FsScope {
 public:
  // A file alone, or (recursive) a folder with everything below it.
  void allow(const std::filesystem::path& path, bool recursive);
  // The path to open when `requested` lies inside the scope: absolute, resolved
  // lexically and through symbolic links. Nothing for any other path.
  std::optional<std::filesystem::path> admit(std::string_view requested) const;

 private:
  struct Entry {
    std::filesystem::path path;  // resolved
    bool recursive;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

// Absolute, lexically normal, symbolic links resolved as far as the path exists.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path);

}  // namespace pexora::platform
