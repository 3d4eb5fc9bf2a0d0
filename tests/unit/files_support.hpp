#pragma once
// Helpers shared by the file tests: a private folder, file reading, reply capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ipc.hpp"

namespace pexora::files_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "pexora-files-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names of leftover temporary files in a folder.
inline std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".pexora-tmp")) out.push_back(e.path().filename().string());
  return out;
}

// A reply whose answer a test can wait for.
struct CapturedReply {
  std::promise<platform::ReplyValue> promise;
  std::future<platform::ReplyValue> future = promise.get_future();
  platform::Reply reply{[this](platform::ReplyValue v) { promise.set_value(std::move(v)); }};

  bool ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    return future.wait_for(wait) == std::future_status::ready;
  }
  platform::ReplyValue get() {
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {platform::ReplyValue::Kind::Rejection, "no answer", {}};
    }
    return future.get();
  }
};

}  // namespace pexora::files_test
