/*
 * Checks file-name cleaning, temporary naming and AtomicWriter, which writes into a temporary
 * sibling and then renames it over the target; temp_files confirms that no temporary is left
 * behind. SaveCommand drives save_atomically against FakeApp. The fixture lends its writer to the
 * app state, and save pumps the fake until a save panel appears or the reply is ready. The test
 * then plays the user by calling the panel's answer. Content is checked for size and base64
 * validity before any panel is shown.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "files_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/atomic_save.hpp"
#include "shell/base64.hpp"
#include "shell/file_names.hpp"

namespace pexora::shell {
namespace {

using namespace files_test;
using platform::ReplyValue;
using platform::fake::FakeApp;

TEST(SanitizeFileName, NameByName) {
  // Names made only of dots, spaces or separators fall back to export.pexora. Only the part after
  // the last slash is kept, while a backslash becomes an underscore. Leading and trailing dots and
  // spaces are trimmed. A reserved device stem is prefixed with an underscore only when the text
  // before the first dot matches it exactly, ignoring case, so COM10, LPT0 and "CON " pass
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"", "export.pexora"},
      {"/", "export.pexora"},
      {".", "export.pexora"},
      {"..", "export.pexora"},
      {"a/..", "export.pexora"},
      {"...", "export.pexora"},
      {" . .  ", "export.pexora"},
      {" . report . ", "report"},
      {"a:b*c?.json", "a_b_c_.json"},
      {"folder/name.md", "name.md"},
      {"name/", "name"},
      {"left\\right", "left_right"},
      {"a\tb", "a_b"},
      {"a\u0085b", "a_b"},       // C1 control: one character, one underscore
      {"a\u00a0b", "a\u00a0b"},  // just past the C1 range
      {"x\x7f<>|\"", "x_____"},
      {"con", "_con"},
      {"Lpt1.txt", "_Lpt1.txt"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"aux", "_aux"},
      {"COM10.txt", "COM10.txt"},
      {"LPT0", "LPT0"},
      {"CON .txt", "CON .txt"},
      {"思维导图.pexora", "思维导图.pexora"},
      {".hidden", "hidden"},
      {"Q1/Q2 notes.md", "Q2 notes.md"},
      {"\tnotes.md\t", "_notes.md_"},  // only dots and spaces are trimmed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << "input: " << in;
}

TEST(WriteAtomically, CreatesFoldersReplacesAndLeavesNoTemp) {
  AtomicWriter writer;
  ScratchDir dir;
  // The folders a and b do not exist yet, so the write must create them.
  auto target = dir / "a/b/report.pdf";
  auto first = writer.write(target, "first version");
  ASSERT_TRUE(first.ok()) << first.error();
  // The success value is the written path as a string.
  EXPECT_EQ(first.value(), target.string());
  EXPECT_EQ(read_file(target), "first version");

  // A shorter and then an empty payload must replace the whole file and leave no tail of the
  // older, longer content.
  ASSERT_TRUE(writer.write(target, "2").ok());
  EXPECT_EQ(read_file(target), "2");
  ASSERT_TRUE(writer.write(target, "").ok());
  EXPECT_EQ(read_file(target), "");
  EXPECT_TRUE(temp_files(target.parent_path()).empty());
}

TEST(WriteAtomically, FailureTextsAndNothingLeftBehind) {
  AtomicWriter writer;
  ScratchDir dir;
  // A plain file placed where a folder is expected makes mkdir fail; the occupied directory makes
  // the final rename fail.
  write_file(dir / "plain", "x");
  fs::create_directories(dir / "occupied/inside");
  struct Case {
    fs::path target;
    std::string expected;
  };
  // Errors take the form "step: system message (os error N)", and a trailing ".." or an invalid
  // UTF-8 byte yields "invalid path".
  const Case cases[] = {
      {dir / "plain/sub/file.txt", "mkdir: Not a directory (os error 20)"},
      {dir / "sub/..", "invalid path"},
      {dir / "bad\xff.txt", "invalid path"},
      {dir / "occupied", "rename: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto r = writer.write(c.target, "content");
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error(), c.expected) << c.target;
  }
  EXPECT_TRUE(temp_files(dir.path()).empty());
  // A failed rename leaves the existing directory and its contents in place.
  EXPECT_TRUE(fs::is_directory(dir / "occupied/inside"));
}

TEST(WriteAtomically, EveryNameTheFileSystemTakesSaves) {
  AtomicWriter writer;
  ScratchDir dir;
  std::string chinese;
  // Each character is 3 bytes in UTF-8, so 85 of them make 255 bytes, the usual name limit.
  for (int i = 0; i < 85; ++i) chinese += "导";  // 255 bytes
  const std::string names[] = {
      std::string(255, 'n'), chinese, "a" + chinese.substr(0, 252) + "b",  // the cut lands inside a character
      std::string(234, 'm'),  // just fits with the temporary name's additions
  };
  for (const auto& name : names) {
    auto target = dir / name;
    auto r = writer.write(target, "saved " + name);
    ASSERT_TRUE(r.ok()) << name.size() << ": " << r.error();
    EXPECT_EQ(read_file(target), "saved " + name);
  }
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(TemporaryName, ShortensTheNamePartToFitOnACharacterBoundary) {
  std::string chinese;
  for (int i = 0; i < 85; ++i) chinese += "导";
  struct Case {
    std::string name;
    long pid;
    std::uint64_t counter;
    std::size_t limit;
    std::string expected;
  };
  // The format is "." + name + "." + pid + "-" + counter + ".pexora-tmp". In the second case that
  // is 1+214+1+7+1+20+11 = 255 bytes. With pid 12 and counter 0 the fixed parts take 17 bytes,
  // which leaves 238 for the name: 79 whole characters use 237, while "xy" plus 78 characters uses
  // 236.
  const Case cases[] = {
      {"report.pdf", 731, 2, 255, ".report.pdf.731-2.pexora-tmp"},
      {std::string(255, 'n'), 4194304, 18446744073709551615u, 255,
       "." + std::string(214, 'n') + ".4194304-18446744073709551615.pexora-tmp"},
      {chinese, 12, 0, 255, "." + chinese.substr(0, 237) + ".12-0.pexora-tmp"},           // 79 whole characters
      {"xy" + chinese, 12, 0, 255, ".xy" + chinese.substr(0, 234) + ".12-0.pexora-tmp"},  // 238 would split one
      {"abc", 1, 0, 5, "..1-0.pexora-tmp"},  // no room at all: the name part goes, the rest stays unique
  };
  for (const auto& c : cases) {
    auto tmp = temporary_name(c.name, c.pid, c.counter, c.limit);
    EXPECT_EQ(tmp, c.expected) << c.name.size();
  }
}

// Runs in a child: a file-size limit makes the write fail part way, like a full volume.
[[noreturn]] void write_under_size_limit(const fs::path& target) {
  // With SIGXFSZ ignored, going past the size limit makes the write fail with error 27 instead of
  // killing the child.
  signal(SIGXFSZ, SIG_IGN);
  // A 4096-byte limit against a 1 MiB payload guarantees the failure happens part way through.
  rlimit lim{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &lim);
  AtomicWriter writer;
  auto r = writer.write(target, std::string(1 << 20, 'n'));
  // The outcome goes to stderr so that EXPECT_EXIT can match it against the regex.
  fprintf(stderr, "%s", r.ok() ? "ok" : r.error().c_str());
  // _exit leaves the death-test child without running the test framework's teardown.
  _exit(0);
}

TEST(WriteAtomically, FailedWriteKeepsTheOldFileAndRemovesTheTemp) {
  ScratchDir dir;
  auto target = dir / "doc.md";
  write_file(target, "old content");
  EXPECT_EXIT(write_under_size_limit(target), ::testing::ExitedWithCode(0),
              "^write temp: File too large \\(os error 27\\)$");
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(WriteAtomically, ConcurrentWritesLeaveOneWholeVersion) {
  AtomicWriter writer;
  ScratchDir dir;
  auto target = dir / "same.bin";
  // The two sizes differ, so a truncated or interleaved result could never equal either one.
  const std::string a(300'000, 'a'), b(200'000, 'b');
  std::thread t1([&] {
    // A failing ASSERT here returns only from the thread's lambda.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer.write(target, std::string(a)).ok());
  });
  std::thread t2([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer.write(target, std::string(b)).ok());
  });
  t1.join();
  t2.join();
  auto content = read_file(target);
  EXPECT_TRUE(content == a || content == b);
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

// save_atomically against the fake platform: the test plays the user at the panel.
class SaveCommand : public ::testing::Test {
 protected:
  ReplyValue save(const std::string& name, std::string base64, const std::function<void(platform::SaveAnswer&)>& user) {
    CapturedReply captured;
    save_atomically(app, SaveRequest{name, std::move(base64)}, captured.reply);
    // The 120-second deadline bounds the loop if neither a panel nor a reply ever comes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each pass waits 2 ms for the reply before pumping, so the loop ends as soon as the reply is
    // ready or a panel has been recorded.
    while (app.save_panels.empty() && !captured.ready(std::chrono::milliseconds(2)) &&
           std::chrono::steady_clock::now() < deadline) {
      app.pump();
    }
    {
      if (!app.save_panels.empty()) {
        // The panel is kept for inspection, and the list is cleared so the next save sees only its
        // own panel.
        panel = app.save_panels.front().panel;
        auto answer = app.save_panels.front().answer;
        app.save_panels.clear();
        user(answer);
      }
    }
    return captured.get();
  }
  static std::function<void(platform::SaveAnswer&)> choose(const fs::path& p) {
    return [p](platform::SaveAnswer& a) { a(std::optional<std::string>(p.string())); };
  }

  // Lending the writer lets save_atomically find it in the app state.
  SaveCommand() { (void)app.state().lend(writer); }

  FakeApp app;
  AtomicWriter writer;
  ScratchDir dir;
  std::optional<platform::SavePanel> panel;
};

TEST_F(SaveCommand, SavesWhereChosenAndAnswersTheLocation) {
  auto target = dir / "out/map.pexora";
  auto r = save("map.pexora", base64_encode("mind map"), choose(target));
  ASSERT_EQ(r.kind, ReplyValue::Kind::Value) << r.value.dump();
  // A successful save replies with kind "saved" and the chosen location.
  EXPECT_EQ(r.value.dump(), R"({"kind":"saved","location":")" + target.string() + R"("})");
  EXPECT_EQ(read_file(target), "mind map");

  // An empty base64 string decodes to nothing and still creates a zero-byte file.
  auto empty = save("empty.txt", "", choose(dir / "empty.txt"));
  EXPECT_EQ(empty.value["kind"], "saved");
  EXPECT_TRUE(fs::exists(dir / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
}

TEST_F(SaveCommand, PanelGetsTheCleanedNameAndOneFilter) {
  // The columns are the suggested name, the name proposed in the panel and the filter's
  // extensions. Only the last extension becomes a filter ("gz" for archive.tar.gz), and a name
  // without an extension gets no filter.
  const std::tuple<std::string, std::string, std::vector<std::string>> cases[] = {
      {"archive.tar.gz", "archive.tar.gz", {"gz"}},
      {"notes", "notes", {}},
      {".hidden", "hidden", {}},
      {"Q1/Q2 notes.md", "Q2 notes.md", {"md"}},
  };
  for (const auto& [suggested, proposed, extensions] : cases) {
    auto r = save(suggested, "", [](platform::SaveAnswer& a) { a(std::optional<std::string>()); });
    EXPECT_EQ(r.value.dump(), R"({"kind":"cancelled"})");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->proposed_name, proposed);
    EXPECT_FALSE(panel->parent_label);
    if (extensions.empty()) {
      EXPECT_TRUE(panel->filters.empty()) << suggested;
    } else {
      ASSERT_EQ(panel->filters.size(), 1u);
      EXPECT_EQ(panel->filters[0].name, "Documents");
      EXPECT_EQ(panel->filters[0].extensions, extensions);
    }
  }
  // Every case was cancelled, so nothing was written.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(SaveCommand, RejectionsAfterThePanel) {
  // An empty or relative chosen path is refused only after the panel, with PATH_NOT_ALLOWED.
  auto r = save("a.md", "", choose(""));
  EXPECT_EQ(r.value, "PATH_NOT_ALLOWED");
  r = save("a.md", "", choose("relative/a.md"));
  EXPECT_EQ(r.value, "PATH_NOT_ALLOWED");
  // An error answer from the panel is passed on with the prefix "save path: ".
  r = save("a.md", "", [](platform::SaveAnswer& a) { a(make_error("not a file URL")); });
  EXPECT_EQ(r.value, "save path: not a file URL");
  EXPECT_EQ(r.kind, ReplyValue::Kind::Rejection);
}

TEST_F(SaveCommand, LostPanelOrEventLoopEndsTheTask) {
  // The main thread drops the panel without answering: the channel breaks.
  auto r = save("a.md", "", [](platform::SaveAnswer&) {});
  ASSERT_EQ(r.kind, ReplyValue::Kind::Rejection);
  EXPECT_TRUE(r.value.get<std::string>().starts_with("save task: ")) << r.value;

  // With fail_run_on_main set, the panel cannot be handed to the main thread, so no file is
  // written.
  app.fail_run_on_main = true;
  r = save("a.md", "", choose(dir / "a.md"));
  EXPECT_EQ(r.value, "save task: event loop is gone");
  EXPECT_FALSE(fs::exists(dir / "a.md"));
}

TEST_F(SaveCommand, ContentChecksBeforeThePanel) {
  // This limit covers 64 MiB: 67,108,864 bytes need 89,478,488 base64 characters once rounded up
  // to whole 4-character groups. With "AA==" those decode to 67,108,866 − 2 = 67,108,864 bytes,
  // while "AAA=" or "AAAA" give one or two bytes more.
  constexpr std::size_t kLimit = 89'478'488;
  auto text = [&](std::size_t n, std::string_view tail) {
    return std::string(n - tail.size(), 'A') + std::string(tail);
  };
  struct Case {
    std::string base64;
    std::string expected;  // rejection; empty: reaches the panel
  };
  const Case cases[] = {
      {text(kLimit + 1, "*"), "EXPORT_TOO_LARGE"},  // refused before decoding
      {text(kLimit, "AA=="), ""},                   // exactly 64 MiB
      {text(kLimit, "AAA="), "EXPORT_TOO_LARGE"},
      {text(kLimit, "AAAA"), "EXPORT_TOO_LARGE"},
      {"Zm9v\nYmFy", "EXPORT_ENCODING_INVALID"},
      {"Zg", "EXPORT_ENCODING_INVALID"},
      {"Zh==", "EXPORT_ENCODING_INVALID"},
  };
  for (const auto& c : cases) {
    bool asked = false;
    auto r = save("big.bin", c.base64, [&](platform::SaveAnswer& a) {
      asked = true;
      a(std::optional<std::string>());
    });
    // An empty expectation means the content passed its checks, so the panel must have opened and
    // the cancel must come back.
    if (c.expected.empty()) {
      EXPECT_TRUE(asked);
      EXPECT_EQ(r.value.dump(), R"({"kind":"cancelled"})");
    } else {
      EXPECT_FALSE(asked);
      EXPECT_EQ(r.kind, ReplyValue::Kind::Rejection);
      EXPECT_EQ(r.value, c.expected);
    }
  }
}

}  // namespace
}  // namespace pexora::shell
