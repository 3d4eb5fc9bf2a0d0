/*
 * Keeps the list of allowed paths and checks requested paths against it. allow and admit both pass
 * their path through resolve_path, so entries and requests are compared in the same resolved form.
 * A path that is relative or fails to resolve is dropped by allow and refused by admit. The mutex
 * guards the entry list across both calls.
 */
#include "platform/core/facilities/fs_scope.hpp"

namespace pexora::platform {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_path(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  // weakly_canonical resolves links through the part of the path that exists and keeps the rest
  // lexically, so a path whose last parts are missing still resolves.
  fs::path resolved = fs::weakly_canonical(path.lexically_normal(), ec);
  if (ec) return std::nullopt;
  return resolved;
}

void FsScope::allow(const fs::path& path, bool recursive) {
  auto resolved = resolve_path(path);
  if (!resolved) return;
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(*resolved), recursive});
}

std::optional<fs::path> FsScope::admit(std::string_view requested) const {
  // An embedded NUL would cut the path short once it reaches a C system call.
  if (requested.empty() || requested.find('\0') != std::string_view::npos) return std::nullopt;
  auto resolved = resolve_path(fs::path(requested));
  if (!resolved) return std::nullopt;
  std::lock_guard lock(mu_);
  for (const auto& entry : entries_) {
    if (*resolved == entry.path) return resolved;
    if (!entry.recursive) continue;
    // Below the folder: every component of the folder matches, and more follow.
    auto [e, r] = std::mismatch(entry.path.begin(), entry.path.end(), resolved->begin(), resolved->end());
    // Compared by components, not characters: with a recursive entry /data, /data/a passes,
    // /database fails because /data and /database differ as components, and /data itself matched
    // just above.
    if (e == entry.path.end() && r != resolved->end()) return resolved;
  }
  return std::nullopt;
}

}  // namespace pexora::platform
