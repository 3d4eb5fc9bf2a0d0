/*
 * Builds, once per test process, the environment the updater tests share, and gives test code
 * small helpers around it. UpdaterWorld::get constructs the single world on first use; set_up
 * checks the tools, makes a temporary folder, certificates and two minisign key pairs, and starts
 * the HTTPS server, stopping at the first failure so that ready() is false and why_not() names the
 * cause for PEXORA_NEED_UPDATER_WORLD to skip with. Tests then place archives and reply shapes
 * with put, sign bytes with sign, and drive a fake application through UpdaterApp, whose updater
 * reads latest.json from that server. The destructor stops the server and deletes the folder at
 * process exit.
 */
#pragma once
// Shared world of the updater tests: a throw-away certificate authority, a loopback
// HTTPS server over a folder, minisign keys made at test time, and helpers that build
// signed releases and fake applications with a registered updater.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "shell/base64.hpp"
#include "shell/updater/backend.hpp"
#include "shell/updater/backend_table.hpp"
#include "shell/updater/check.hpp"
#include "shell/updater/check_command.hpp"
#include "shell/updater/download_command.hpp"
#include "shell/updater/install_command.hpp"
#include "shell/updater/state.hpp"
#include "shell/updater/status_commands.hpp"
#include "tests/unit/close_access.hpp"

// The process environment, handed unchanged to the spawned server.
extern char** environ;

namespace pexora::shell::updater::updater_test {

namespace fs = std::filesystem;
using platform::fake::FakeApp;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the parent folders first and truncates any existing file.
inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string to_base64(std::string_view bytes) { return base64_encode(bytes); }

// True only when the shell command exits with status 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Wraps the text in single quotes for the shell, turning each ' into '\'' (close, escaped quote,
// reopen): a'b becomes 'a'\''b'.
inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct MinisignKeys {
  fs::path pub;
  fs::path sec;
  std::string pub_base64;  // Base64 of the public key file
};

class UpdaterWorld {
 public:
  // A function-local static, so the world is built on the first call and destroyed at process
  // exit.
  static UpdaterWorld& get() {
    static UpdaterWorld world;
    return world;
  }
  bool ready() const { return ready_; }
  const std::string& why_not() const { return why_not_; }

  fs::path dir;
  fs::path www;
  // Path of ca.pem made by make_pki.sh, handed to the updater as its certificate file.
  std::string ca_file;
  // Port read from the server's first output line; stays 0 if the server never started.
  int port = 0;
  MinisignKeys key;
  // A second key pair, used to produce signatures that the configured key must reject.
  MinisignKeys other_key;

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + "/" + path; }

  // Puts a file on the server, with an optional reply shape (see https_server.py).
  void put(const std::string& name, std::string_view bytes, const Json& meta = nullptr) const {
    // Writes the body under www; any old meta file is removed first so a reply shape from an
    // earlier put of the same name does not carry over.
    write_file(www / name, bytes);
    fs::remove(www / (name + ".meta.json"));
    if (!meta.is_null()) write_file(www / (name + ".meta.json"), meta.dump());
  }

  // Base64 of the minisign signature file of `bytes` with the given trusted comment.
  std::string sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false,
                   const MinisignKeys* with = nullptr) const {
    // Uses the main key unless another is given; a counter gives each message file its own name so
    // signatures never overwrite each other.
    const MinisignKeys& k = with ? *with : key;
    static int counter = 0;
    fs::path file = dir / ("signed-" + std::to_string(++counter));
    write_file(file, bytes);
    std::string cmd = "minisign -S -s " + quote(k.sec) + " -m " + quote(file) + " -x " + quote(file.string() + ".sig") +
                      " -t " + quote(trusted_comment) + (legacy ? " -l" : "") + " >/dev/null 2>&1 </dev/null";
    // The -l flag asks minisign for a legacy signature over the raw bytes; a failing command is
    // recorded without stopping the test, and the missing .sig then reads as empty text.
    EXPECT_TRUE(run(cmd)) << cmd;
    return to_base64(read_file(file.string() + ".sig"));
  }

  // The JSON lines the server logged, oldest first.
  std::vector<Json> requests() const {
    // A missing log reads as empty and gives an empty list; blank lines are skipped.
    std::vector<Json> out;
    std::istringstream in(read_file(www / "requests.log"));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }

  ~UpdaterWorld() {
    // server_ stays -1 until a spawn sets it, so only a positive pid is signalled; waitpid reaps
    // the server before its folder is removed.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

 private:
  UpdaterWorld() { set_up(); }

  void set_up() {
    // Each tool must be found by the shell; the first missing one ends set-up with its name as the
    // reason.
    for (const char* tool : {"openssl", "minisign", PEXORA_PYTHON, "tar"})
      if (!run(std::string("command -v ") + tool + " >/dev/null 2>&1")) return fail(std::string(tool) + " not found");
    // mkdtemp replaces the X characters in place to create a new folder, and canonical then
    // resolves its real path.
    char tmpl[] = "/tmp/pexora-updater-XXXXXX";
    if (!::mkdtemp(tmpl)) return fail("mkdtemp failed");
    dir = fs::canonical(tmpl);
    www = dir / "www";
    fs::create_directories(www);
    const std::string source = PEXORA_SOURCE_DIR;
    if (!run(source + "/tests/updater/make_pki.sh " + quote(dir))) return fail("openssl could not make certificates");
    ca_file = (dir / "ca.pem").string();
    key = make_key("key");
    other_key = make_key("other");
    // make_key leaves pub_base64 empty when minisign fails, which this check catches.
    if (key.pub_base64.empty() || other_key.pub_base64.empty()) return fail("minisign could not make keys");
    start_server(source + "/tests/updater/https_server.py");
  }

  MinisignKeys make_key(const std::string& name) {
    MinisignKeys k{dir / (name + ".pub"), dir / (name + ".key"), {}};
    // -W makes the secret key without a password, so later signing needs no input.
    if (run("minisign -G -W -p " + quote(k.pub) + " -s " + quote(k.sec) + " >/dev/null 2>&1 </dev/null"))
      k.pub_base64 = to_base64(read_file(k.pub));
    return k;
  }

  void start_server(const std::string& script) {
    int fds[2];
    if (::pipe(fds) != 0) return fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe's write end, and the child closes the read end
    // it inherited.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {PEXORA_PYTHON, script, www.string(), (dir / "server.pem").string(),
                                     (dir / "server.key").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&server_, PEXORA_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) return fail("cannot start the test server");
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    // atoi gives 0 for missing or non-numeric text, which counts as a failed start.
    port = std::atoi(line.c_str());
    if (port <= 0) return fail("the test server did not start");
    ready_ = true;
  }

  // Only records the reason; ready_ stays false.
  void fail(std::string why) { why_not_ = std::move(why); }

  bool ready_ = false;
  std::string why_not_;
  pid_t server_ = -1;
};

