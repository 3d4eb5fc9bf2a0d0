/*
 * Checks how documents handed to the app from outside become pending-open records. read_open_file
 * accepts or refuses one path, read_command_line_documents filters an argument list, and
 * handle_opened_urls filters file URLs. Accepted files become PendingOpenFile values, which
 * queue_open_file keeps in a PendingOpenFiles object registered in the app state.
 * take_pending_open_files drains that queue as one JSON array and marks it ready; after that,
 * newly opened files go out as events instead of being queued. Each file is written into a scratch
 * directory owned by the fixture.
 */
#include "shell/open_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/base64.hpp"
#include "shell/close_handshake.hpp"

namespace pexora::shell {
namespace {

using namespace files_test;
using platform::fake::FakeApp;

class OpenFilesTest : public ::testing::Test {
 protected:
  // Writes the file and returns its full path as a string, the form every reader under test takes.
  std::string make(const std::string& name, const std::string& content = "doc") {
    write_file(dir / name, content);
    return (dir / name).string();
  }
  // Reduces records to their names so a whole list compares in one assertion.
  std::vector<std::string> names(const std::vector<PendingOpenFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.file_name);
    return out;
  }
  ScratchDir dir;
};

TEST_F(OpenFilesTest, AcceptedExtensionsAndCleanedNames) {
  struct Case {
    std::string name;
    std::optional<std::string> file_name;  // nothing: refused
  };
  // Only the last extension counts, compared lower-cased, so "a.md.bak" is refused. A name that is
  // only an extension, has no extension or has an empty one is refused. Characters such as ':' and
  // '?' become '_'. The split literal after "a.m\xff" keeps the 'd' out of the hex escape, which
  // would otherwise swallow it.
  const Case cases[] = {
      {"map.md", "map.md"},
      {"NOTES.MD", "NOTES.MD"},  // compared lower-cased, kept as written
      {"a.mm", "a.mm"},
      {"a.txt", "a.txt"},
      {"a.Json", "a.Json"},
      {"a.opml", "a.opml"},
      {"a.xmind", "a.xmind"},
      {"a.pexora", "a.pexora"},
      {"a.markdown", "a.markdown"},
      {"Plan.MAR\u212ADOWN", "Plan.MAR\u212ADOWN"},  // KELVIN SIGN lower-cases to "k"
      {"a:b?.md", "a_b_.md"},
      {"\xff\xfe.md", "import.pexora"},  // name not UTF-8
      {"a.md.bak", std::nullopt},
      {".md", std::nullopt},
      {"README", std::nullopt},
      {"a.", std::nullopt},
      {"a.docx", std::nullopt},
      {"a.m\xff"
       "d",
       std::nullopt},
      {"a.\u0130d", std::nullopt},  // lower-cases to "i" plus a combining dot
  };
  for (const auto& c : cases) {
    // Each file gets content tied to its name, so the bytes check proves the record carries that
    // file's own contents.
    auto file = read_open_file(make(c.name, "content of " + c.name));
    ASSERT_EQ(file.has_value(), c.file_name.has_value()) << c.name;
    if (!file) continue;
    EXPECT_EQ(file->file_name, *c.file_name);
    EXPECT_EQ(file->bytes, "content of " + c.name);
  }
}

// A link to a regular file is accepted under the link's own name, not the target's. A directory, a
// link to one, a dangling link, a missing path, a named pipe and the empty path are each refused.
TEST_F(OpenFilesTest, OnlyRegularFilesAfterLinks) {
  make("target.md");
  fs::create_directory(dir / "folder.md");
  fs::create_symlink(dir / "target.md", dir / "link.md");
  fs::create_symlink(dir / "folder.md", dir / "dirlink.md");
  fs::create_symlink(dir / "gone.md", dir / "dangling.md");
  ASSERT_EQ(mkfifo((dir / "pipe.md").c_str(), 0600), 0);

  auto linked = read_open_file((dir / "link.md").string());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->file_name, "link.md");
  for (const char* refused : {"folder.md", "dirlink.md", "dangling.md", "missing.md", "pipe.md"})
    EXPECT_FALSE(read_open_file((dir / refused).string())) << refused;
  EXPECT_FALSE(read_open_file(""));
}

TEST_F(OpenFilesTest, SizeLimitIsExactly64MiB) {
  // 67'108'864 bytes is 64 MiB: a file of exactly that size is read and one byte more is refused.
  constexpr off_t kLimit = 67'108'864;
  for (off_t size : {kLimit, kLimit + 1}) {
    auto path = dir / ("sparse" + std::to_string(size) + ".txt");
    // Truncating to the size makes a sparse file of zero bytes, so the case costs no real disk
    // space.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
    auto file = read_open_file(path.string());
    EXPECT_EQ(file.has_value(), size == kLimit) << size;
    if (file) {
      EXPECT_EQ(file->bytes.size(), 67'108'864u);
      // The record as the page reads it, compared by its frame: parsing 90 MB of JSON here would
      // cost the sanitized build half a minute.
      const std::string record = serialize_pending_open_file(*file);
      const std::string head = R"({"fileName":")" + path.filename().string() + R"(","bytesBase64":")";
      // Base64 turns 67'108'864 bytes into 22'369'622 groups of four characters, 89'478'488 in
      // all. The size leaves a remainder of 1 mod 3, so the last group is padded. The extra 2 is
      // the closing quote and brace.
      ASSERT_EQ(record.size(), head.size() + 89'478'488u + 2);
      EXPECT_EQ(record.substr(0, head.size()), head);
      // Zero bytes encode as 'A', so the encoded body opens with a run of them.
      EXPECT_EQ(record.substr(head.size(), 8), "AAAAAAAA");
      EXPECT_EQ(record.substr(record.size() - 2), R"("})");
    }
  }
}

