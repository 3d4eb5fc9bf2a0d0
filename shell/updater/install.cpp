/*
 * Replaces the running application's folder with the contents of a downloaded tar or
 * gzip-compressed tar archive. find_install_target accepts only a folder whose marker file holds
 * the expected identifier and locates the executable inside it. install_archive clears leftover
 * staging folders, unpacks through unpack_update_archive into a new hidden folder beside the
 * installed one, and requires the executable and the marker there. It then swaps the two folders
 * in one exchange, or with two renames where the file system cannot exchange.
 * unpack_update_archive checks every entry's path, link target and type and keeps the entry count
 * and data bytes within the given limits.
 */
#include "shell/updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/small_file.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace fs = std::filesystem;
namespace {

// A marker holds an identifier and a line break.
constexpr std::size_t kMaxMarkerBytes = 4096;

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Twelve hex characters from six random bytes keep the staging and aside folder names distinct.
std::string random_suffix() {
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Splits an archive path into its components, without empty and "." ones.
std::vector<std::string> components(std::string_view path) {
  // "app/./bin//x" gives {"app", "bin", "x"}. A leading slash only yields an empty part that is
  // dropped, so callers test for absolute paths first.
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Checks an entry's archive path and answers its components below the top folder.
Result<std::vector<std::string>> inner_path(const char* raw, std::string& top) {
  // The first entry with components sets `top`, and every later entry must share it. The top
  // folder's own entry answers empty parts, and "app/bin/run" gives top "app" and {"bin", "run"}.
  if (!raw || !*raw) return make_error("archive entry without a name");
  std::string_view path(raw);
  if (path.front() == '/') return make_error("archive entry with an absolute path: " + std::string(path));
  auto parts = components(path);
  for (const auto& p : parts)
    if (p == "..") return make_error("archive entry with \"..\": " + std::string(path));
  if (parts.empty()) return std::vector<std::string>{};
  if (top.empty()) top = parts.front();
  if (parts.front() != top) return make_error("archive holds more than one top folder: " + std::string(path));
  parts.erase(parts.begin());
  return parts;
}

fs::path join(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path out = base;
  for (const auto& p : parts) out /= p;
  return out;
}

// A relative link target may climb only with leading ".." and never above the folder.
bool link_stays_inside(std::string_view target, std::size_t link_depth) {
  // The depth is the number of folders between the top folder and the link. For a link at
  // "bin/tool" (depth 1), "../lib/t" passes with one climb, while "a/../b" is refused because its
  // ".." comes after a descent.
  if (target.empty() || target.front() == '/') return false;
  std::size_t ups = 0;
  bool descended = false;
  for (const auto& p : components(target)) {
    if (p == "..") {
      if (descended) return false;
      ++ups;
    } else {
      descended = true;
    }
  }
  return ups <= link_depth;
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Prefixes libarchive's own error text, or a fixed text when it has none.
std::string archive_text(archive* a, const char* what) {
  const char* text = archive_error_string(a);
  return std::string(what) + ": " + (text ? text : "unknown archive error");
}

// stat follows links, so a link to a regular file with any execute bit also counts.
bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

// errno is saved right away and returned as the error code, which install_archive tests.
Status rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    return make_error(errno_text("rename " + from.string(), err), err);
  }
  return {};
}

// RENAME_EXCHANGE swaps two existing paths in one step; both paths must exist.
Status exchange_paths(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    return make_error(errno_text("exchange " + a.string() + " with " + b.string(), err), err);
  }
  return {};
}

Result<InstallTarget> find_install_target(const std::string& identifier,
                                          const std::optional<fs::path>& folder_override) {
  std::error_code ec;
  // /proc/self/exe names the running executable.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot locate the running executable: " + ec.message());
  // An override replaces only the folder; the executable still comes from the running process.
  fs::path folder = folder_override ? *folder_override : exe.parent_path();
  const std::string not_ours =
      "this copy of the application was not installed as a self-updating application folder (" + folder.string() +
      " holds no " + kAppMarker + " for " + identifier + "); install updates through the package that installed it";
  auto marker = platform::read_small_file(folder / kAppMarker, kMaxMarkerBytes);
  // An empty identifier never matches. The marker is read up to 4096 bytes and trimmed before the
  // comparison.
  if (identifier.empty() || !marker || trim(*marker) != identifier) return make_error(not_ours);
  InstallTarget target;
  target.folder = fs::weakly_canonical(folder, ec);
  if (ec) return make_error("cannot resolve the application folder: " + ec.message());
  auto rel = exe.lexically_relative(target.folder);
  // The executable is taken relative to the folder when it lies inside it, otherwise it is only
  // the file name; an executable at <folder>/bin/run gives "bin/run".
  target.executable = (!rel.empty() && *rel.begin() != "..") ? rel : exe.filename();
  return target;
}

Status unpack_update_archive(std::span<const std::uint8_t> bytes, const fs::path& destination,
                             const UnpackLimits& limits) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return make_error("unpack: out of memory");
  // Only gzip compression and the tar formats are read.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_gnutar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return make_error(archive_text(in.get(), "unpack"));
  // Never write through a link and never follow "..": the paths are checked below too.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_UNLINK);
  // `top` is shared by all entries, so an archive with one top folder is the only kind that
  // unpacks.
  std::string top;
  std::size_t written = 0;
  std::uint64_t entries = 0;
  std::uint64_t data_bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return make_error(archive_text(in.get(), "unpack"));
    // Every header counts toward the limit, the top folder's own entry included.
    if (++entries > limits.entries)
      return make_error("unpack: the archive holds more than " + std::to_string(limits.entries) + " entries");
    // The raw name is kept for error texts.
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto parts = inner_path(archive_entry_pathname(entry), top);
    if (!parts) return make_error("unpack: " + parts.error());
    const mode_t type = archive_entry_filetype(entry);
    // A hard link's target must lie below the top folder and must not be the top folder itself;
    // the target is rewritten to its place under the destination.
    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = inner_path(hard, top);
      if (!target || target->empty()) return make_error("unpack: hard link leads outside the folder: " + name);
      archive_entry_set_hardlink(entry, join(destination, *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // The top folder itself cannot be a link, and its target may climb at most as many folders
      // as lie between the top folder and the link.
      if (parts->empty() || !target || !link_stays_inside(target, parts->size() - 1))
        return make_error("unpack: symbolic link leads outside the folder: " + name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return make_error("unpack: unsupported entry type: " + name);
    }
    // The top folder's own entry writes nothing, because the destination already exists.
    if (parts->empty()) {
      if (type != AE_IFDIR) return make_error("unpack: the archive's top entry is not a folder");
      continue;
    }
    archive_entry_set_pathname(entry, join(destination, *parts).c_str());
    // Only the permission bits are kept, so setuid, setgid and sticky bits are dropped.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return make_error(archive_text(out.get(), "unpack"));
    // Hard links carry no data of their own here.
    if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
      const void* block;
      size_t size;
      la_int64_t offset;
      // Data bytes are summed across all entries against limits.bytes; the test is written as a
      // subtraction so the sum cannot overflow.
      while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        // Counted as read, so a header that understates its size gains nothing.
        if (size > limits.bytes - data_bytes)
          return make_error("unpack: the archive unpacks to more than " + std::to_string(limits.bytes) + " bytes");
        data_bytes += size;
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return make_error(archive_text(out.get(), "unpack"));
      }
      // Anything other than the end of the entry's data is a read error.
      if (rc != ARCHIVE_EOF) return make_error(archive_text(in.get(), "unpack"));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return make_error(archive_text(out.get(), "unpack"));
    ++written;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return make_error(archive_text(out.get(), "unpack"));
  // An archive that holds only its top folder counts as holding no application.
  if (written == 0) return make_error("unpack: the archive holds no application folder");
  return {};
}

namespace {

// Staging folders of an install that was killed: the installed path holds a whole version,
// so what they hold (a partial unpack, or the version swapped out) is needed by no one.
void remove_stale_staging(const fs::path& parent, const std::string& name) {
  // Only names with this prefix, the kind install_archive creates for this folder, are removed,
  // and errors are ignored.
  const std::string prefix = "." + name + ".update-";
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

// Answers the path of the new executable. The staging folder is removed on every failure except a
// failed restore, whose error names where the previous version was left.
Result<fs::path> install_archive(const InstallTarget& target, std::span<const std::uint8_t> archive,
                                 const std::string& identifier, const InstallOptions& options) {
  const fs::path parent = target.folder.parent_path();
  const std::string name = target.folder.filename().string();
  // This runs before the new staging folder exists, so the new folder is never removed by it.
  remove_stale_staging(parent, name);
  // Beside the installed folder, so the swap stays on one file system.
  const fs::path fresh = parent / ("." + name + ".update-" + random_suffix());
  // mkdir fails if the path exists, and the random suffix makes such a clash unlikely.
  if (::mkdir(fresh.c_str(), 0755) != 0) {
    const int err = errno;
    return make_error(errno_text("create " + fresh.string(), err), err);
  }
  auto discard = [](const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
  };

  if (auto st = unpack_update_archive(archive, fresh, options.limits); !st) {
    discard(fresh);
    return error_of(st);
  }
  // The executable must sit at the same relative path in the update, as a regular file with an
  // execute bit.
  if (!is_executable_file(fresh / target.executable)) {
    discard(fresh);
    return make_error("the update holds no executable " + target.executable.string());
  }
  // The marker is written when the archive lacks one, so the next install's find_install_target
  // accepts the folder.
  if (!fs::exists(fresh / kAppMarker)) {
    std::ofstream marker(fresh / kAppMarker, std::ios::binary);
    marker << identifier << '\n';
    if (!marker.flush()) {
      const int err = errno;
      discard(fresh);
      return make_error(errno_text("write " + (fresh / kAppMarker).string(), err), err);
    }
  }

  // One step: after it the installed path holds the new folder and `fresh` the old one.
  auto exchanged = options.exchange(fresh, target.folder);
  // After a successful exchange `fresh` holds the old version, which is removed.
  if (exchanged) {
    discard(fresh);
  } else {
    const int err = exchanged.error_code();
    // Only these errno values mean the exchange is unsupported; any other failure ends the install
    // with the installed folder left as it was.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP && err != ENOTSUP) {
      discard(fresh);
      return make_error(exchanged.error(), err);
    }
    // A file system without exchange: move the old folder aside, then the new one in.
    const fs::path aside = parent / ("." + name + ".previous-" + random_suffix());
    // If the old folder cannot be moved aside, nothing has changed yet.
    if (auto st = options.rename(target.folder, aside); !st) {
      discard(fresh);
      return error_of(st);
    }
    // If the new folder cannot move in, the old one is moved back.
    if (auto st = options.rename(fresh, target.folder); !st) {
      if (auto back = options.rename(aside, target.folder); !back)
        return make_error(st.error() + "; restoring the previous version failed (" + back.error() +
                              "); it was left at " + aside.string(),
                          st.error_code());
      discard(fresh);
      return error_of(st);
    }
    // The new version is in place, so the old folder moved aside is removed.
    discard(aside);
  }
  ::utimensat(AT_FDCWD, target.folder.c_str(), nullptr, 0);
  // The returned path joins the installed folder and the executable's relative path.
  return target.folder / target.executable;
}

}  // namespace pexora::shell::updater
