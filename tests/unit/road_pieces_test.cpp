#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/call_pieces.hpp"
#include "platform/ipc_router.hpp"
#include "platform/runtime.hpp"
#include "road_support.hpp"

namespace pexora::platform {
namespace {

using fake::FakeApp;
using road_test::Answer;
using road_test::kKey;

using Part = CallPieces::Part;

// One piece as a page sends it: its view, the call's name, "<call> <index> <count>" and
// a body of `size` bytes, JSON text or raw bytes.
struct Step {
  const char* view;
  const char* name;
  CallPiece piece;
  std::size_t size = 1;
  bool bytes = false;
};

Part body_of(const Step& s) {
  if (s.bytes) return std::vector<std::uint8_t>(s.size, 7);
  return std::string(s.size, 'x');
}

TEST(CallPieces, JoinsTheBodyOnceTheLastPieceHasCome) {
  CallPieces pieces{100};
  std::vector<CallPieces::Assembly> dropped;
  for (bool bytes : {false, true}) {
    std::optional<CallPieces::Assembly> whole;
    for (std::uint64_t i = 0; i < 3; ++i) {
      Part part = bytes ? Part(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 9})
                        : Part(std::string(1, static_cast<char>('a' + i)) + "-");
      auto taken = pieces.add("main", "sync", {"7", i, 3}, std::move(part), dropped);
      ASSERT_TRUE(taken) << taken.error();
      EXPECT_EQ(taken.value().has_value(), i == 2);
      if (i == 2) whole = std::move(*taken.value());
    }
    EXPECT_EQ(pieces.assemblies(), 0u);
    EXPECT_EQ(whole->name, "sync");
    auto joined = join_pieces(std::move(*whole));
    if (bytes)
      EXPECT_EQ(std::get<std::vector<std::uint8_t>>(joined), (std::vector<std::uint8_t>{0, 9, 1, 9, 2, 9}));
    else
      EXPECT_EQ(std::get<std::string>(joined), "a-b-c-");
  }
  EXPECT_TRUE(dropped.empty());
}

// What a hostile page may send: each sequence ends with the piece whose answer is shown;
// a refused call's pieces are dropped, and the page's other calls and other views keep theirs.
TEST(CallPieces, HostileSequencesAreRefusedWithAReasonAndDropped) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string error;        // of the last step; empty: taken
    std::size_t assemblies;   // left in assembly afterwards
    std::size_t dropped = 0;  // assemblies handed back to be freed
  };
  const std::string too_large = "s: the call's body is larger than the 268435456 bytes a call may carry";
  const std::vector<Case> cases = {
      {"out of order",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 2, 3}}},
       "s: piece 2 of the call's body came where piece 1 was due",
       0,
       1},
      {"twice",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 0, 3}}},
       "s: piece 0 of the call's body came where piece 1 was due",
       0,
       1},
      {"without its first",
       {{"main", "s", {"1", 1, 3}}},
       "s: piece 1 of the call's body came without the pieces before it",
       0},
      {"after a refusal",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 2, 3}}, {"main", "s", {"1", 1, 3}}},
       "s: piece 1 of the call's body came without the pieces before it",
       0,
       1},
      {"another count",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 1, 4}}},
       "s: the pieces of the call's body do not agree",
       0,
       1},
      {"another name",
       {{"main", "s", {"1", 0, 3}}, {"main", "t", {"1", 1, 3}}},
       "t: the pieces of the call's body do not agree",
       0,
       1},
      {"text, then bytes",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 1, 3}, 1, true}},
       "s: the pieces of the call's body do not agree",
       0,
       1},
      {"no pieces", {{"main", "s", {"1", 0, 0}}}, "s: a call's body comes in 1 to 1024 pieces", 0},
      {"too many pieces", {{"main", "s", {"1", 0, 1025}}}, "s: a call's body comes in 1 to 1024 pieces", 0},
      {"an absurd index",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", ~std::uint64_t{0}, 3}}},
       "s: piece 18446744073709551615 of the call's body came where piece 1 was due",
       0,
       1},
      {"no call named", {{"main", "s", {"", 0, 3}}}, "s: a piece of the call's body names no call", 0},
      {"a long call number",
       {{"main", "s", {std::string(65, '1'), 0, 3}}},
       "s: a piece of the call's body names no call",
       0},
      {"a piece too large",
       {{"main", "s", {"1", 0, 3}}, {"main", "s", {"1", 1, 3}, kMaxCallPiece + 1}},
       "s: a piece of the call's body is larger than 4194304 bytes",
       0,
       1},
      // The limit of these cases is 100 bytes, counted as the pieces come.
      {"over the limit", {{"main", "s", {"1", 0, 3}, 60}, {"main", "s", {"1", 1, 3}, 41}}, too_large, 0, 1},
      {"one piece over the limit", {{"main", "s", {"1", 0, 1}, 101}}, too_large, 0, 1},
      {"the limit exactly", {{"main", "s", {"1", 0, 2}, 60}, {"main", "s", {"1", 1, 2}, 40}}, "", 0},
      // A page's third unfinished body drops its first; another view's stays.
      {"many at once",
       {{"other", "s", {"1", 0, 2}},
        {"main", "s", {"1", 0, 2}},
        {"main", "s", {"2", 0, 2}},
        {"main", "s", {"3", 0, 2}},
        {"main", "s", {"1", 1, 2}}},
       "s: piece 1 of the call's body came without the pieces before it",
       3,
       1},
      {"never finished", {{"main", "s", {"1", 0, 1024}}, {"main", "s", {"1", 1, 1024}}}, "", 1},
  };
  for (const auto& c : cases) {
    CallPieces pieces{100};
    std::vector<CallPieces::Assembly> dropped;
    Result<std::optional<CallPieces::Assembly>> last = std::optional<CallPieces::Assembly>();
    for (const auto& step : c.steps) last = pieces.add(step.view, step.name, step.piece, body_of(step), dropped);
    EXPECT_EQ(last ? std::string() : last.error(), c.error) << c.what;
    EXPECT_EQ(pieces.assemblies(), c.assemblies) << c.what;
    EXPECT_EQ(dropped.size(), c.dropped) << c.what;
  }
}

