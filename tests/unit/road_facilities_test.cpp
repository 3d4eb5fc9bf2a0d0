/*
 * Drives the built-in operations of IpcRouter, named "window:", "menu:", "event:", "app:", "fs:"
 * and "dialog:", through a FakeApp holding "main" and "settings". The router's command callback
 * declines every call, so only operations answer. op sends one call and returns its Answer; ok
 * also expects it to resolve. Menus live behind numeric resource ids returned by menu:new and are
 * reached through them by later calls. Events go to listeners registered per page. The Files
 * fixture adds a temporary tree to show that fs: reads are allowed only inside paths picked in an
 * open panel or dropped on a window.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ipc_router.hpp"
#include "road_support.hpp"

namespace pexora::platform {
namespace {

namespace fs = std::filesystem;
using fake::FakeApp;
using road_test::Answer;
using road_test::make_call;

struct Facility : ::testing::Test {
  InlineRuntime runtime;
  FakeApp app{nullptr, &runtime};
  // Every origin is accepted and the command callback returns false for every name, so a name no
  // operation knows is reported as not found.
  IpcRouter router{"key", [](auto, auto, auto, const Origin&) -> Status { return {}; },
                   [](App&, CommandCall&) { return false; }, nullptr, AppInfo{"Product", "0.8.1"}};
  std::shared_ptr<fake::FakeWindow> main = app.add_window({.label = "main", .title = "Main"});
  std::shared_ptr<fake::FakeWindow> settings = app.add_window({.label = "settings", .title = "Settings"});

  Answer op(std::string name, std::string_view args = "{}", std::string window = "main") {
    Answer answer;
    router.handle(app, "key", make_call(std::move(name), args, answer, std::move(window)));
    return answer;
  }
  Json ok(const std::string& name, std::string_view args = "{}", std::string window = "main") {
    auto a = op(name, args, std::move(window));
    EXPECT_TRUE(a.resolved()) << name << " " << args << ": " << a.error();
    // When the call did not resolve, the failed expectation is recorded and null Json is returned.
    return a.resolved() ? a.value() : Json();
  }
};

TEST_F(Facility, WindowOperationsActOnTheCallerOrTheNamedWindow) {
  // Without a label an operation acts on the calling window, settings here; a label lets main read
  // that title back.
  ok("window:set_title", R"({"title":"Renamed"})", "settings");
  EXPECT_EQ(settings->s.title, "Renamed");
  EXPECT_EQ(ok("window:title", R"({"label":"settings"})"), "Renamed");
  ok("window:toggle_maximize");
  EXPECT_TRUE(main->s.maximized);
  // The internal toggle flips the same maximized state back.
  ok("window:internal_toggle_maximize");
  EXPECT_FALSE(main->s.maximized);
  ok("window:minimize");
  EXPECT_EQ(ok("window:is_minimized"), true);
  ok("window:set_theme", R"({"theme":"dark"})");
  EXPECT_EQ(ok("window:theme"), "dark");
  // A null theme clears it, and it then reads back as null.
  ok("window:set_theme", R"({"theme":null})");
  EXPECT_EQ(ok("window:theme"), nullptr);
  // The fake window reports 800 by 600 unless a test changes it.
  EXPECT_EQ(ok("window:inner_size"), (Json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(ok("window:get_all_windows"), (Json{"main", "settings"}));
  ok("window:set_background_color", R"({"color":"#102030"})");

  EXPECT_EQ(op("window:show", R"({"label":"ghost"})").error(), "window:show: window not found: ghost");
  EXPECT_EQ(op("window:set_title", "{}").error(), "window:set_title: missing required argument `title`");
  EXPECT_EQ(op("window:set_theme", R"({"theme":"blue"})").error(),
            "window:set_theme: argument `theme` must be \"light\", \"dark\" or null");
  // The fake window fails the methods listed here, and the error is prefixed with the operation's
  // name.
  main->failing = {"outer_position"};
  EXPECT_EQ(op("window:outer_position").error(), "window:outer_position: outer_position failed");
  // An unknown operation is reported without the "name:" prefix.
  EXPECT_EQ(op("window:no_such").error(), "operation window:no_such not found");
}

// Titles and item texts of any length are cut to a readable prefix that ends on a
// character boundary; an event name is refused rather than cut, so two stay two.
TEST_F(Facility, LongTextsAreCutAtACharacterBoundary) {
  std::string whole;
  // 100'000 characters of three bytes each, 300'000 bytes in all.
  for (int i = 0; i < 100000; ++i) whole += "\xe9\x95\xbf";  // three bytes a character
  ok("window:set_title", R"({"title":")" + whole + R"("})");
  // The rid is kept as JSON text so it can be spliced into later payloads.
  auto rid = ok("menu:new", R"({"kind":"MenuItem","options":{"text":")" + whole + R"("}})")["rid"].dump();
  const std::string title = ok("window:title").get<std::string>();
  const std::string text = ok("menu:text", R"({"rid":)" + rid + "}").get<std::string>();
  for (const std::string& cut : {title, text}) {
    EXPECT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << "a prefix";
    // A length divisible by 3 shows that no character was split.
    EXPECT_EQ(cut.size() % 3, 0u) << "whole characters";
  }
  ok("menu:set_text", R"({"rid":)" + rid + R"(,"text":")" + whole + R"("})");
  // Setting the same long text again gives the same cut.
  EXPECT_EQ(ok("menu:text", R"({"rid":)" + rid + "}"), text);
  // A 2000-character event name is refused, not cut, and no event is emitted.
  EXPECT_NE(op("event:emit", R"({"event":")" + std::string(2000, 'a') + R"("})").error().find("longer than"),
            std::string::npos);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Facility, MonitorsAnswerByPoint) {
  // left covers x from 0 to 1919 at scale 1.0; right starts at 1920 at scale 2.0.
  app.monitor_list = {{"left", {0, 0}, {1920, 1080}, 1.0}, {"right", {1920, 0}, {2560, 1440}, 2.0}};
  EXPECT_EQ(ok("window:monitor_from_point", R"({"x":2000,"y":10})")["name"], "right");
  // A point outside every monitor answers null.
  EXPECT_EQ(ok("window:monitor_from_point", R"({"x":-5,"y":10})"), nullptr);
  EXPECT_EQ(ok("window:current_monitor")["name"], "left");
  EXPECT_EQ(ok("window:primary_monitor")["scaleFactor"], 1.0);
  EXPECT_EQ(ok("window:available_monitors").size(), 2u);
}

TEST_F(Facility, MenusAreBuiltThroughHandlesAndInstalled) {
  auto menu = ok("menu:new", R"({"kind":"Menu","options":{"id":"bar"}})");
  auto item =
      ok("menu:new", R"({"kind":"MenuItem","options":{"id":"open","text":"Open","accelerator":"CmdOrCtrl+O"}})");
  auto check = ok("menu:new", R"({"kind":"Check","options":{"text":"Grid","checked":true}})");
  // An item can be named by a [rid, kind] pair.
  auto sub = ok("menu:new", R"({"kind":"Submenu","options":{"id":"file","text":"File","items":[[)" +
                                std::to_string(item["rid"].get<int>()) + R"(,"MenuItem"]]}})");
  // append takes an existing rid and an inline object that creates a predefined Copy item.
  ok("menu:append", R"({"rid":)" + std::to_string(menu["rid"].get<int>()) + R"(,"items":[)" +
                        std::to_string(sub["rid"].get<int>()) +
                        R"(,{"kind":"Predefined","options":{},"item":"Copy"}]})");
  // Inserting at position 0 puts Grid before Open.
  ok("menu:insert", R"({"rid":)" + std::to_string(sub["rid"].get<int>()) + R"(,"position":0,"items":[)" +
                        std::to_string(check["rid"].get<int>()) + "]}");
  ok("menu:set_as_app_menu", R"({"rid":)" + std::to_string(menu["rid"].get<int>()) + "}");
  ASSERT_TRUE(app.app_menu);
  EXPECT_EQ(app.app_menu->id, "bar");
  ASSERT_EQ(app.app_menu->items.size(), 2u);
  const auto& file = app.app_menu->items[0];
  EXPECT_EQ(file->kind, MenuItem::Kind::Submenu);
  ASSERT_EQ(file->children.size(), 2u);
  EXPECT_EQ(file->children[0]->text, "Grid");
  EXPECT_EQ(file->children[1]->accelerator, "CmdOrCtrl+O");
  EXPECT_EQ(app.app_menu->items[1]->action, StandardAction::Copy);

  const int renders = app.menu_renders;
  const std::string item_rid = std::to_string(item["rid"].get<int>());
  // Changes through the item's handle reach the installed menu and cause a new render.
  ok("menu:set_text", R"({"rid":)" + item_rid + R"(,"text":"Open…"})");
  ok("menu:set_enabled", R"({"rid":)" + item_rid + R"(,"enabled":false})");
  EXPECT_EQ(file->children[1]->text, "Open…");
  EXPECT_FALSE(file->children[1]->enabled);
  EXPECT_GT(app.menu_renders, renders);
  EXPECT_EQ(ok("menu:is_checked", R"({"rid":)" + std::to_string(check["rid"].get<int>()) + "}"), true);
  EXPECT_EQ(op("menu:is_checked", R"({"rid":)" + item_rid + "}").error(),
            "menu:is_checked: resource is not a check item");

  // menu:get searches nested submenus and answers with the found item's rid.
  auto found = ok("menu:get", R"({"rid":)" + std::to_string(menu["rid"].get<int>()) + R"(,"id":"open"})");
  EXPECT_EQ(found["rid"], item["rid"]);
  auto listed = ok("menu:items", R"({"rid":)" + std::to_string(sub["rid"].get<int>()) + "}");
  EXPECT_EQ(listed[0]["kind"], "Check");
  ok("menu:set_as_app_windows_menu", R"({"rid":)" + std::to_string(sub["rid"].get<int>()) + "}");
  EXPECT_EQ(file->role, SubmenuRole::Window);
  // remove_at answers with the removed item, Grid, and leaves one child.
  auto removed = ok("menu:remove_at", R"({"rid":)" + std::to_string(sub["rid"].get<int>()) + R"(,"position":0})");
  EXPECT_EQ(removed["id"], check["id"]);
  EXPECT_EQ(file->children.size(), 1u);

  // Closing the resource drops its rid, so later lookups of it fail with "not found".
  ok("resources:close", R"({"rid":)" + item_rid + "}");
  EXPECT_EQ(op("menu:text", R"({"rid":)" + item_rid + "}").error(), "menu:text: resource " + item_rid + " not found");
  EXPECT_EQ(op("menu:new", R"({"kind":"Gadget"})").error(), "menu:new: unknown menu kind `Gadget`");

  // The default menu, installed on the calling window main, has three top-level items.
  auto fallback = ok("menu:create_default");
  ok("menu:set_as_window_menu", R"({"rid":)" + std::to_string(fallback["rid"].get<int>()) + "}");
  ASSERT_TRUE(app.window_menus.count("main"));
  EXPECT_EQ(app.window_menus["main"]->items.size(), 3u);
}

TEST_F(Facility, AMenuCannotBePutIntoItselfOrBelowItself) {
  auto make = [&](const std::string& id) {
    return std::to_string(ok("menu:new", R"({"kind":"Submenu","options":{"id":")" + id + R"("}})")["rid"].get<int>());
  };
  const std::string top = make("top"), middle = make("middle"), bottom = make("bottom");
  ok("menu:append", R"({"rid":)" + top + R"(,"items":[)" + middle + "]}");
  ok("menu:append", R"({"rid":)" + middle + R"(,"items":[)" + bottom + "]}");

  struct Case {
    std::string operation, into, item;
  };
  const std::string with_self = R"({"kind":"Submenu","items":[)" + bottom + "]}";
  // Refused: bottom into itself by each operation; an ancestor into one of its descendants; bottom
  // inside an inline new submenu; and top named through the [rid, kind] pair and through the {rid}
  // object forms.
  const Case refused[] = {
      {"menu:append", bottom, bottom},
      {"menu:prepend", bottom, bottom},
      {"menu:insert", bottom, bottom},
      {"menu:append", bottom, top},
      {"menu:prepend", middle, top},
      {"menu:insert", bottom, middle},
      {"menu:append", bottom, with_self},
      {"menu:append", bottom, "[" + top + R"(,"Submenu"])"},
      {"menu:insert", middle, "{\"rid\":" + top + "}"},
  };
  for (const auto& c : refused) {
    // Every operation gets the same payload, including position 0.
    auto answer = op(c.operation, R"({"rid":)" + c.into + R"(,"position":0,"items":[)" + c.item + "]}");
    EXPECT_EQ(answer.error(), c.operation + ": a submenu cannot be put into itself or into a menu below it")
        << c.operation << " " << c.item << " into " << c.into;
  }
  // Nothing was added, and lookups still end.
  EXPECT_EQ(ok("menu:items", R"({"rid":)" + bottom + "}"), Json::array());
  EXPECT_EQ(ok("menu:get", R"({"rid":)" + bottom + R"(,"id":"absent"})"), nullptr);
  EXPECT_EQ(ok("menu:get", R"({"rid":)" + top + R"(,"id":"bottom"})")["rid"].dump(), bottom);

  // The same submenu in several places is fine.
  const std::string other = make("other");
  // A submenu twice in one parent, or in a second parent, forms no cycle and is accepted.
  ok("menu:append", R"({"rid":)" + other + R"(,"items":[)" + bottom + "," + bottom + "]}");
  ok("menu:append", R"({"rid":)" + top + R"(,"items":[)" + bottom + "]}");
}

TEST_F(Facility, LookupsVisitASharedSubmenuOnce) {
  // Each level holds the one below twice: 2^40 paths, 40 submenus.
  auto below = ok("menu:new", R"({"kind":"Submenu","options":{"id":"leaf"}})")["rid"].dump();
  for (int level = 0; level < 40; ++level) {
    below = ok("menu:new", R"({"kind":"Submenu","options":{"items":[)" + below + "," + below + "]}}")["rid"].dump();
  }
  // A missing id is answered with null, which means each shared submenu was visited once.
  EXPECT_EQ(ok("menu:get", R"({"rid":)" + below + R"(,"id":"absent"})"), nullptr);
  EXPECT_EQ(ok("menu:get", R"({"rid":)" + below + R"(,"id":"leaf"})")["id"], "leaf");
}

TEST(MenuModel, ADeepChainOfSubmenusIsReleasedWithoutRecursion) {
  auto top = std::make_shared<MenuItem>();
  MenuItem* end = top.get();
  // Deep enough that releasing it recursively would overflow an 8 MiB stack several times over,
  // whatever the build.
  for (int i = 0; i < 200'000; ++i) {
    auto next = std::make_shared<MenuItem>();
    next->kind = MenuItem::Kind::Submenu;
    end->children.push_back(next);
    end = next.get();
  }
  end->id = "deepest";
  // The search and the reachability check both reach the deepest item.
  EXPECT_EQ(find_menu_item(top->children, "deepest").get(), end);
  EXPECT_TRUE(menu_reaches(*top, end));
  // Dropping the last reference releases all 200'000 levels.
  top.reset();
}

TEST_F(Facility, EventsAreEmittedToAllOrOneTarget) {
  auto first = ok("event:listen", R"({"event":"pexora://updater"})");
  auto second = ok("event:listen", R"({"event":"pexora://updater"})");
  // Each listen returns its own id, so one can be removed alone.
  EXPECT_NE(first, second);
  ok("event:unlisten", R"({"event":"pexora://updater","eventId":)" + first.dump() + "}");
  // An emit from settings goes to every target, shown as an empty target.
  ok("event:emit", R"({"event":"pexora://prefs-updated","payload":{"theme":"dark"}})", "settings");
  ok("event:emit_to", R"({"target":{"kind":"WebviewWindow","label":"settings"},"event":"pexora://settings-action"})");
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].payload, (Json{{"theme", "dark"}}));
  EXPECT_EQ(events[1].target, "settings");
  // A call without a payload delivers null.
  EXPECT_EQ(events[1].payload, nullptr);
  // Quotes and parentheses make the event name invalid.
  EXPECT_NE(op("event:emit", R"({"event":"x');alert(1)//"})").error().find("invalid event name"), std::string::npos);
}

TEST_F(Facility, APayloadWithADoubledKeyIsRefused) {
  // Anywhere inside the payload, also past the size where the reader indexes its keys.
  std::string wide = R"({"k0":0)";
  for (int i = 1; i < 20; ++i) wide += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  wide += R"(,"k7":7})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":1,"a":2})", "a"},
      {R"({"outer":[1,{"b":{"c":1,"c":1}}]})", "c"},
      {wide, "k7"},
  };
  for (const auto& [payload, key] : cases) {
    for (const char* name : {"event:emit", "event:emit_to"}) {
      // Both operations get the same arguments, and each puts its own name before the refusal.
      auto a = op(name, R"({"target":"main","event":"x","payload":)" + payload + "}");
      EXPECT_EQ(a.error(), std::string(name) + ": the payload gives the key `" + key + "` more than once") << payload;
    }
  }
  EXPECT_TRUE(app.events().empty());
  // The same key in different objects is no duplicate.
  ok("event:emit", R"({"event":"x","payload":{"a":{"a":1},"b":[{"a":2},{"a":3}]}})");
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(Facility, EventsReachOnlyThePagesThatListen) {
  // With the router set, the fake delivers events only to pages whose listeners the router holds.
  app.router = &router;
  ok("event:listen", R"({"event":"both"})", "main");
  ok("event:listen", R"({"event":"both"})", "settings");
  auto only_main = ok("event:listen", R"({"event":"main-only"})", "main");
  // main now has two listeners for this event.
  ok("event:listen", R"({"event":"main-only"})", "main");  // a second listener: still one delivery

  // Clears earlier deliveries, runs the emit and lists each delivery as target:event.
  auto delivered = [&](auto emit) {
    app.clear_events();
    emit();
    std::vector<std::string> views;
    for (const auto& d : app.deliveries()) views.push_back(d.target + ":" + d.event);
    return views;
  };
  using Views = std::vector<std::string>;
  // A page with two listeners for an event still gets one delivery.
  EXPECT_EQ(delivered([&] { app.emit("both", nullptr); }), (Views{"main:both", "settings:both"}));
  EXPECT_EQ(delivered([&] { app.emit("main-only", nullptr); }), (Views{"main:main-only"}));
  EXPECT_EQ(delivered([&] { app.emit("nobody", nullptr); }), Views{});
  // settings does not listen to main-only, so a targeted emit reaches nobody.
  EXPECT_EQ(delivered([&] { app.emit_to("settings", "main-only", nullptr); }), Views{});
  EXPECT_EQ(delivered([&] { app.emit_to("settings", "both", nullptr); }), (Views{"settings:both"}));

  ok("event:unlisten", R"({"event":"main-only","eventId":)" + only_main.dump() + "}");
  // One of main's two listeners remains, so delivery goes on.
  EXPECT_EQ(delivered([&] { app.emit("main-only", nullptr); }), (Views{"main:main-only"}));

  // A reloaded or departed page keeps none of its listeners.
  router.page_gone(app, "main");
  EXPECT_EQ(delivered([&] { app.emit("both", nullptr); }), (Views{"settings:both"}));
  EXPECT_EQ(delivered([&] { app.emit("main-only", nullptr); }), Views{});
  app.router = nullptr;
}

TEST_F(Facility, AnUnheardEventWaitsForTheFirstPageThatListens) {
  app.router = &router;
  auto deliveries = [&] {
    std::vector<std::string> out;
    for (const auto& d : app.deliveries()) out.push_back(d.target + ":" + d.payload.dump());
    return out;
  };
  using Views = std::vector<std::string>;
  app.emit_when_heard("launch", Json{{"n", 1}});
  // A second unheard emit replaces the first, so only n:2 is kept.
  app.emit_when_heard("launch", Json{{"n", 2}});  // the last one waits
  app.emit("launch", Json{{"n", 0}});             // a plain event is not kept
  EXPECT_EQ(deliveries(), Views{});
  ok("event:listen", R"({"event":"other"})", "main");
  // A listener for another event does not release it.
  EXPECT_EQ(deliveries(), Views{});
  ok("event:listen", R"({"event":"launch"})", "settings");
  // The first page to listen, settings, gets the kept payload.
  EXPECT_EQ(deliveries(), (Views{R"(settings:{"n":2})"}));
  // A later listener does not get it a second time.
  ok("event:listen", R"({"event":"launch"})", "main");  // delivered once only
  EXPECT_EQ(deliveries(), (Views{R"(settings:{"n":2})"}));
  app.emit_when_heard("launch", Json{{"n", 3}});  // heard now: goes at once
  // Once the event has listeners, emit_when_heard delivers at once to each listening page,
  // settings then main.
  EXPECT_EQ(deliveries(), (Views{R"(settings:{"n":2})", R"(settings:{"n":3})", R"(main:{"n":3})"}));
  app.router = nullptr;
}

TEST_F(Facility, ApplicationInformation) {
  // Name and version come from the AppInfo given to the router.
  EXPECT_EQ(ok("app:name"), "Product");
  EXPECT_EQ(ok("app:version"), "0.8.1");
  EXPECT_EQ(ok("app:identifier"), "org.pexora.test");
  EXPECT_EQ(ok("app:supports_multiple_windows"), true);
}

struct Files : Facility {
  fs::path root;
  Files() {
    char tmpl[] = "/tmp/pexora-road-XXXXXX";
    // mkdtemp replaces the X's to create a fresh directory, removed by the destructor.
    root = mkdtemp(tmpl);
    fs::create_directories(root / "picked");
    fs::create_directories(root / "dropped" / "deep");
    write(root / "picked" / "doc.md", "# doc");
    // A second file beside the picked one, which picking doc.md must not open up.
    write(root / "picked" / "sibling.md", "secret");
    write(root / "dropped" / "deep" / "inner.txt", "inner");
    write(root / "outside.txt", "outside");
    // A link inside the dropped folder that points to a file outside it.
    fs::create_symlink(root / "outside.txt", root / "dropped" / "link.txt");
  }
  ~Files() override { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  Answer read(const fs::path& p) { return op("fs:read_file", Json{{"path", p.string()}}.dump()); }
  void pick(std::vector<std::string> paths, std::string_view options = R"({"options":{"title":"Import"}})") {
    // dialog:open stays unanswered until the fake panel answers.
    auto answer = op("dialog:open", options);
    ASSERT_EQ(app.open_panels.size(), 1u);
    EXPECT_FALSE(answer.answered());
    // The panel is moved out and the list cleared, so the next pick again finds exactly one panel.
    auto pending = std::move(app.open_panels.front());
    app.open_panels.clear();
    pending.answer(std::move(paths));
    ASSERT_TRUE(answer.resolved());
  }
};

TEST_F(Files, OnlyPathsInTheScopeCanBeRead) {
  // Before any pick even doc.md is refused, and the error echoes the path as given.
  EXPECT_EQ(read(root / "picked" / "doc.md").error(), "forbidden path: " + (root / "picked" / "doc.md").string());
  pick({(root / "picked" / "doc.md").string()});
  EXPECT_EQ(app.open_panels.size(), 0u);

  auto bytes = read(root / "picked" / "doc.md");
  ASSERT_TRUE(bytes.resolved()) << bytes.error();
  EXPECT_EQ((*bytes.slot)->kind, ReplyValue::Kind::Bytes);
  EXPECT_EQ(bytes.text(), "# doc");
  auto meta = ok("fs:stat", Json{{"path", (root / "picked" / "doc.md").string()}}.dump());
  // "# doc" is five bytes.
  EXPECT_EQ(meta["size"], 5);
  EXPECT_EQ(meta["isFile"], true);

  // Refused: the sibling, the sibling reached through "doc.md/..", a ".." that leaves the tree, an
  // absolute path outside it and a relative path.
  const fs::path refused[] = {
      root / "picked" / "sibling.md",
      root / "picked" / "doc.md" / ".." / "sibling.md",
      root / "picked" / ".." / "outside.txt",
      "/etc/passwd",
      "picked/doc.md",
  };
  for (const auto& p : refused) EXPECT_EQ(read(p).error(), "forbidden path: " + p.string()) << p;
}

TEST_F(Files, DroppedFoldersAdmitEverythingBelowButNotLinksOut) {
  // The folder is admitted; the missing path is skipped without failing the call.
  router.on_paths_dropped(app, {(root / "dropped").string(), (root / "missing").string()});
  EXPECT_EQ(read(root / "dropped" / "deep" / "inner.txt").text(), "inner");
  // A ".." that stays below the dropped folder is still accepted.
  EXPECT_EQ(read(root / "dropped" / "deep" / ".." / "deep" / "inner.txt").text(), "inner");
  // The link's target lies outside the folder, so it is refused.
  EXPECT_TRUE(read(root / "dropped" / "link.txt").rejected());
  EXPECT_TRUE(read(root / "dropped" / ".." / "outside.txt").rejected());
  // "droppedx" starts with the same text but is not below "dropped".
  EXPECT_TRUE(read(root / "droppedx" / "a").rejected());

  // A dropped file admits itself but not its neighbours.
  router.on_paths_dropped(app, {(root / "picked" / "doc.md").string()});
  EXPECT_TRUE(read(root / "picked" / "doc.md").resolved());
  EXPECT_TRUE(read(root / "picked" / "sibling.md").rejected());
}

TEST_F(Files, OpenPanelAnswersFollowItsOptions) {
  // With multiple set, an empty answer still resolves the call.
  pick({}, R"({"options":{"multiple":true}})");
  Answer multiple;
  // The call goes to the router directly so the pending panel can be inspected before it is
  // answered.
  router.handle(
      app, "key",
      make_call("dialog:open", R"({"options":{"multiple":true,"filters":[{"name":"Text","extensions":["md"]}]}})",
                multiple));
  ASSERT_EQ(app.open_panels.size(), 1u);
  EXPECT_TRUE(app.open_panels[0].panel.multiple);
  EXPECT_EQ(app.open_panels[0].panel.filters[0].extensions, std::vector<std::string>{"md"});
  // The panel's parent is the calling window.
  EXPECT_EQ(app.open_panels[0].panel.parent_label, "main");
  app.open_panels[0].answer(std::vector<std::string>{(root / "picked" / "doc.md").string()});
  EXPECT_EQ(multiple.value(), Json::array({(root / "picked" / "doc.md").string()}));
  // filters given as a string instead of a list of records is refused.
  EXPECT_EQ(op("dialog:open", R"({"options":{"filters":"md"}})").error(),
            "dialog:open: option `filters` must be a list of {name, extensions}");
}

}  // namespace
}  // namespace pexora::platform