TEST_F(OpenFilesTest, CommandLine) {
  // The first argument is treated as the program and skipped, even though it names a document. The
  // option, the empty string, "--help", the missing path and the .bin file are skipped as well.
  std::vector<std::string> args = {
      make("program.md"), "-x", make("after-option.md"), "", "--help", (dir / "missing.md").string(), make("skip.bin")};
  for (int i = 0; i < 20; ++i) args.push_back(make("d" + std::to_string(100 + i) + ".md"));
  auto files = read_command_line_documents(args);
  // Of the twenty documents appended, only d100 to d114 come back: together with after-option.md
  // the list stops at sixteen accepted documents.
  std::vector<std::string> expected = {"after-option.md"};
  for (int i = 0; i < 15; ++i) expected.push_back("d" + std::to_string(100 + i) + ".md");
  EXPECT_EQ(names(files), expected);

  // A list holding only the program yields nothing, and so does an empty one.
  EXPECT_TRUE(read_command_line_documents({make("only-program.md")}).empty());
  EXPECT_TRUE(read_command_line_documents({}).empty());
}

TEST_F(OpenFilesTest, QueueTakeAndSerialisation) {
  // Non-ASCII text is kept as written and the quote is escaped; "foo" encodes as "Zm9v".
  EXPECT_EQ(serialize_pending_open_file({"思维 \"x\".md", "foo"}),
            R"({"fileName":"思维 \"x\".md","bytesBase64":"Zm9v"})");

  FakeApp app;
  auto queue = std::make_shared<PendingOpenFiles>();
  app.state().add(queue);
  // Seventeen records go in but the queue keeps sixteen: the newest one, f16, is dropped, not an
  // older one.
  for (int i = 0; i < 17; ++i) queue_open_file(*queue, {"f" + std::to_string(i) + ".md", std::string(i, 'A')});
  ASSERT_EQ(queue->files.size(), 16u);
  EXPECT_EQ(queue->files.back().file_name, "f15.md");

  std::string taken = take_pending_open_files(app);
  std::string expected = "[";
  for (int i = 0; i < 16; ++i)
    expected += (i ? "," : "") + serialize_pending_open_file({"f" + std::to_string(i) + ".md", std::string(i, 'A')});
  EXPECT_EQ(taken, expected + "]");
  // Entry 1 holds a single 'A', whose base64 is "QQ==".
  EXPECT_EQ(Json::parse(taken)[1].dump(), R"({"fileName":"f1.md","bytesBase64":"QQ=="})");
  // Taking marks the queue ready and empties it, so a second take gives an empty array.
  EXPECT_TRUE(queue->ready);
  EXPECT_TRUE(queue->files.empty());
  EXPECT_EQ(take_pending_open_files(app), "[]");
}

TEST_F(OpenFilesTest, DesktopRequestsQueueUntilTheFirstTakeThenGoOut) {
  FakeApp app;
  CloseHandshake handshake{app};
  (void)app.state().lend(handshake);
  auto main = app.add_window({.label = "main"});
  // The window starts hidden so the test can see whether opening a document shows it.
  main->s.visible = false;
  auto url = [&](const std::string& name) { return "file://" + (dir / name).string(); };
  make("a b.md", "first");
  make("c.md", "second");
  make("d.md", "third");

  auto queue = std::make_shared<PendingOpenFiles>();
  app.state().add(queue);
  // An https URL, a file URL whose host is not localhost and a missing file are all refused, so
  // nothing is queued and the window stays hidden.
  handle_opened_urls(app,
                     {"https://example.com/c.md", "file://elsewhere" + (dir / "c.md").string(), url("missing.md")});
  EXPECT_FALSE(main->s.visible) << "nothing opened: the window stays as it was";
  EXPECT_TRUE(queue->files.empty());

  handle_opened_urls(app, {"https://example.com/x.md", url("a%20b.md"), "file://localhost" + (dir / "c.md").string()});
  EXPECT_TRUE(main->s.visible);
  EXPECT_EQ(names(queue->files), (std::vector<std::string>{"a b.md", "c.md"}));
  // Before the first take, accepted files wait in the queue and no event goes out.
  EXPECT_TRUE(app.events_named("pexora://open-file").empty());

  EXPECT_EQ(Json::parse(take_pending_open_files(app)).size(), 2u);
  handle_opened_urls(app, {url("d.md")});
  EXPECT_TRUE(queue->files.empty());
  auto events = app.events_named("pexora://open-file");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), serialize_pending_open_file({"d.md", "third"}));
}

}  // namespace
}  // namespace pexora::shell
