#pragma once
// The updater's shared state: the status record the page shows, the update found by the
// last check and its verified bytes, and the flag that keeps two network operations apart.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace pexora::shell::updater {

enum class UpdaterPhase : std::uint8_t {
  Disabled = 0,
  Idle = 1,
  Checking = 2,
  UpToDate = 3,
  Available = 4,
  Downloading = 5,
  Ready = 6,
  Installing = 7,
  Error = 8,
};

const char* phase_name(UpdaterPhase phase);

// Keys in declared order; absent optionals are left out of the JSON.
struct UpdaterStatus {
  std::string current_version;
  std::string signing;
  bool updater_configured = false;
  std::optional<std::string> endpoint;
  UpdaterPhase phase = UpdaterPhase::Disabled;
  bool update_available = false;
  std::optional<std::string> available_version;
  std::optional<std::string> release_notes;
  std::optional<std::string> pub_date;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::string message;

  void clear_error() {
    error_code.reset();
    error_message.reset();
  }
  void set_error(const std::string& code, const std::string& text) {
    phase = UpdaterPhase::Error;
    error_code = code;
    error_message = text;
    message = text;
  }
};

Json serialize_updater_status(const UpdaterStatus& status);

// The signing mode compiled into this build.
inline constexpr const char* kSigning = "signed";

std::string idle_status_message(const std::string& version, const std::string& signing, bool configured);

// What a check, download and install send with their requests.
struct RequestSettings {
  std::chrono::milliseconds timeout{20000};
  std::vector<std::pair<std::string, std::string>> headers;
  bool require_signed_version = true;
  std::string pubkey;  // Base64 of a minisign public key file
  // Extra trust anchor; only test builds ever set it.
  std::optional<std::string> ca_file;
  // The run time's: stopped when the process ends, which ends a transfer in flight.
  std::stop_token stop;
};

// The update found by a check.
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  Json raw;
  std::string url;
  std::string signature;
  RequestSettings request;
};

struct UpdaterBackend;  // shell/updater/backend.hpp
// Finds the updater's network, signature and archive work; a failure is a text.
using BackendLoader = std::function<Result<const UpdaterBackend*>()>;

// The facility's settings, fixed at start.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // trimmed, non-empty, in order
  RequestSettings request;
  std::string identifier;  // named by the application folder's marker
  // The installed application folder; empty: the folder of the running executable.
  std::optional<std::filesystem::path> app_folder;
  BackendLoader load_backend;
};

struct UpdaterFields {
  UpdaterStatus status;
  std::optional<FoundUpdate> pending_update;
  std::optional<std::vector<std::uint8_t>> downloaded_bytes;
};

class DesktopUpdater {
 public:
  DesktopUpdater(UpdaterStatus status, UpdaterSettings settings);

  // Runs `f` with the fields under the lock. Never wait on the network, send events or
  // start threads inside `f`.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(mu_);
    return f(fields_);
  }

  // One compare-and-swap from free to busy; answers false when an operation runs.
  bool try_begin() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
  }
  void end() { busy_.store(false); }
  bool busy() const { return busy_.load(); }

  const UpdaterSettings& settings() const { return settings_; }
  // The network, signature and archive work, loaded on first use.
  Result<const UpdaterBackend*> backend() const { return settings_.load_backend(); }

 private:
  std::mutex mu_;
  UpdaterFields fields_;
  std::atomic<bool> busy_{false};
  const UpdaterSettings settings_;
};

// What the set-up step builds the updater from.
struct UpdaterSetup {
  std::string version;
  Json updater;  // the "updater" settings of the configuration (may be null)
  std::string identifier;
  std::optional<std::string> ca_file;
  std::optional<std::filesystem::path> app_folder;
  BackendLoader load_backend;  // empty: the module beside the executable
};

std::shared_ptr<DesktopUpdater> make_desktop_updater(const UpdaterSetup& setup);
// A second registration keeps the first object.
void register_desktop_updater(platform::App& app, const UpdaterSetup& setup);

std::shared_ptr<DesktopUpdater> find_updater(platform::App& app);
UpdaterStatus updater_status_snapshot(DesktopUpdater& updater);
void emit_updater_status(platform::App& app, const UpdaterStatus& status);

// Texts.
std::string text_checking(const std::string& current);
std::string text_up_to_date(const std::string& current);
std::string text_available(const std::string& current, const std::string& version);
std::string text_silent_failure(const std::string& current, const std::string& code);
std::string text_downloading(const std::string& version);
std::string text_downloaded(const std::string& version);
std::string text_ready_again(const std::string& version);
std::string text_install_cancelled(const std::string& version);
std::string text_installing(const std::string& version);

// The event the record travels on.
inline constexpr const char* kUpdaterEvent = "pexora://updater";

}  // namespace pexora::shell::updater
