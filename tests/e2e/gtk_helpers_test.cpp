#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(GtkMenuLabels, UnderscoresStayLiteral) { EXPECT_EQ(escape_mnemonic("Save_As"), "Save__As"); }

TEST(GtkMenuLabels, AmpersandMarksTheMnemonic) {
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
