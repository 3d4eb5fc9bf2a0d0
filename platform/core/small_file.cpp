#include "platform/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pexora::platform {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking: a FIFO's open returns at once instead of waiting for a writer.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return make_error(std::strerror(errno), errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return make_error(std::strerror(errno), errno);
  if (!S_ISREG(st.st_mode)) return make_error("not a regular file", EINVAL);
  const auto too_large = [limit] { return make_error("larger than " + std::to_string(limit) + " bytes", EFBIG); };
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) return too_large();
  // One byte past the size the file claims: files of /proc claim none, and a file that
  // grew since is noticed.
  std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got > limit) return too_large();
      data.resize(std::min(std::max<std::size_t>(data.size() * 2, 4096), limit + 1));
    }
    const ssize_t n = ::read(file.fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno), errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return too_large();
  data.resize(got);
  return data;
}

std::vector<std::string> own_command_line() {
  // The kernel bounds a command line well below this.
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  std::vector<std::string> args;
  auto all = read_small_file("/proc/self/cmdline", kLimit);
  if (!all) return args;
  const std::string& text = all.value();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) args.emplace_back(text.substr(start));
  return args;
}

}  // namespace pexora::platform
