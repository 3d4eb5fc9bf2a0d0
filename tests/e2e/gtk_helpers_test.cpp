#include <gtest/gtest.h>

#include "platform/gtk/page_helpers.hpp"

namespace pexora::platform::gtk {
namespace {

TEST(GtkAccelerators, MapsModifiersAndKeys) {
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

TEST(GtkAccelerators, RefusesWhatItCannotMap) {
  for (const char* in : {"", "CmdOrCtrl+", "Hyper+Q", "CmdOrCtrl+Nonsense", "F99"})
    EXPECT_EQ(accelerator_to_gtk(in), std::nullopt) << in;
}

TEST(GtkPageOrigin, OnlyTheShellsOwnOriginIsLocal) {
  EXPECT_EQ(origin_of_page("pexora://localhost/index.html").kind, OriginKind::Local);
  EXPECT_EQ(origin_of_page("pexora://localhost").kind, OriginKind::Local);
  EXPECT_EQ(origin_of_page("pexora://localhost?window=settings").kind, OriginKind::Local);
  for (const char* remote : {"pexora://localhost.evil.test/", "https://localhost/", "about:blank", ""}) {
    auto o = origin_of_page(remote);
    EXPECT_EQ(o.kind, OriginKind::Remote) << remote;
    EXPECT_EQ(o.url, remote);
  }
  EXPECT_EQ(origin_text("pexora://localhost/index.html?x#y"), "pexora://localhost");
  EXPECT_EQ(origin_text("https://a.test:8443"), "https://a.test:8443");
  EXPECT_EQ(origin_text("about:blank"), "");
}

TEST(GtkBridgeScripts, KeyAndPayloadAreQuotedAsJson) {
  auto script = bridge_script("k\"ey</script>");
  EXPECT_NE(script.find(R"(var KEY = "k\"ey</script>";)"), std::string::npos);
  auto deliver = deliver_script("pexora://x\"", Json{{"a", "\u2028'"}});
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

TEST(GtkBridgeMessages, AnswersCarryTheirKindFirst) {
  ReplyValue value{ReplyValue::Kind::Value, Json{{"v", "\xff"}}, {}};
  EXPECT_EQ(message_answer(value), "r{\"v\":\"\xef\xbf\xbd\"}");
  ReplyValue text{ReplyValue::Kind::JsonText, nullptr, "[1,2]"};
  EXPECT_EQ(message_answer(text), "r[1,2]");
  ReplyValue rejection{ReplyValue::Kind::Rejection, Json("no"), {}};
  EXPECT_EQ(message_answer(rejection), "e\"no\"");
  ReplyValue bytes{ReplyValue::Kind::Bytes, nullptr, std::string("\x01\x02\x03\0", 4)};
  EXPECT_EQ(message_answer(bytes), "bAQIDAA==");
}

TEST(GtkMenuLabels, UnderscoresStayLiteral) { EXPECT_EQ(escape_mnemonic("Save_As"), "Save__As"); }

}  // namespace
}  // namespace pexora::platform::gtk
