// Window queries and actions, on the window named by "label" or the caller's own.
#include <cstdio>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"
#include "platform/utf8.hpp"

namespace pexora::platform {

namespace {

// A window query's answer as JSON; its failure worded as the operation's.
template <class T, class F>
Result<Json> json_of(Operation& op, Result<T> r, F to_json) {
  // On failure, op.fail turns the query's error into this operation's failure. On success, the
  // value is moved into to_json and the result is wrapped as Json.
  if (!r) return op.fail(r.error());
  return Json(to_json(std::move(r.value())));
}

// This overload is for results that Json can be built from directly, such as a bool or a title. It
// passes the value through unchanged.
template <class T>
Result<Json> json_of(Operation& op, Result<T> r) {
  return json_of(op, std::move(r), [](T v) { return Json(std::move(v)); });
}

// Gives null when the window reports no theme, "dark" for Theme::Dark, and "light" for any other
// value.
Json theme_json(std::optional<Theme> theme) {
  if (!theme) return nullptr;
  return *theme == Theme::Dark ? "dark" : "light";
}

// Bounds are half-open. A 1920×1080 monitor at (0, 0) holds x from 0 to 1919, so x = 1920 belongs
// to a neighbour placed at (1920, 0). Sizes are widened to int64 so the sums are done signed.
bool contains(const Monitor& m, std::int64_t x, std::int64_t y) {
  return x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
         y < m.position.y + static_cast<std::int64_t>(m.size.height);
}

// Returns the first monitor, in app.monitors() order, whose bounds hold the point. When the point
// lies in no monitor, for example in a gap between screens, the result is null.
Json monitor_at(App& app, std::int64_t x, std::int64_t y) {
  for (const auto& m : app.monitors())
    if (contains(m, x, y)) return monitor_json(m);
  return nullptr;
}

// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a] as 0xRRGGBBAA; null clears.
Result<std::optional<std::uint32_t>> parse_color(Operation& op) {
  const Json* c = op.get("color");
  // A missing color argument yields an empty optional, not an error.
  if (!c) return std::optional<std::uint32_t>();
  // This one error is built before any check, and every rejecting branch below returns it.
  const Error bad = op.fail("argument `color` must be \"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)]");
  std::uint32_t rgba = 0;
  if (c->is_string()) {
    const auto& s = c->get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return bad;
    // Every character after '#' is checked to be hex, so stoul sees at most eight hex digits,
    // which fit in 32 bits.
    for (std::size_t i = 1; i < s.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return bad;
    rgba = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    // Six digits get an opaque alpha: "#ff8000" reads as 0xFF8000 and becomes 0xFF8000FF.
    if (s.size() == 7) rgba = (rgba << 8) | 0xFF;
    return std::optional(rgba);
  }
  if (!c->is_array() || (c->size() != 3 && c->size() != 4)) return bad;
  // The loop always runs four rounds, each shifting in one byte. A three-element array leaves the
  // last byte at 255, so [255, 128, 0] gives 0xFF8000FF.
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t part = 255;
    if (i < c->size()) {
      const auto& v = (*c)[i];
      // Only unsigned integers pass, and the reader stores non-negative integer literals as
      // unsigned. So -1, 1.5 and 256 are all rejected.
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return bad;
      part = v.get<std::uint32_t>();
    }
    rgba = (rgba << 8) | part;
  }
  return std::optional(rgba);
}

// An action on the operation's window that answers nothing.
template <class F>
OperationFn window_action(F act) {
  // Resolves the target window, runs the action through op.checked, and answers null. If either
  // step fails, the handler returns the error before any answer is sent.
  return [act](Operation& op) -> Status {
    auto w = op.window();
    if (!w) return error_of(w);
    if (auto st = op.checked(act(**w)); !st) return st;
    return op.answer(nullptr);
  };
}

Status toggle_maximize(Operation& op) {
  auto w = op.window();
  if (!w) return error_of(w);
  // The current state picks the call. If that state cannot be read, the toggle fails without
  // changing the window.
  auto maximized = (*w)->is_maximized();
  if (!maximized) return op.fail(maximized.error());
  if (auto st = op.checked(*maximized ? (*w)->unmaximize() : (*w)->maximize()); !st) return st;
  return op.answer(nullptr);
}

using Query = Result<Json> (*)(Operation&, Window&);

}  // namespace

// Registers every window operation in t, keyed by its name from ops.
void add_window_operations(OperationTable& t) {
  // Shared by both windows.
  t[ops::kWindowClose] = window_action([](Window& w) { return w.close(); });
  t[ops::kWindowSetFocus] = window_action([](Window& w) { return w.set_focus(); });
  t[ops::kWindowSetTheme] = [](Operation& op) -> Status {
    auto w = op.window();
    if (!w) return error_of(w);
    // When optional_text yields no text, theme stays empty and is handed to set_theme as it is.
    // Any other text, the empty string included, is rejected.
    auto name = op.optional_text("theme");
    if (!name) return error_of(name);
    std::optional<Theme> theme;
    if (*name == "dark")
      theme = Theme::Dark;
    else if (*name == "light")
      theme = Theme::Light;
    else if (*name)
      return op.fail("argument `theme` must be \"light\", \"dark\" or null");
    if (auto st = op.checked((*w)->set_theme(theme)); !st) return st;
    return op.answer(nullptr);
  };
  t[ops::kWindowSetTitle] = [](Operation& op) -> Status {
    auto w = op.window();
    if (!w) return error_of(w);
    auto title = op.text("title");
    if (!title) return error_of(title);
    // The title is cut to the byte length of utf8_prefix(title, kWindowTitleLimit) before it
    // reaches the window.
    title->resize(utf8_prefix(*title, kWindowTitleLimit).size());
    if (auto st = op.checked((*w)->set_title(*title)); !st) return st;
    return op.answer(nullptr);
  };

  // Queries.
  const std::pair<std::string_view, Query> queries[] = {
      {ops::kWindowScaleFactor, [](Operation& op, Window& w) { return json_of(op, w.scale_factor()); }},
      {ops::kWindowInnerPosition,
       [](Operation& op, Window& w) { return json_of(op, w.inner_position(), position_json); }},
      {ops::kWindowOuterPosition,
       [](Operation& op, Window& w) { return json_of(op, w.outer_position(), position_json); }},
      {ops::kWindowInnerSize, [](Operation& op, Window& w) { return json_of(op, w.inner_size(), size_json); }},
      {ops::kWindowOuterSize, [](Operation& op, Window& w) { return json_of(op, w.outer_size(), size_json); }},
      {ops::kWindowIsFullscreen, [](Operation& op, Window& w) { return json_of(op, w.is_fullscreen()); }},
      {ops::kWindowIsMinimized, [](Operation& op, Window& w) { return json_of(op, w.is_minimized()); }},
      {ops::kWindowIsMaximized, [](Operation& op, Window& w) { return json_of(op, w.is_maximized()); }},
      {ops::kWindowIsFocused, [](Operation& op, Window& w) { return json_of(op, w.is_focused()); }},
      {ops::kWindowIsVisible, [](Operation& op, Window& w) { return json_of(op, w.is_visible()); }},
      // The shell never changes these traits after creation, and its windows keep the
      // defaults: decorated, resizable, maximizable, minimizable, closable.
      {ops::kWindowIsDecorated, [](Operation&, Window&) { return Result<Json>(WindowConfig{}.decorations); }},
      {ops::kWindowIsResizable, [](Operation&, Window&) { return Result<Json>(WindowConfig{}.resizable); }},
      {ops::kWindowIsMaximizable, [](Operation&, Window&) { return Result<Json>(WindowConfig{}.maximizable); }},
      {ops::kWindowIsMinimizable, [](Operation&, Window&) { return Result<Json>(WindowConfig{}.minimizable); }},
      {ops::kWindowIsClosable, [](Operation&, Window&) { return Result<Json>(WindowConfig{}.closable); }},
      {ops::kWindowIsEnabled, [](Operation&, Window&) { return Result<Json>(true); }},
      {ops::kWindowIsAlwaysOnTop, [](Operation&, Window&) { return Result<Json>(false); }},
      {ops::kWindowTitle, [](Operation& op, Window& w) { return json_of(op, w.title()); }},
      {ops::kWindowTheme, [](Operation& op, Window& w) { return json_of(op, w.theme(), theme_json); }},
      {ops::kWindowCurrentMonitor,
       [](Operation& op, Window& w) -> Result<Json> {
         // The answer is the monitor holding the centre of the outer frame. For a frame at (1800,
         // 100) sized 400×300, the point tested is (2000, 250).
         auto pos = w.outer_position();
         if (!pos) {
           // Without positions (Wayland) the platform may still know the window's monitor.
           if (auto m = w.monitor()) return Json(monitor_json(*m));
           // With neither a position nor a known monitor, the position's error becomes the
           // failure.
           return op.fail(pos.error());
         }
         auto size = w.outer_size();
         if (!size) return op.fail(size.error());
         // Each half is taken before widening, so an odd pixel is dropped: a width of 401 adds
         // 200.
         return monitor_at(op.app, pos->x + static_cast<std::int64_t>(size->width / 2),
                           pos->y + static_cast<std::int64_t>(size->height / 2));
       }},
      // Mobile notions; a desktop window has neither.
      {ops::kWindowActivityName, [](Operation&, Window&) { return Result<Json>(nullptr); }},
      {ops::kWindowSceneIdentifier, [](Operation&, Window&) { return Result<Json>(nullptr); }},
  };
  // Each query becomes a handler that resolves the window, runs the query, and answers its JSON.
  // If the query fails, the handler returns its error unchanged.
  for (const auto& [name, query] : queries) {
    // query is copied in by name because a structured binding cannot be captured directly before
    // C++20.
    t[name] = [query = query](Operation& op) -> Status {
      auto w = op.window();
      if (!w) return error_of(w);
      auto answer = query(op, **w);
      if (!answer) return error_of(answer);
      return op.answer(std::move(*answer));
    };
  }
  // Needs no window. It answers every label in op.app.windows() order, or an empty array when
  // there are no windows.
  t[ops::kWindowGetAllWindows] = [](Operation& op) {
    Json labels = Json::array();
    for (const auto& w : op.app.windows()) labels.push_back(w->label());
    return op.answer(std::move(labels));
  };
  // Answers null when the app reports no primary monitor.
  t[ops::kWindowPrimaryMonitor] = [](Operation& op) {
    auto m = op.app.primary_monitor();
    return op.answer(m ? monitor_json(*m) : Json(nullptr));
  };
  t[ops::kWindowAvailableMonitors] = [](Operation& op) {
    Json list = Json::array();
    for (const auto& m : op.app.monitors()) list.push_back(monitor_json(m));
    return op.answer(std::move(list));
  };
  // Both coordinates are required integers. A point on no monitor answers null rather than an
  // error.
  t[ops::kWindowMonitorFromPoint] = [](Operation& op) -> Status {
    auto x = op.integer("x");
    if (!x) return error_of(x);
    auto y = op.integer("y");
    if (!y) return error_of(y);
    return op.answer(monitor_at(op.app, *x, *y));
  };
  // json_of turns a failed cursor read into this operation's failure.
  t[ops::kWindowCursorPosition] = [](Operation& op) -> Status {
    auto at = json_of(op, op.app.cursor_position(), position_json);
    if (!at) return error_of(at);
    return op.answer(std::move(*at));
  };

  // Actions.
  t[ops::kWindowMinimize] = window_action([](Window& w) { return w.minimize(); });
  t[ops::kWindowUnminimize] = window_action([](Window& w) { return w.unminimize(); });
  t[ops::kWindowShow] = window_action([](Window& w) { return w.show(); });
  // Both names share one handler, so they behave identically.
  t[ops::kWindowToggleMaximize] = toggle_maximize;
  t[ops::kWindowInternalToggleMaximize] = toggle_maximize;
  t[ops::kWindowStartDragging] = window_action([](Window& w) { return w.start_dragging(); });
  t[ops::kWindowSetBackgroundColor] = [](Operation& op) -> Status {
    auto w = op.window();
    if (!w) return error_of(w);
    // A malformed color fails here, before the window is touched. An absent color is passed on as
    // an empty optional.
    auto color = parse_color(op);
    if (!color) return error_of(color);
    if (auto st = op.checked((*w)->set_background_color(*color)); !st) return st;
    return op.answer(nullptr);
  };
}

}  // namespace pexora::platform
