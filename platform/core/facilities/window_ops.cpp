// Window queries and actions, on the window named by "label" or the caller's own.
#include <cstdio>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

namespace {

template <class T>
T value_of(Operation& op, Result<T> r) {
  if (!r) op.fail(r.error());
  return std::move(r.value());
}

void check(Operation& op, const Status& st) {
  if (!st) op.fail(st.error());
}

Json theme_json(std::optional<Theme> theme) {
  if (!theme) return nullptr;
  return *theme == Theme::Dark ? "dark" : "light";
}

bool contains(const Monitor& m, std::int64_t x, std::int64_t y) {
  return x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
         y < m.position.y + static_cast<std::int64_t>(m.size.height);
}

Json monitor_at(App& app, std::int64_t x, std::int64_t y) {
  for (const auto& m : app.monitors())
    if (contains(m, x, y)) return monitor_json(m);
  return nullptr;
}

// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a] as 0xRRGGBBAA; null clears.
std::optional<std::uint32_t> parse_color(Operation& op) {
  const Json* c = op.get("color");
  if (!c) return std::nullopt;
  auto bad = [&op]() { op.fail("argument `color` must be \"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)]"); };
  std::uint32_t rgba = 0;
  if (c->is_string()) {
    const auto& s = c->get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') bad();
    for (std::size_t i = 1; i < s.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) bad();
    rgba = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    if (s.size() == 7) rgba = (rgba << 8) | 0xFF;
    return rgba;
  }
  if (!c->is_array() || (c->size() != 3 && c->size() != 4)) bad();
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t part = 255;
    if (i < c->size()) {
      const auto& v = (*c)[i];
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) bad();
      part = v.get<std::uint32_t>();
    }
    rgba = (rgba << 8) | part;
  }
  return rgba;
}

void toggle_maximize(Operation& op) {
  auto w = op.window();
  bool maximized = value_of(op, w->is_maximized());
  check(op, maximized ? w->unmaximize() : w->maximize());
  op.call.reply.resolve(nullptr);
}

using Query = Json (*)(Operation&, Window&);

}  // namespace

