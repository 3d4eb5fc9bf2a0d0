#pragma once
// Calls built by hand and the answers they get, for the command-road tests.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/fake/fake_app.hpp"
#include "platform/ipc_json.hpp"
#include "platform/runtime.hpp"

namespace pexora::road_test {

using platform::ReplyValue;

// The key a router is built with in these tests.
inline constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

struct Answer {
  std::shared_ptr<std::optional<ReplyValue>> slot = std::make_shared<std::optional<ReplyValue>>();
  platform::Reply reply() const {
    auto s = slot;
    return platform::Reply([s](ReplyValue v) { *s = std::move(v); });
  }
  bool answered() const { return slot->has_value(); }
  bool resolved() const { return answered() && (*slot)->kind != ReplyValue::Kind::Rejection; }
  bool rejected() const { return answered() && (*slot)->kind == ReplyValue::Kind::Rejection; }
  const Json& value() const { return (*slot)->value; }
  const std::string& text() const { return (*slot)->text; }
  std::string error() const { return rejected() && value().is_string() ? value().get<std::string>() : ""; }
};

// A pool's workers post to the application and call into the router: declared after both,
// this lets the workers end before either goes.
struct WorkersEndFirst {
  platform::Runtime& pool;
  ~WorkersEndFirst() { (void)pool.shut_down(std::chrono::minutes(2)); }
};

inline platform::CommandCall make_call(std::string name, std::string_view args, const Answer& answer,
                                       std::string window = "main") {
  platform::CommandCall call;
  call.name = std::move(name);
  auto parsed = platform::parse_call_arguments(args);
  call.payload = parsed ? std::move(parsed.value()) : Json("unparsable test arguments");
  call.window_label = window;
  call.webview_label = std::move(window);
  call.origin = {platform::OriginKind::Local, "pexora://localhost/index.html"};
  call.reply = answer.reply();
  return call;
}

}  // namespace pexora::road_test