TEST(CallPieces, AGonePageTakesItsUnfinishedBodiesAlong) {
  CallPieces pieces{100};
  std::vector<CallPieces::Assembly> dropped;
  ASSERT_TRUE(pieces.add("main", "s", {"1", 0, 2}, std::string("ab"), dropped));
  ASSERT_TRUE(pieces.add("main", "s", {"2", 0, 2}, std::string("cd"), dropped));
  ASSERT_TRUE(pieces.add("other", "s", {"1", 0, 2}, std::string("ef"), dropped));
  auto gone = pieces.drop("main");
  EXPECT_EQ(gone.size(), 2u);
  EXPECT_EQ(pieces.assemblies(), 1u);
  // The page that follows starts afresh; the other view finishes its body.
  auto late = pieces.add("main", "s", {"1", 1, 2}, std::string("gh"), dropped);
  EXPECT_FALSE(late);
  auto other = pieces.add("other", "s", {"1", 1, 2}, std::string("ij"), dropped);
  ASSERT_TRUE(other && other.value());
  EXPECT_EQ(std::get<std::string>(join_pieces(std::move(*other.value()))), "efij");
}

// Through the router: a body in pieces is routed once its last piece has come, in the
// order of the view's calls from then on; a refused piece answers the call with the reason.
TEST(RouterPieces, TheLastPieceRoutesTheCallInItsViewsOrder) {
  ThreadPoolRuntime pool(2);
  FakeApp app{nullptr, &pool};
  app.add_window({.label = "main"});
  std::vector<std::pair<std::string, Json>> ran;
  IpcRouter router{kKey, nullptr,
                   [&](App&, CommandCall& call) {
                     ran.emplace_back(call.name, std::get<Json>(call.payload));
                     call.reply.resolve(nullptr);
                     return true;
                   },
                   nullptr};
  road_test::WorkersEndFirst workers_end_first{pool};
  auto incoming = [&](std::string name, std::string body, Answer& answer) {
    IncomingCall call;
    call.name = std::move(name);
    call.window_label = call.webview_label = "main";
    call.body = std::move(body);
    call.reply = Reply([&app, slot = answer.slot](ReplyValue v) {
      auto shared = std::make_shared<ReplyValue>(std::move(v));
      (void)app.run_on_main([slot, shared] { *slot = std::move(*shared); });
    });
    return call;
  };
  const std::vector<std::string> parts{R"({"te)", R"(xt":"lo)", R"(ng"})"};
  // Each piece as a transport hands it over: read on a worker; `more` counts the pieces
  // the router kept and asks the next of.
  int more = 0;
  auto piece = [&](std::string transfer, std::uint64_t index, Answer& answer) {
    router.receive_piece(
        app, kKey, incoming("known", "", answer), {std::move(transfer), index, 3},
        [&app, body = parts[index]](IncomingCall& c) -> Status {
          if (app.is_main_thread()) return make_error("read on the main thread");
          c.body = body;
          return {};
        },
        [&more] { ++more; });
  };
  auto until = [&](auto done) {
    while (!done()) app.pump_wait();
  };
  Answer first, second, third, after;
  piece("4", 0, first);
  until([&] { return more == 1; });
  piece("4", 1, second);
  until([&] { return more == 2; });
  // The last piece takes the call's place at once: a call after it runs after it.
  piece("4", 2, third);
  router.receive(app, kKey, incoming("after", "{}", after));
  until([&] { return after.answered(); });
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], (std::pair<std::string, Json>{"known", Json{{"text", "long"}}}));
  EXPECT_EQ(ran[1].first, "after");
  EXPECT_TRUE(third.resolved());
  EXPECT_FALSE(first.answered() || second.answered()) << "a piece kept is the transport's to answer";

  // Out of order: the call is refused, and its later pieces find nothing to join.
  Answer a, b, c;
  piece("5", 0, a);
  until([&] { return more == 3; });
  piece("5", 2, b);
  piece("5", 1, c);
  until([&] { return b.answered() && c.answered(); });
  EXPECT_EQ(b.error(), "known: piece 2 of the call's body came where piece 1 was due");
  EXPECT_EQ(c.error(), "known: piece 1 of the call's body came without the pieces before it");

  // A page that goes leaves no body in assembly.
  Answer d, e;
  piece("6", 0, d);
  until([&] { return more == 4; });
  router.page_gone(app, "main");
  piece("6", 1, e);
  until([&] { return e.answered(); });
  EXPECT_EQ(e.error(), "known: piece 1 of the call's body came without the pieces before it");
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace pexora::platform
