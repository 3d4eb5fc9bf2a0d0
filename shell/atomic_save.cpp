#include "shell/atomic_save.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>

#include "platform/guarded.hpp"
#include "platform/utf8.hpp"
#include "shell/base64.hpp"
#include "shell/path_parts.hpp"

namespace pexora::shell {

using platform::App;
using platform::Reply;

namespace {

constexpr std::size_t kMaxBase64Length = 89'478'488;  // the padded Base64 length of 64 MiB
constexpr std::size_t kMaxContent = 67'108'864;

// Window-state saves use it from other threads too.
std::atomic<std::uint64_t> g_write_counter{0};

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

// Shows the save panel on the main thread and blocks this (blocking-pool) thread until
// it answers. Throws std::future_error when the main thread drops the request.
PanelAnswer ask_for_path(App& app, const std::string& name) {
  platform::SavePanel panel;
  panel.proposed_name = name;
  if (auto dot = name.rfind('.'); dot != std::string::npos) {
    panel.filters.push_back({"Documents", {name.substr(dot + 1)}});
  }
  // Only the main-thread side holds the promise, so losing it breaks the channel.
  auto promise = std::make_shared<std::promise<PanelAnswer>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::future<PanelAnswer> future = promise->get_future();
  Status posted = app.run_on_main([&app, panel = std::move(panel), promise = std::move(promise), answered]() mutable {
    app.show_save_panel(std::move(panel), [promise, answered](PanelAnswer answer) {
      if (!answered->exchange(true)) promise->set_value(std::move(answer));
    });
  });
  if (!posted) throw std::runtime_error(posted.error());
  return future.get();
}

struct SaveTask {
  SaveTask(App& a, std::string n, std::string c, Reply r)
      : app(a), name(std::move(n)), content(std::move(c)), reply(std::move(r)) {}
  SaveTask(const SaveTask&) = delete;
  SaveTask& operator=(const SaveTask&) = delete;
  App& app;
  std::string name;
  std::string content;
  Reply reply;
  ~SaveTask() {
    // The run time dropped the task without running it to its end.
    if (!reply.answered()) reply.reject("save task: the task was cancelled");
  }
};

void run_save_task(SaveTask& task) {
  try {
    PanelAnswer answer = ask_for_path(task.app, task.name);
    if (!answer) return task.reply.reject("save path: " + answer.error());
    if (!answer.value()) return task.reply.resolve(cancelled_outcome());
    const std::string& path = *answer.value();
    if (path.empty() || path.front() != '/') return task.reply.reject("PATH_NOT_ALLOWED");
    auto written = write_atomically(path, std::move(task.content));
    if (!written) return task.reply.reject(written.error());
    task.reply.resolve(saved_outcome(std::move(written.value())));
  } catch (const std::exception& e) {
    task.reply.reject(std::string("save task: ") + e.what());
  } catch (...) {
    task.reply.reject("save task: the task ended abnormally");
  }
}

}  // namespace

std::string temporary_name(std::string_view name, long pid, std::uint64_t counter, std::size_t limit) {
  const std::string tail = "." + std::to_string(pid) + "-" + std::to_string(counter) + ".pexora-tmp";
  // The process id and counter keep the name unique, so the name part may be cut to
  // fit; the cut falls between whole characters.
  const std::size_t room = limit > tail.size() + 1 ? limit - tail.size() - 1 : 0;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + std::string(name.substr(0, keep)) + tail;
}

Result<std::string> write_atomically(const std::filesystem::path& target, std::string&& content) {
  const std::string& raw = target.native();
  PathParts parts = split_path(raw);

  std::error_code ec;
  std::filesystem::create_directories(parts.parent, ec);
  if (ec) return failure("mkdir", ec.value());
  if (!parts.name || !platform::is_valid_utf8(*parts.name)) return make_error("invalid path");

  const std::uint64_t counter = g_write_counter.fetch_add(1);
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

  auto task = std::make_shared<SaveTask>(app, sanitize_file_name(request.suggested_name), std::move(*content),
                                         std::move(reply));
  app.runtime().spawn_blocking(
      [task] { platform::run_answering(task->reply, "save task", [&] { run_save_task(*task); }); });
}

}  // namespace pexora::shell