void add_window_operations(OperationTable& t) {
  // Shared by both windows.
  t[ops::kWindowClose] = [](Operation& op) {
    check(op, op.window()->close());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowSetFocus] = [](Operation& op) {
    check(op, op.window()->set_focus());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowSetTheme] = [](Operation& op) {
    auto w = op.window();
    auto name = op.optional_text("theme");
    std::optional<Theme> theme;
    if (name == "dark")
      theme = Theme::Dark;
    else if (name == "light")
      theme = Theme::Light;
    else if (name)
      op.fail("argument `theme` must be \"light\", \"dark\" or null");
    check(op, w->set_theme(theme));
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowSetTitle] = [](Operation& op) {
    auto w = op.window();
    check(op, w->set_title(op.text("title")));
    op.call.reply.resolve(nullptr);
  };

  // Queries.
  const std::pair<std::string_view, Query> queries[] = {
      {ops::kWindowScaleFactor, [](Operation& op, Window& w) { return Json(value_of(op, w.scale_factor())); }},
      {ops::kWindowInnerPosition,
       [](Operation& op, Window& w) { return position_json(value_of(op, w.inner_position())); }},
      {ops::kWindowOuterPosition,
       [](Operation& op, Window& w) { return position_json(value_of(op, w.outer_position())); }},
      {ops::kWindowInnerSize, [](Operation& op, Window& w) { return size_json(value_of(op, w.inner_size())); }},
      {ops::kWindowOuterSize, [](Operation& op, Window& w) { return size_json(value_of(op, w.outer_size())); }},
      {ops::kWindowIsFullscreen, [](Operation& op, Window& w) { return Json(value_of(op, w.is_fullscreen())); }},
      {ops::kWindowIsMinimized, [](Operation& op, Window& w) { return Json(value_of(op, w.is_minimized())); }},
      {ops::kWindowIsMaximized, [](Operation& op, Window& w) { return Json(value_of(op, w.is_maximized())); }},
      {ops::kWindowIsFocused, [](Operation& op, Window& w) { return Json(value_of(op, w.is_focused())); }},
      {ops::kWindowIsVisible, [](Operation& op, Window& w) { return Json(value_of(op, w.is_visible())); }},
      // The shell never changes these traits after creation, and its windows keep the
      // defaults: decorated, resizable, maximizable, minimizable, closable.
      {ops::kWindowIsDecorated, [](Operation&, Window&) { return Json(WindowConfig{}.decorations); }},
      {ops::kWindowIsResizable, [](Operation&, Window&) { return Json(WindowConfig{}.resizable); }},
      {ops::kWindowIsMaximizable, [](Operation&, Window&) { return Json(WindowConfig{}.maximizable); }},
      {ops::kWindowIsMinimizable, [](Operation&, Window&) { return Json(WindowConfig{}.minimizable); }},
      {ops::kWindowIsClosable, [](Operation&, Window&) { return Json(WindowConfig{}.closable); }},
      {ops::kWindowIsEnabled, [](Operation&, Window&) { return Json(true); }},
      {ops::kWindowIsAlwaysOnTop, [](Operation&, Window&) { return Json(false); }},
      {ops::kWindowTitle, [](Operation& op, Window& w) { return Json(value_of(op, w.title())); }},
      {ops::kWindowTheme, [](Operation& op, Window& w) { return theme_json(value_of(op, w.theme())); }},
      {ops::kWindowCurrentMonitor,
       [](Operation& op, Window& w) {
         auto pos = value_of(op, w.outer_position());
         auto size = value_of(op, w.outer_size());
         return monitor_at(op.app, pos.x + static_cast<std::int64_t>(size.width / 2),
                           pos.y + static_cast<std::int64_t>(size.height / 2));
       }},
      // Mobile notions; a desktop window has neither.
      {ops::kWindowActivityName, [](Operation&, Window&) { return Json(nullptr); }},
      {ops::kWindowSceneIdentifier, [](Operation&, Window&) { return Json(nullptr); }},
  };
  for (const auto& [name, query] : queries) {
    t[name] = [query = query](Operation& op) {
      auto w = op.window();
      op.call.reply.resolve(query(op, *w));
    };
  }
  t[ops::kWindowGetAllWindows] = [](Operation& op) {
    Json labels = Json::array();
    for (const auto& w : op.app.windows()) labels.push_back(w->label());
    op.call.reply.resolve(std::move(labels));
  };
  t[ops::kWindowPrimaryMonitor] = [](Operation& op) {
    auto m = op.app.primary_monitor();
    op.call.reply.resolve(m ? monitor_json(*m) : Json(nullptr));
  };
  t[ops::kWindowAvailableMonitors] = [](Operation& op) {
    Json list = Json::array();
    for (const auto& m : op.app.monitors()) list.push_back(monitor_json(m));
    op.call.reply.resolve(std::move(list));
  };
  t[ops::kWindowMonitorFromPoint] = [](Operation& op) {
    op.call.reply.resolve(monitor_at(op.app, op.integer("x"), op.integer("y")));
  };
  t[ops::kWindowCursorPosition] = [](Operation& op) {
    op.call.reply.resolve(position_json(value_of(op, op.app.cursor_position())));
  };

  // Actions.
  t[ops::kWindowMinimize] = [](Operation& op) {
    check(op, op.window()->minimize());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowUnminimize] = [](Operation& op) {
    check(op, op.window()->unminimize());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowShow] = [](Operation& op) {
    check(op, op.window()->show());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowToggleMaximize] = toggle_maximize;
  t[ops::kWindowInternalToggleMaximize] = toggle_maximize;
  t[ops::kWindowStartDragging] = [](Operation& op) {
    check(op, op.window()->start_dragging());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kWindowSetBackgroundColor] = [](Operation& op) {
    auto w = op.window();
    check(op, w->set_background_color(parse_color(op)));
    op.call.reply.resolve(nullptr);
  };
}

}  // namespace pexora::platform
