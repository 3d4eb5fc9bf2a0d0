#include "shell/open_files.hpp"

#include <sys/stat.h>

#include "platform/small_file.hpp"
#include "platform/utf8.hpp"
#include "shell/atomic_save.hpp"
#include "shell/base64.hpp"
#include "shell/close_handshake.hpp"
#include "shell/file_names.hpp"
#include "shell/path_parts.hpp"
#include "shell/url/percent_encoding.hpp"
#include "shell/url/url.hpp"

namespace pexora::shell {

using platform::App;

namespace {

constexpr std::size_t kMaxDocument = 67'108'864;
constexpr std::string_view kOpenFileEvent = "pexora://open-file";

// The accepted extensions are all ASCII. Under Unicode lower-casing the only non-ASCII
// character that becomes a plain ASCII letter is U+212A KELVIN SIGN (-> "k"); U+0130
// becomes "i" plus a combining dot and so never matches. An extension therefore matches
// exactly when it equals one of the list after folding A-Z and U+212A.
std::optional<std::string> fold_extension(std::string_view ext) {
  std::string out;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    auto c = static_cast<unsigned char>(ext[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (ext.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      return std::nullopt;  // lower-cases to something outside ASCII
    }
  }
  return out;
}

bool accepted_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".md" alone has no extension
  std::string_view ext = name.substr(dot + 1);
  if (!platform::is_valid_utf8(ext)) return false;
  auto folded = fold_extension(ext);
  if (!folded) return false;
  static constexpr std::string_view kAccepted[] = {"md", "mm", "txt", "json", "opml", "xmind", "pexora", "markdown"};
  for (auto a : kAccepted)
    if (*folded == a) return true;
  return false;
}

// A local path from a file URL with no host or "localhost" (the parser turns the latter
// into an empty host); nothing for any other URL.
std::optional<std::string> file_url_to_path(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const url::Url& u = parsed.value();
  if (u.scheme != "file" || u.has_opaque_path) return std::nullopt;
  if (u.host && !u.host->empty()) return std::nullopt;
  std::string path;
  for (const auto& segment : u.path) {
    path += '/';
    path += url::percent_decode(segment);
  }
  if (path.empty()) path.push_back('/');
  // A NUL byte would cut the path short at the system call.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string quoted_name(const PendingOpenFile& file) {
  return Json(file.file_name).dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr std::string_view kNameKey = "{\"fileName\":", kBytesKey = ",\"bytesBase64\":\"", kEnd = "\"}";

std::size_t json_size(const std::string& quoted, std::size_t byte_count) {
  return kNameKey.size() + quoted.size() + kBytesKey.size() + base64_encoded_size(byte_count) + kEnd.size();
}

void append_json(std::string& out, const std::string& quoted, std::string_view bytes) {
  out += kNameKey;
  out += quoted;
  out += kBytesKey;
  base64_encode_append(out, bytes);
  out += kEnd;
}

// The event's payload; the content is given up once its text is made.
Json to_json(PendingOpenFile&& file) {
  std::string text = base64_encode(file.bytes);
  std::string().swap(file.bytes);
  Json out = Json::object();
  out["fileName"] = std::move(file.file_name);
  out["bytesBase64"] = std::move(text);
  return out;
}

}  // namespace

std::optional<PendingOpenFile> read_open_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto name = split_path(path).name;
  if (!name || !accepted_extension(*name)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxDocument) return std::nullopt;
  auto bytes = platform::read_small_file(path, kMaxDocument);
  if (!bytes) return std::nullopt;
  PendingOpenFile file;
  file.file_name = sanitize_file_name(platform::is_valid_utf8(*name) ? std::string_view(*name) : "import.pexora");
  file.bytes = std::move(*bytes);
  return file;
}

void queue_open_file(PendingOpenFiles& queue, PendingOpenFile file) {
  std::lock_guard lock(queue.mu);
  if (queue.files.size() < PendingOpenFiles::kCapacity) queue.files.push_back(std::move(file));
}

std::string serialize_pending_open_file(const PendingOpenFile& file) {
  const std::string quoted = quoted_name(file);
  std::string out = reserved_text(json_size(quoted, file.bytes.size()));
  append_json(out, quoted, file.bytes);
  return out;
}

std::string take_pending_open_files(App& app) {
  PendingOpenFiles& queue = app.state().need<PendingOpenFiles>();
  // Ready first: a file that arrives from here on goes to the event, never to the queue.
  queue.ready.store(true);
  std::vector<PendingOpenFile> taken;
  {
    std::lock_guard lock(queue.mu);
    taken.swap(queue.files);
  }
  // Sized once, and each content is encoded straight into the answer and then let go.
  std::vector<std::string> quoted;
  std::size_t size = 2 + (taken.empty() ? 0 : taken.size() - 1);
  for (const auto& file : taken) {
    quoted.push_back(quoted_name(file));
    size += json_size(quoted.back(), file.bytes.size());
  }
  std::string out = reserved_text(size);
  out += '[';
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i) out += ',';
    append_json(out, quoted[i], taken[i].bytes);
    std::string().swap(taken[i].bytes);
  }
  out += ']';
  return out;
}

std::vector<PendingOpenFile> read_command_line_documents(const std::vector<std::string>& args) {
  std::vector<PendingOpenFile> out;
  for (std::size_t i = 1; i < args.size() && out.size() < PendingOpenFiles::kCapacity; ++i) {
    // Invalid UTF-8 cannot turn a leading "-" into anything else, so the byte test is the
    // same as testing the text with replacements.
    if (!args[i].empty() && args[i].front() == '-') continue;
    if (auto file = read_open_file(args[i])) out.push_back(std::move(*file));
  }
  return out;
}

void handle_opened_urls(App& app, const std::vector<std::string>& urls) {
  PendingOpenFiles& queue = app.state().need<PendingOpenFiles>();
  for (const auto& url : urls) {
    auto path = file_url_to_path(url);
    if (!path) continue;
    auto file = read_open_file(*path);
    if (!file) continue;
    app.state().need<CloseHandshake>().show_main_window();
    if (queue.ready.load()) {
      app.emit(kOpenFileEvent, to_json(std::move(*file)));
    } else {
      queue_open_file(queue, std::move(*file));
    }
  }
}

}  // namespace pexora::shell
