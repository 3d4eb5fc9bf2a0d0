// The e2e application with one extra command for bench/window_call_memory.sh:
// "bench_heap" answers what this process and its web processes hold at that moment: live
// GObjects by type (when gobject_count.cpp is preloaded), malloc's bytes in use, and each
// web process's resident memory. Never part of the released executable.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace {

using namespace pexora;

// What the preloaded counter (gobject_count.cpp) says: live GObjects by type.
using EachType = void (*)(const char* type, long count, void* data);
using LiveGObjects = void (*)(EachType each, void* data);

// The web processes below this one (WebKit starts them through its sandbox): their
// resident and anonymous memory in KiB.
Json web_processes() {
  struct Proc {
    std::string name, ppid;
    long rss = 0, anon = 0;
  };
  std::unordered_map<std::string, Proc> all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    Proc proc;
    while (std::getline(status, line)) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:") fields >> proc.name;
      if (key == "PPid:") fields >> proc.ppid;
      if (key == "VmRSS:") fields >> proc.rss;
      if (key == "RssAnon:") fields >> proc.anon;
    }
    all[entry.path().filename().string()] = proc;
  }
  const std::string self = std::to_string(getpid());
  auto below = [&](std::string pid) {
    for (int depth = 0; depth < 8 && !pid.empty() && pid != "1"; ++depth) {
      auto it = all.find(pid);
      if (it == all.end()) return false;
      pid = it->second.ppid;
      if (pid == self) return true;
    }
    return false;
  };
  Json out = Json::array();
  for (const auto& [pid, proc] : all)
    if (proc.name.rfind("WebKitWebProces", 0) == 0 && below(pid))
      out.push_back({{"pid", pid}, {"rssKiB", proc.rss}, {"anonKiB", proc.anon}});
  return out;
}

Json heap_now() {
  Json out;
  static const auto counted = reinterpret_cast<LiveGObjects>(dlsym(RTLD_DEFAULT, "pexora_live_gobjects"));
  if (counted) {
    Json types = Json::object();
    counted([](const char* type, long count, void* data) { (*static_cast<Json*>(data))[type] = count; }, &types);
    long total = 0;
    for (const auto& [type, count] : types.items()) total += count.get<long>();
    out["gobjects"] = total;
    out["byType"] = std::move(types);
  }
  const struct mallinfo2 m = mallinfo2();
  out["bytesInUse"] = m.uordblks + m.hblkhd;
  out["web"] = web_processes();
  return out;
}

class HeapBackend : public platform::Backend {
 public:
  explicit HeapBackend(platform::Backend& inner) : inner_(inner) {}

  Result<std::unique_ptr<platform::BuiltApp>> build(platform::ApplicationSpec spec) override {
    spec.commands = [table = std::move(spec.commands)](platform::App& app, platform::CommandCall& call) {
      if (call.name == "bench_heap") {
        call.reply.resolve(heap_now());
        return true;
      }
      return table ? table(app, call) : false;
    };
    return inner_.build(std::move(spec));
  }

 private:
  platform::Backend& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  auto gtk = platform::gtk::make_backend();
  HeapBackend backend(*gtk);
  return shell::run(std::vector<std::string>(argv, argv + argc), backend);
}