// The do-while(0) makes the macro a single statement; GTEST_SKIP returns from the enclosing
// function, so the macro belongs in the test body itself.
#define PEXORA_NEED_UPDATER_WORLD()                                                          \
  do {                                                                                       \
    if (!::pexora::shell::updater::updater_test::UpdaterWorld::get().ready())                \
      GTEST_SKIP() << "updater test world unavailable: "                                     \
                   << ::pexora::shell::updater::updater_test::UpdaterWorld::get().why_not(); \
  } while (0)

// A fake application with an inline run time, a manual clock, the close handshake and
// an updater configured for the loopback server.
struct UpdaterApp {
  explicit UpdaterApp(
      const std::string& version = "1.0.0", Json endpoints = nullptr, std::optional<fs::path> app_folder = std::nullopt,
      std::string pubkey = "",
      BackendLoader load_backend = [] { return Result<const UpdaterBackend*>(linked_updater_backend()); }) {
    auto& w = UpdaterWorld::get();
    app.state().add(std::make_shared<CloseHandshake>(app));
    // Without endpoints the updater reads latest.json from the loopback server; an empty pubkey
    // means the world's main key.
    if (endpoints.is_null()) endpoints = Json::array({w.url("latest.json")});
    UpdaterSetup setup;
    setup.version = version;
    // requireSignedVersion is on for every fake app built here.
    setup.updater = Json{{"endpoints", endpoints},
                         {"pubkey", pubkey.empty() ? w.key.pub_base64 : pubkey},
                         {"requireSignedVersion", true}};
    setup.identifier = app.identifier();
    setup.ca_file = w.ca_file;
    setup.app_folder = std::move(app_folder);
    setup.load_backend = std::move(load_backend);
    register_desktop_updater(app, setup);
    // Keeps the registered instance so tests can inspect its fields and its busy flag.
    updater = find_updater(app);
  }

  // Runs updater_check and answers its reply value (the record, or the rejection).
  Json check(std::optional<bool> silent = std::nullopt) {
    // out stays null if the reply is not delivered before updater_check returns.
    Json out;
    updater_check(app, silent, platform::Reply([&](const platform::ReplyValue& v) { out = v.value; }));
    return out;
  }
  // Runs updater_download; `rejected` tells how it was answered.
  Json download(bool* rejected = nullptr) {
    Json out;
    bool rej = false;
    updater_download(app, platform::Reply([&](const platform::ReplyValue& v) {
                       out = v.value;
                       // A rejection's value is its error code, which the tests compare with
                       // strings such as DOWNLOAD_FAILED.
                       rej = v.kind == platform::ReplyValue::Kind::Rejection;
                     }));
    if (rejected) *rejected = rej;
    return out;
  }
  Json status() { return update_status(app); }
  std::vector<Json> updater_events() {
    std::vector<Json> out;
    // Collects the payload of each event sent under the updater event name.
    for (auto& e : app.events_named(kUpdaterEvent)) out.push_back(e.payload);
    return out;
  }

  // runtime and clock are declared before app, so they already exist when app is built with
  // pointers to them.
  platform::InlineRuntime runtime;
  platform::ManualClock clock;
  FakeApp app{nullptr, &runtime, &clock};
  std::shared_ptr<DesktopUpdater> updater;
};

// A manifest for `version` whose archive sits at `archive_name` on the server.
inline Json manifest_for(const std::string& version, const std::string& archive_name, const std::string& signature) {
  // The single platform entry, keyed by the first of platform_keys(), points at the archive and
  // carries its Base64 signature.
  auto& w = UpdaterWorld::get();
  return Json{{"version", version},
              {"notes", "Fixes"},
              {"pub_date", "2024-05-01T10:00:00Z"},
              {"platforms", {{platform_keys()[0], {{"url", w.url(archive_name)}, {"signature", signature}}}}}};
}

inline std::string version_comment(const std::string& version) {
  // Fields are tab-separated with the version last, which the tests rely on when they search for
  // version: in a decoded signature.
  return "timestamp:1714557600\tfile:update.tar.gz\tversion:" + version;
}

}  // namespace pexora::shell::updater::updater_test
