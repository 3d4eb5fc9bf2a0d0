/*
 * Unit tests for the GTK helpers, grouped by concern: shortcut and menu-label translation,
 * classifying a page's origin, building bridge scripts, and reading and writing bridge call
 * messages. The message tests also pin down the wire shapes: how a one-text call splits, what a
 * piece header may hold, the kind prefix on answers, and how a long answer is cut into scripts.
 * The start-environment test changes real process environment variables and runs a Unix socket in
 * a temporary folder. It saves and restores those variables, so the other tests see the
 * environment they started with.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/page_helpers.hpp"
#include "platform/gtk/start_environment.hpp"

namespace pexora::platform::gtk {
namespace {

TEST(GtkAccelerators, MapsModifiersAndKeys) {
  // Each pair is an input and its expected GTK accelerator: "Cmd" and "CmdOrCtrl" both become
  // <Control>, "Option" becomes <Alt>, and the plus key is written either "Plus" or as a second
  // "+".
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Q", "<Control>q"},
      {"Cmd+Shift+Z", "<Control><Shift>z"},
      {"Alt+F4", "<Alt>F4"},
      {"Option+Super+Left", "<Alt><Super>Left"},
      {"CmdOrCtrl+Plus", "<Control>plus"},
      {"Ctrl++", "<Control>plus"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"F11", "F11"},
      {"Shift+Enter", "<Shift>Return"},
      {"CmdOrCtrl+1", "<Control>1"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(accelerator_to_gtk(in), std::optional<std::string>(out)) << in;
}

// An empty text, a modifier with no key, an unknown modifier or key, and a function key past those
// accepted all give nullopt, never a partial accelerator.
TEST(GtkAccelerators, RefusesWhatItCannotMap) {
  for (const char* in : {"", "CmdOrCtrl+", "Hyper+Q", "CmdOrCtrl+Nonsense", "F99"})
    EXPECT_EQ(accelerator_to_gtk(in), std::nullopt) << in;
}

// Only the exact host localhost under the pexora scheme is Local. A host that merely begins with
// "localhost", or localhost over https, is Remote, and a Remote origin keeps the input URL
// unchanged.
TEST(GtkPageOrigin, OnlyTheShellsOwnOriginIsLocal) {
  EXPECT_EQ(origin_of_page("pexora://localhost/index.html").kind, OriginKind::Local);
  EXPECT_EQ(origin_of_page("pexora://localhost").kind, OriginKind::Local);
  EXPECT_EQ(origin_of_page("pexora://localhost?window=settings").kind, OriginKind::Local);
  for (const char* remote : {"pexora://localhost.evil.test/", "https://localhost/", "about:blank", ""}) {
    auto o = origin_of_page(remote);
    EXPECT_EQ(o.kind, OriginKind::Remote) << remote;
    EXPECT_EQ(o.url, remote);
  }
  // origin_text drops the path, query and fragment but keeps an explicit port; an address with no
  // host, such as about:blank, gives an empty text.
  EXPECT_EQ(origin_text("pexora://localhost/index.html?x#y"), "pexora://localhost");
  EXPECT_EQ(origin_text("https://a.test:8443"), "https://a.test:8443");
  EXPECT_EQ(origin_text("about:blank"), "");
}

TEST(GtkBridgeScripts, KeyAndPayloadAreQuotedAsJson) {
  // The key holds a double quote and "</script>"; only the quote is expected to be escaped inside
  // the JSON string literal.
  auto script = bridge_script("k\"ey</script>");
  EXPECT_NE(script.find(R"(var KEY = "k\"ey</script>";)"), std::string::npos);
  auto deliver = deliver_script("pexora://x\"", Json{{"a", "\u2028'"}});
  // The raw event name, with its unescaped quote, must not appear anywhere in the script.
  EXPECT_EQ(deliver.find("pexora://x\""), std::string::npos) << "the event name must be escaped";
  EXPECT_NE(deliver.find(R"(__deliver("pexora://x\"",{"a":)"), std::string::npos) << deliver;
  // Invalid UTF-8 in a payload is replaced, not thrown.
  EXPECT_NO_THROW(deliver_script("e", Json(std::string("\xff"))));
}

// The message road's one-text call: the name comes last and may hold line breaks.
TEST(GtkBridgeMessages, SplitsTheOneTextCall) {
  struct Case {
    std::string text;
    bool read;
    std::string key, body, name;
    bool bytes;
  };
  // As the cases show, a call is the key, a new line, a marker ('j' for JSON, 'b' for base64
  // bytes) with the body, a new line, then the name up to the end. The marker is dropped from the
  // body. A missing second new line or an unknown marker refuses the text. The NUL case gives an
  // explicit length of 10 so the byte stays in the text.
  const Case cases[] = {
      {"k\nj{\"a\":1}\napp:version", true, "k", "{\"a\":1}", "app:version", false},
      {"k\nbAQID\nname\nwith\nbreaks", true, "k", "AQID", "name\nwith\nbreaks", true},
      {std::string("k\nj{}\nn\0ul", 10), true, "k", "{}", std::string("n\0ul", 4), false},
      {"k\nj{}\n", true, "k", "{}", "", false},
      {"\nj\n", true, "", "", "", false},
      {"k\nx{}\nname", false, "", "", "", false},
      {"k\nj{}", false, "", "", "", false},
      {"k\n", false, "", "", "", false},
      {"not a call", false, "", "", "", false},
      {"", false, "", "", "", false},
  };
  for (const auto& c : cases) {
    const auto m = split_text_message(c.text);
    ASSERT_EQ(m.has_value(), c.read) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->key, c.key) << c.text;
    EXPECT_EQ(m->body, c.body) << c.text;
    EXPECT_EQ(m->name, c.name) << c.text;
    EXPECT_EQ(m->bytes, c.bytes) << c.text;
  }
}

// A piece says "<call> <index> <count>", numbers in decimal digits only.
TEST(GtkBridgeMessages, ReadsWhatAPieceSaysOfItself) {
  struct Case {
    std::string text;
    std::optional<CallPiece> piece;
  };
  // The count may be as large as the largest uint64 and no larger. Leading zeros are read ("012"
  // is 12), while a sign, a fourth field, trailing letters or an empty field refuse the piece.
  const Case cases[] = {
      {"7 0 3", CallPiece{"7", 0, 3}},
      {"x 012 18446744073709551615", CallPiece{"x", 12, ~std::uint64_t{0}}},
      {"7 0 18446744073709551616", std::nullopt},
      {"7 -1 3", std::nullopt},
      {"7 +1 3", std::nullopt},
      {"7 1 3 4", std::nullopt},
      {"7 1 3x", std::nullopt},
      {"7  3", std::nullopt},
      {" 0 3", std::nullopt},
      {"7 0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto piece = parse_piece(c.text);
    ASSERT_EQ(piece.has_value(), c.piece.has_value()) << c.text;
    if (!piece) continue;
    EXPECT_EQ(piece->transfer, c.piece->transfer) << c.text;
    EXPECT_EQ(piece->index, c.piece->index) << c.text;
    EXPECT_EQ(piece->count, c.piece->count) << c.text;
  }
}

TEST(GtkBridgeMessages, AnswersCarryTheirKindFirst) {
  // The invalid byte \xff comes out as U+FFFD (EF BF BD). Prefixes: 'r' for a value or JSON text,
  // 'e' for a rejection, 'b' plus base64 for bytes, so 01 02 03 00 becomes "AQIDAA==".
  ReplyValue value{ReplyValue::Kind::Value, Json{{"v", "\xff"}}, {}};
  EXPECT_EQ(message_answer(value), "r{\"v\":\"\xef\xbf\xbd\"}");
  ReplyValue text{ReplyValue::Kind::JsonText, nullptr, "[1,2]"};
  EXPECT_EQ(message_answer(text), "r[1,2]");
  ReplyValue rejection{ReplyValue::Kind::Rejection, Json("no"), {}};
  EXPECT_EQ(message_answer(rejection), "e\"no\"");
  ReplyValue bytes{ReplyValue::Kind::Bytes, nullptr, std::string("\x01\x02\x03\0", 4)};
  EXPECT_EQ(message_answer(bytes), "bAQIDAA==");
}

// Pieces of a long text end at character boundaries, whatever the piece size, and join
// back to the text; the last script settles the call.
TEST(GtkBridgeMessages, AnswerPiecesAreWholeCharactersThatJoinBack) {
  // The answer mixes 1-, 2-, 3- and 4-byte UTF-8 characters with escaped characters, so every
  // piece size from 1 to the full length cuts inside some character.
  const std::string answer = "r\"a\xe6\x96\x87\xf0\x9f\x98\x80\xc3\xa9z\\\"\"";
  for (std::size_t piece = 1; piece <= answer.size(); ++piece) {
    const auto scripts = answer_scripts(7, answer, piece);
    // There is at least one __part script, plus the closing __answered script.
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts.back(), "window.__pexoraBridge&&window.__pexoraBridge.__answered(7);");
    std::string joined;
    for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
      // The first part carries flag 1 and each later part carries 0.
      const std::string head =
          std::string("window.__pexoraBridge&&window.__pexoraBridge.__part(") + (i == 0 ? "1" : "0") + ",";
      ASSERT_EQ(scripts[i].rfind(head, 0), 0u) << scripts[i];
      // Cutting the head and the trailing ");" (two characters) leaves a JSON string literal
      // holding the piece.
      const auto text = Json::parse(scripts[i].substr(head.size(), scripts[i].size() - head.size() - 2));
      // Each piece must be valid UTF-8 by itself. At piece size 1 this means a 4-byte character
      // still comes out whole, so the piece size is not a strict upper bound.
      EXPECT_TRUE(g_utf8_validate(text.get_ref<const std::string&>().c_str(), -1, nullptr)) << piece;
      joined += text.get<std::string>();
    }
    EXPECT_EQ(joined, answer) << piece;
  }
}

// GTK reads "_" as the mnemonic marker, so a literal underscore is doubled.
TEST(GtkMenuLabels, UnderscoresStayLiteral) { EXPECT_EQ(escape_mnemonic("Save_As"), "Save__As"); }

// The start environment, each case with the variables it sets and what must come of them.
TEST(GtkStartEnvironment, StaleBusAndWaylandPathsAreFixedOrRefusedWithAWord) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/pexora-env-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; canonical resolves links so the built paths match what
  // the code under test compares against.
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path runtime = fs::canonical(tmpl);
  const fs::path elsewhere = runtime / "elsewhere";
  fs::create_directory(elsewhere);
  // A live bus: a socket that accepts.
  const fs::path bus = runtime / "bus";
  // A bound, listening socket accepts connections, which makes "live" reachable; nothing listens
  // at "gone".
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", bus.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Env given;
    bool starts;
    Env after;
    // "said" is a part of the expected stderr text.
    const char* said;  // nullptr: nothing
  };
  const std::string live = "unix:path=" + bus.string(), gone = "unix:path=" + (runtime / "gone").string();
  const std::string inside = (runtime / "wayland-9").string(), outside = (elsewhere / "wayland-9").string();
  const Case cases[] = {
      {"a live bus", {{"DBUS_SESSION_BUS_ADDRESS", live}}, true, {{"DBUS_SESSION_BUS_ADDRESS", live}}, nullptr},
      {"a bus that is gone",
       {{"DBUS_SESSION_BUS_ADDRESS", gone}},
       true,
       {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
       "cannot be reached"},
      {"a display by its name", {{"WAYLAND_DISPLAY", "wayland-9"}}, true, {{"WAYLAND_DISPLAY", "wayland-9"}}, nullptr},
      {"a path inside the runtime folder",
       {{"WAYLAND_DISPLAY", inside}},
       true,
       {{"WAYLAND_DISPLAY", "wayland-9"}},
       "is used by its name"},
      {"a path elsewhere, with X",
       {{"WAYLAND_DISPLAY", outside}, {"DISPLAY", ":5"}},
       true,
       {{"WAYLAND_DISPLAY", std::nullopt}, {"GDK_BACKEND", "x11"}},
       "using the X display"},
      {"a path elsewhere, no X",
       {{"WAYLAND_DISPLAY", outside}},
       false,
       {{"WAYLAND_DISPLAY", outside}},
       "outside XDG_RUNTIME_DIR"},
  };
  // All five variables are saved here and restored after the loop, because each case rewrites the
  // process environment.
  const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY", "GDK_BACKEND", "XDG_RUNTIME_DIR"};
  Env saved;
  for (const char* n : names) saved[n] = g_getenv(n) ? std::optional<std::string>(g_getenv(n)) : std::nullopt;
  auto set = [](const Env& env) {
    // A nullopt value means the variable is unset.
    for (const auto& [n, v] : env) v ? (void)g_setenv(n.c_str(), v->c_str(), TRUE) : g_unsetenv(n.c_str());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a clean environment with XDG_RUNTIME_DIR pointing at the temporary
    // folder, so no case leaks into the next.
    for (const char* n : names) g_unsetenv(n);
    g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    set(c.given);
    // stderr is captured so the warning can be matched; a case with nullptr requires nothing to be
    // printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(prepare_start_environment(), c.starts);
    const std::string said = testing::internal::GetCapturedStderr();
    // Only the variables listed in "after" are checked; for example, DISPLAY is left as the case
    // set it.
    for (const auto& [n, v] : c.after) {
      const char* now = g_getenv(n.c_str());
      EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, v) << n;
    }
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
  set(saved);
  ::close(listener);
  fs::remove_all(runtime);
}

TEST(GtkMenuLabels, AmpersandMarksTheMnemonic) {
  // "&" becomes "_", a literal "_" is doubled, "&&" gives one "&", a trailing "&" stays as it is,
  // and non-ASCII text passes through unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {{"&Undo", "_Undo"},
                                                                  {"Cu&t", "Cu_t"},
                                                                  {"Save_&As", "Save___As"},
                                                                  {"R&&D", "R&D"},
                                                                  {"Tom && &Jerry", "Tom & _Jerry"},
                                                                  {"trailing &", "trailing &"},
                                                                  {"文件", "文件"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(mnemonic_label(in), want) << in;
}

}  // namespace
}  // namespace pexora::platform::gtk
