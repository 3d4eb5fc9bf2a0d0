// Reading whole files and their metadata, only inside the scope. The disk work runs on
// the blocking pool so a large file never stalls the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/facilities/facilities.hpp"
#include "platform/guarded.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

namespace {

// A path outside the scope is refused without the operation's name, as it always was.
Result<std::filesystem::path> admitted(Operation& op) {
  auto requested = op.text("path");
  if (!requested) return error_of(requested);
  auto path = op.facilities.fs_scope()->admit(*requested);
  if (!path) return make_error("forbidden path: " + *requested);
  return *path;
}

std::int64_t millis(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// Read straight into the buffer that becomes the answer's body: no copy on the way.
Result<std::string> read_whole(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  std::string out;
  struct stat st {};
  const std::size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // One byte past the size: a file that grew meanwhile is noticed and read on.
  out.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size(), 65536));
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return make_error(std::strerror(err));
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

}  // namespace

void add_fs_operations(OperationTable& t) {
  t[ops::kFsReadFile] = [](Operation& op) -> Status {
    auto admitted_path = admitted(op);
    if (!admitted_path) return error_of(admitted_path);
    auto path = std::move(*admitted_path);
    auto reply = op.call.reply;
    op.app.runtime().spawn_blocking([path, reply] {
      run_answering(reply, ops::kFsReadFile, [&] {
        auto bytes = read_whole(path);
        if (!bytes) return reply.reject("fs:read_file: failed to read " + path.string() + ": " + bytes.error());
        reply.resolve_bytes(std::move(bytes.value()));
      });
    });
    return {};
  };
  t[ops::kFsStat] = [](Operation& op) -> Status {
    auto admitted_path = admitted(op);
    if (!admitted_path) return error_of(admitted_path);
    auto path = std::move(*admitted_path);
    auto reply = op.call.reply;
    op.app.runtime().spawn_blocking([path, reply] {
      run_answering(reply, ops::kFsStat, [&] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
          return reply.reject("fs:stat: failed to get metadata of " + path.string() + ": " + std::strerror(errno));
        Json info = Json::object();
        info["isFile"] = S_ISREG(st.st_mode);
        info["isDirectory"] = S_ISDIR(st.st_mode);
        info["isSymlink"] = false;  // the path was resolved through its links
        info["size"] = static_cast<std::uint64_t>(st.st_size);
        info["mtime"] = millis(st.st_mtim);
        info["atime"] = millis(st.st_atim);
        info["birthtime"] = nullptr;
        info["readonly"] = (st.st_mode & 0222) == 0;
        info["dev"] = static_cast<std::uint64_t>(st.st_dev);
        info["ino"] = static_cast<std::uint64_t>(st.st_ino);
        info["mode"] = static_cast<std::uint32_t>(st.st_mode);
        info["nlink"] = static_cast<std::uint64_t>(st.st_nlink);
        info["uid"] = static_cast<std::uint32_t>(st.st_uid);
        info["gid"] = static_cast<std::uint32_t>(st.st_gid);
        info["rdev"] = static_cast<std::uint64_t>(st.st_rdev);
        info["blksize"] = static_cast<std::uint64_t>(st.st_blksize);
        info["blocks"] = static_cast<std::uint64_t>(st.st_blocks);
        reply.resolve(std::move(info));
      });
    });
    return {};
  };
}

}  // namespace pexora::platform
