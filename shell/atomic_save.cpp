#include "shell/atomic_save.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/guarded.hpp"
#include "platform/utf8.hpp"
#include "shell/base64.hpp"
#include "shell/file_names.hpp"
#include "shell/path_parts.hpp"

namespace pexora::shell {

using platform::App;
using platform::Reply;

namespace {

constexpr std::size_t kMaxBase64Length = 89'478'488;  // the padded Base64 length of 64 MiB
constexpr std::size_t kMaxContent = 67'108'864;

std::string os_error(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

Error failure(std::string_view what, int err) { return make_error(std::string(what) + ": " + os_error(err)); }

int fsync_retrying(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Closes and removes the temporary file, keeping the errno of the failure.
void discard_temp(int fd, const std::string& tmp) {
  int saved = errno;
  if (fd >= 0) ::close(fd);
  ::unlink(tmp.c_str());
  errno = saved;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no error: treat like a full device
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The longest file name the folder's file system takes.
std::size_t name_limit(const std::string& folder) {
  long limit = ::pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync_retrying(fd);
  ::close(fd);
}

Json saved_outcome(std::string location) {
  Json out = Json::object();
  out["kind"] = "saved";
  out["location"] = std::move(location);
  return out;
}

Json cancelled_outcome() {
  Json out = Json::object();
  out["kind"] = "cancelled";
  return out;
}

using PanelAnswer = Result<std::optional<std::string>>;

// One save between the checks and its answer: the panel on the main thread, then the
// write on the blocking pool.
struct PendingSave {
  PendingSave(AtomicWriter& w, std::string n, std::string c, Reply r)
      : writer(w), name(std::move(n)), content(std::move(c)), reply(std::move(r)) {}
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;
  ~PendingSave() {
    // The panel or the write was dropped without an answer (the event loop or the run
    // time went away).
    if (!reply.answered()) reply.reject("save task: the save was dropped before it ended");
  }
  AtomicWriter& writer;
  std::string name;
  std::string content;
  Reply reply;
};

void write_chosen(const std::shared_ptr<PendingSave>& save, const std::string& path) {
  auto written = save->writer.write(path, std::move(save->content));
  if (!written) return save->reply.reject(written.error());
  save->reply.resolve(saved_outcome(std::move(written.value())));
}

// Main thread: the panel's answer. Only the write goes to the blocking pool.
void on_panel_answer(App& app, const std::shared_ptr<PendingSave>& save, PanelAnswer answer) {
  if (!answer) return save->reply.reject("save path: " + answer.error());
  if (!answer.value()) return save->reply.resolve(cancelled_outcome());
  std::string path = std::move(*answer.value());
  if (path.empty() || path.front() != '/') return save->reply.reject("PATH_NOT_ALLOWED");
  app.runtime().spawn_blocking([save, path = std::move(path)] {
    platform::run_answering(save->reply, "save task", [&] { write_chosen(save, path); });
  });
}

// Main thread: shows the save panel; nothing waits for the user.
void show_panel(App& app, const std::shared_ptr<PendingSave>& save) {
  platform::SavePanel panel;
  panel.proposed_name = save->name;
  if (auto dot = save->name.rfind('.'); dot != std::string::npos) {
    panel.filters.push_back({"Documents", {save->name.substr(dot + 1)}});
  }
  app.show_save_panel(std::move(panel),
                      [&app, save](PanelAnswer answer) { on_panel_answer(app, save, std::move(answer)); });
}

}  // namespace

std::string temporary_name(std::string_view name, long pid, std::uint64_t counter, std::size_t limit) {
  const std::string tail = "." + std::to_string(pid) + "-" + std::to_string(counter) + ".pexora-tmp";
  // The process id and counter keep the name unique, so the name part may be cut to
  // fit; the cut falls between whole characters.
  const std::size_t room = limit > tail.size() + 1 ? limit - tail.size() - 1 : 0;
  return "." + std::string(platform::utf8_prefix(name, room)) + tail;
}

Result<std::string> AtomicWriter::write(const std::filesystem::path& target, std::string&& content) {
  const std::string& raw = target.native();
  PathParts parts = split_path(raw);

  std::error_code ec;
  std::filesystem::create_directories(parts.parent, ec);
  if (ec) return failure("mkdir", ec.value());
  if (!parts.name || !platform::is_valid_utf8(*parts.name)) return make_error("invalid path");

  const std::uint64_t counter = writes_.fetch_add(1);
  const std::string folder = parts.parent == "/" ? "" : parts.parent;
  const std::string tmp = folder + "/" + temporary_name(*parts.name, ::getpid(), counter, name_limit(parts.parent));
  const std::string final_path = folder + "/" + *parts.name;

  int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return failure("create temp", errno);

  if (!write_all(fd, content.data(), content.size())) {
    int err = errno;
    discard_temp(fd, tmp);
    return failure("write temp", err);
  }
  if (fsync_retrying(fd) != 0) {
    int err = errno;
    discard_temp(fd, tmp);
    return failure("sync temp", err);
  }
  // After a successful fsync a close error is not expected; if one comes, the data are
  // not known to be on disk, so the write counts as failed.
  if (::close(fd) != 0 && errno != EINTR) {
    int err = errno;
    discard_temp(-1, tmp);
    return failure("write temp", err);
  }
  if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
    int err = errno;
    discard_temp(-1, tmp);
    return failure("rename", err);
  }
  sync_folder(parts.parent);
  return platform::utf8_lossy(raw);
}

void save_atomically(App& app, SaveRequest request, Reply reply) {
  if (request.bytes_base64.size() > kMaxBase64Length) return reply.reject("EXPORT_TOO_LARGE");
  auto content = base64_decode_strict(request.bytes_base64);
  if (!content) return reply.reject("EXPORT_ENCODING_INVALID");
  if (content->size() > kMaxContent) return reply.reject("EXPORT_TOO_LARGE");
  // The text is not needed any more; give its memory back before the panel waits.
  std::string().swap(request.bytes_base64);

  auto save =
      std::make_shared<PendingSave>(app.state().need<AtomicWriter>(), sanitize_file_name(request.suggested_name),
                                    std::move(*content), std::move(reply));
  if (auto posted = app.run_on_main([&app, save] { show_panel(app, save); }); !posted) {
    save->reply.reject("save task: " + posted.error());
  }
}

}  // namespace pexora::shell
