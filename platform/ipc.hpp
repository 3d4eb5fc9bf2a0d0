#pragma once
// One call from a page: its name, its payload, who made it, and the handle that answers
// it exactly once.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.hpp"

namespace pexora::platform {

class App;

// What a call answers: a JSON value, a JSON text already written, or a rejection.
struct ReplyValue {
  enum class Kind { Value, JsonText, Bytes, Rejection };
  Kind kind = Kind::Value;
  Json value;        // Value, Rejection
  std::string text;  // JsonText; Bytes (raw, sent as application/octet-stream)
};

class Reply {
 public:
  using Sink = std::function<void(ReplyValue)>;
  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(Json value) const { send({ReplyValue::Kind::Value, std::move(value), {}}); }
  void resolve_json_text(std::string text) const { send({ReplyValue::Kind::JsonText, nullptr, std::move(text)}); }
  void resolve_bytes(std::string bytes) const { send({ReplyValue::Kind::Bytes, nullptr, std::move(bytes)}); }
  void reject(Json reason) const { send({ReplyValue::Kind::Rejection, std::move(reason), {}}); }
  void reject(const std::string& text) const { reject(Json(text)); }
  void reject(const char* text) const { reject(Json(text)); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> done{false};
  };
  void send(ReplyValue v) const {
    if (!state_ || state_->done.exchange(true)) return;
    state_->sink(std::move(v));
  }
  std::shared_ptr<State> state_;
};

// The arguments: a JSON object, or raw bytes (which no shell command accepts).
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

enum class OriginKind { Local, Remote };

struct Origin {
  OriginKind kind = OriginKind::Local;
  std::string url;  // the page's address
};

struct CommandCall {
  std::string name;
  Payload payload;
  std::string window_label;
  std::string webview_label;
  Origin origin;
  Reply reply;
  // No key is given twice anywhere in the arguments: found where a large call's
  // arguments were read, so that its handler need not walk them on the main thread.
  bool keys_unique = false;
};

// The largest body a call may carry. The largest legitimate one is a document or an
// export of tens of MiB, sent as Base64 inside JSON (4/3 of its size), or a raw-byte
// argument of up to 64 MiB, which the message road carries as 85.4 MiB of Base64: this
// leaves more than twice that room, and caps what one call can make the shell hold
// (its body and the arguments read from it) at about half a GiB.
inline constexpr std::size_t kMaxCallBody = std::size_t{256} << 20;

// A call as a transport received it, its body not yet read: the invoke key is compared
// before anything else of the call is looked at.
struct IncomingCall {
  std::string name;  // exactly the bytes the page sent
  // The arguments as JSON text, or raw bytes (taken over as they came).
  std::variant<std::string, std::vector<std::uint8_t>> body;
  std::string window_label;
  std::string webview_label;
  Origin origin;
  Reply reply;
};

// Answers whether the call named a command of the table.
using CommandHandler = std::function<bool(App& app, CommandCall& call)>;

}  // namespace pexora::platform
