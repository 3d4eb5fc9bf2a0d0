// A child process for the memory-limit test, run under `prlimit --as`: asks the file-system
// facility for a file larger than its address space, then for that file's size, and prints
// each answer on a line of its own ("<operation> resolved|rejected: <answer>").
//   call_under_limit <file>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "platform/fake/fake_app.hpp"
#include "platform/ipc_router.hpp"

using namespace pexora;
using namespace pexora::platform;

namespace {

std::string call(IpcRouter& router, App& app, const std::string& name, const std::string& file) {
  auto answer = std::make_shared<std::promise<ReplyValue>>();
  CommandCall c;
  c.name = name;
  c.payload = Json{{"path", file}};
  c.window_label = c.webview_label = "main";
  c.reply = Reply([answer](ReplyValue v) { answer->set_value(std::move(v)); });
  router.handle(app, "key", std::move(c));
  auto future = answer->get_future();
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return name + " unanswered";
  ReplyValue v = future.get();
  if (v.kind == ReplyValue::Kind::Rejection) return name + " rejected: " + v.value.get<std::string>();
  return name + " resolved: " +
         (v.kind == ReplyValue::Kind::Bytes ? std::to_string(v.text.size()) + " bytes"
                                            : std::to_string(v.value["size"].get<long>()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ThreadPoolRuntime runtime(1);
  fake::FakeApp app(nullptr, &runtime);
  IpcRouter router(
      "key", [](auto, auto, auto, const Origin&) -> Status { return {}; }, [](App&, CommandCall&) { return false; },
      nullptr);
  router.allow_fs_path(argv[1], false);
  for (const char* op : {"fs:read_file", "fs:stat"}) std::printf("%s\n", call(router, app, op, argv[1]).c_str());
  return 0;
}
