#include "shell/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>
#include <limits>

#include "platform/small_file.hpp"
#include "platform/utf8.hpp"
#include "shell/atomic_save.hpp"
#include "shell/close_handshake.hpp"

namespace pexora::shell {

using platform::App;
using platform::Window;
using platform::WindowEvent;
using platform::WindowEventKind;

namespace {

constexpr std::uint32_t kMinWidth = 720, kMinHeight = 480, kMaxSide = 16384;
constexpr std::int64_t kMinOverlapX = 120, kTitleBand = 64, kMinOverlapY = 32;

bool in_bounds(std::uint32_t width, std::uint32_t height) {
  return width >= kMinWidth && width <= kMaxSide && height >= kMinHeight && height <= kMaxSide;
}

// Reads exactly one record, refusing what a lenient parse would let through: doubled
// members (a plain parse keeps the last), numbers with a fraction or exponent, and
// values of the wrong kind or range. Members of other names are skipped whole.
class StrictStateReader {
 public:
  using J = nlohmann::json;

  bool null() { return other(); }
  bool boolean(bool v) {
    int slot = take_slot();
    if (slot == kSkip) return true;
    if (slot != 4) return false;
    state_.maximized = v;
    return true;
  }
  bool number_integer(J::number_integer_t v) { return integer(v); }
  bool number_unsigned(J::number_unsigned_t v) {
    if (v > static_cast<J::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return other();
    return integer(static_cast<std::int64_t>(v));
  }
  bool number_float(J::number_float_t, const J::string_t&) { return other(); }
  bool string(J::string_t&) { return other(); }
  bool binary(J::binary_t&) { return other(); }

  bool start_object(std::size_t) { return start(Top::Object); }
  bool start_array(std::size_t) { return start(Top::Array); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  bool key(J::string_t& k) {
    if (depth_ != 1) return true;
    static constexpr std::string_view kNames[] = {"x", "y", "width", "height", "maximized"};
    pending_ = kSkip;
    for (int i = 0; i < 5; ++i)
      if (k == kNames[i]) pending_ = i;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool complete() const {
    for (bool s : seen_)
      if (!s) return false;
    return top_ == Top::Array ? index_ == 5 : top_ == Top::Object;
  }
  const SavedWindowState& state() const { return state_; }

 private:
  enum class Top { None, Object, Array };
  static constexpr int kSkip = -2, kRefuse = -1;

  // The field the next value at depth 1 fills, kSkip inside a skipped member, kRefuse
  // where no value may stand (top level, a sixth array element, a doubled member).
  int take_slot() {
    if (depth_ > 1) return kSkip;
    if (depth_ == 0) return kRefuse;
    int slot;
    if (top_ == Top::Array) {
      slot = index_ < 5 ? index_ : kRefuse;
      ++index_;
    } else {
      slot = pending_;
      pending_ = kRefuse;
    }
    if (slot >= 0) {
      if (seen_[slot]) return kRefuse;
      seen_[slot] = true;
    }
    return slot;
  }

  bool other() { return take_slot() == kSkip; }

  bool integer(std::int64_t v) {
    int slot = take_slot();
    if (slot == kSkip) return true;
    if (slot == 0 || slot == 1) {
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
      (slot == 0 ? state_.x : state_.y) = static_cast<std::int32_t>(v);
      return true;
    }
    if (slot == 2 || slot == 3) {
      if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
      (slot == 2 ? state_.width : state_.height) = static_cast<std::uint32_t>(v);
      return true;
    }
    return false;
  }

  bool start(Top kind) {
    if (depth_ == 0) {
      top_ = kind;
      depth_ = 1;
      return true;
    }
    if (take_slot() != kSkip) return false;  // a container where a field's value belongs
    ++depth_;
    return true;
  }

  bool end() {
    --depth_;
    return true;
  }

  Top top_ = Top::None;
  int depth_ = 0;
  int pending_ = kRefuse;
  int index_ = 0;
  bool seen_[5] = {};
  SavedWindowState state_;
};

// A record is about a hundred bytes; a larger file is no record of ours.
constexpr std::size_t kMaxStateBytes = 64 * 1024;

Result<std::string> read_state_file(const std::filesystem::path& path) {
  return platform::read_small_file(path, kMaxStateBytes);
}

bool missing(const Result<std::string>& read) { return !read && read.error_code() == ENOENT; }

bool on_some_monitor(const SavedWindowState& s, const std::vector<platform::Monitor>& monitors) {
  if (monitors.empty()) return true;
  const std::int64_t x = s.x, y = s.y, w = s.width;
  for (const auto& m : monitors) {
    const std::int64_t mx = m.position.x, my = m.position.y, mw = m.size.width, mh = m.size.height;
    const std::int64_t across = std::min(x + w, mx + mw) - std::max(x, mx);
    const std::int64_t title_band = std::min(y + kTitleBand, my + mh) - std::max(y, my);
    if (across >= kMinOverlapX && title_band >= kMinOverlapY) return true;
  }
  return false;
}

// Where the compositor keeps positions (Wayland) only the size can be checked: it must
// fit some monitor. The compositor tells no work area, so the whole screen counts.
bool fits_some_monitor(const SavedWindowState& s, const std::vector<platform::Monitor>& monitors) {
  if (monitors.empty()) return true;
  for (const auto& m : monitors)
    if (s.width <= m.size.width && s.height <= m.size.height) return true;
  return false;
}

// The position written where the display tells none, so that the file stays usable by a
// later X11 session: the frame's own, else the one last read, else centred on the primary
// monitor. The caller holds the tracker's lock.
platform::PhysicalPosition unplaced_position(App& app, const WindowStateTracker& tracker, platform::PhysicalSize size) {
  if (tracker.geometry) return {tracker.geometry->x, tracker.geometry->y};
  if (tracker.read_position) return *tracker.read_position;
  auto m = app.primary_monitor();
  if (!m) return {0, 0};
  auto centre = [](std::int64_t start, std::int64_t room, std::int64_t side) {
    const std::int64_t at = start + std::max<std::int64_t>(0, (room - side) / 2);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  return {centre(m->position.x, m->size.width, size.width), centre(m->position.y, m->size.height, size.height)};
}

bool query_true(const Result<bool>& r) { return r.ok() && r.value(); }

// A larger scale than the one a frame was saved at can hold the window at its minimum,
// above the saved size (GDK_SCALE=2 makes a minimum of 720 x 480 points 1440 x 960
// pixels). The user did not make that side: it keeps the saved value, so that the next
// run at the old scale gets the frame back.
void keep_sides_below_minimum(const Window& window, const SavedWindowState& saved, platform::PhysicalSize& size) {
  const auto least = window.min_inner_size();
  if (!least) return;
  if (size.width <= least->width && saved.width < size.width) size.width = saved.width;
  if (size.height <= least->height && saved.height < size.height) size.height = saved.height;
}

}  // namespace

Result<SavedWindowState> read_saved_window_state(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return make_error("window state is not UTF-8");
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("window state starts with a byte-order mark");
  // The JSON reader takes a NUL byte for the end of its input, which would let anything
  // after one through; JSON has no place for a raw NUL.
  if (text.find('\0') != std::string_view::npos) return make_error("window state holds a NUL byte");
  StrictStateReader reader;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader) || !reader.complete()) {
    return make_error("window state is malformed");
  }
  return reader.state();
}

std::string write_saved_window_state(const SavedWindowState& s) {
  return "{\n  \"x\": " + std::to_string(s.x) + ",\n  \"y\": " + std::to_string(s.y) +
         ",\n  \"width\": " + std::to_string(s.width) + ",\n  \"height\": " + std::to_string(s.height) +
         ",\n  \"maximized\": " + (s.maximized ? "true" : "false") + "\n}";
}

void save_window_state(WindowStateTracker& tracker) {
  if (!tracker.path) return;
  if (!tracker.dirty.exchange(false)) return;
  std::optional<SavedWindowState> copy;
  {
    std::lock_guard lock(tracker.mu);
    copy = tracker.geometry;
  }
  if (!copy) return;
  std::string bytes = write_saved_window_state(*copy);
  // The restore's own resize and move come back as events, and a frame may return to
  // where it was: a file that already holds these bytes is left untouched. What cannot
  // be read as a record (a FIFO, a link to a device, a huge file) is not ours to replace.
  auto current = read_state_file(*tracker.path);
  if (current && current.value() == bytes) return;
  if (!current && !missing(current)) {
    std::cerr << "pexora: window state " << *tracker.path << " left as it is: " << current.error() << std::endl;
    return;
  }
  // A failed write is dropped until the frame changes again.
  (void)tracker.writer.write(*tracker.path, std::move(bytes));
}

void restore_window_state(App& app, Window& window, WindowStateTracker& tracker) {
  if (!tracker.path) return;
  auto text = read_state_file(*tracker.path);
  if (!text) {
    if (!missing(text))
      std::cerr << "pexora: window state " << *tracker.path << " not read: " << text.error() << std::endl;
    return;
  }
  auto saved = read_saved_window_state(text.value());
  if (!saved) return;
  const SavedWindowState& s = saved.value();
  const bool placed = app.window_positions_known();
  if (!placed) {
    std::lock_guard lock(tracker.mu);
    tracker.read_position = platform::PhysicalPosition{s.x, s.y};
  }
  if (!in_bounds(s.width, s.height)) return;
  if (placed ? !on_some_monitor(s, app.monitors()) : !fits_some_monitor(s, app.monitors())) return;
  {
    std::lock_guard lock(tracker.mu);
    tracker.geometry = s;
  }
  // Each request is made whatever the one before answered; the compositor places the
  // window where positions are its own.
  (void)window.set_inner_size({s.width, s.height});
  if (placed) (void)window.set_outer_position({s.x, s.y});
  if (s.maximized) (void)window.maximize();
}

void track_main_window(App& app, WindowStateTracker& tracker) {
  auto window = app.window("main");
  if (!window) return;
  if (query_true(window->is_minimized())) return;
  if (query_true(window->is_fullscreen())) return;
  const bool maximized = query_true(window->is_maximized());

  std::lock_guard lock(tracker.mu);
  if (maximized && tracker.geometry) {
    // Keep the frame from before maximising, so leaving the state returns to it.
    if (!tracker.geometry->maximized) {
      tracker.geometry->maximized = true;
      tracker.dirty = true;
    }
    return;
  }
  const bool placed = app.window_positions_known();
  platform::PhysicalPosition at;
  if (placed) {
    auto position = window->outer_position();
    if (!position) return;
    at = *position;
  }
  auto size = window->inner_size();
  if (!size) return;
  if (tracker.geometry) keep_sides_below_minimum(*window, *tracker.geometry, *size);
  if (!in_bounds(size->width, size->height)) return;
  if (!placed) at = unplaced_position(app, tracker, *size);
  SavedWindowState now{at.x, at.y, size->width, size->height, maximized};
  if (tracker.geometry == now) return;
  tracker.geometry = now;
  tracker.dirty = true;
}

void on_main_window_event(App& app, WindowEvent& event) {
  switch (event.kind) {
    case WindowEventKind::Moved:
    case WindowEventKind::Resized:
      track_main_window(app, app.state().need<WindowStateTracker>());
      break;
    case WindowEventKind::CloseRequested:
      save_window_state(app.state().need<WindowStateTracker>());
      app.state().need<CloseHandshake>().on_main_window_close_request(event);
      break;
    case WindowEventKind::Focused:
      emit_lifecycle(app, "foreground", std::nullopt);
      break;
    case WindowEventKind::Unfocused:
      emit_lifecycle(app, "background", std::nullopt);
      break;
    default:
      break;
  }
}

}  // namespace pexora::shell
