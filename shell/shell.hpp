#pragma once
// The one owner of the shell's state. The composition root creates it once the
// application is built and keeps it until the application is gone. Its objects are lent
// to the application's state registry, through which commands and events find them.
#include <memory>
#include <string>
#include <vector>

#include "platform/application_spec.hpp"
#include "shell/atomic_save.hpp"
#include "shell/close_handshake.hpp"
#include "shell/open_files.hpp"
#include "shell/quit_delegate.hpp"
#include "shell/recent_docs.hpp"
#include "shell/window_state.hpp"

namespace pexora::shell {

namespace updater {
class DesktopUpdater;
}

class Shell {
 public:
  // Registers the close handshake, the recent documents and the documents to open (a
  // type registered already is a fatal programming error), and adds the launcher's
  // actions. Main thread.
  Shell(platform::App& app, std::vector<PendingOpenFile> documents);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The set-up step, once, on the main thread when the configured windows exist.
  Status setup();
  // Application-level events. Main thread.
  void on_run_event(platform::RunEvent& event);

  platform::App& app() { return app_; }
  CloseHandshake& close_handshake() { return close_; }
  QuitDelegate& quit_delegate() { return quit_; }
  RecentDocumentsStore& recent_documents() { return recent_; }
  PendingOpenFiles& documents_to_open() { return documents_; }
  // Null until the set-up made them.
  updater::DesktopUpdater* updater() { return updater_.get(); }
  WindowStateTracker* window_state() { return window_state_.get(); }

 private:
  platform::App& app_;
  CloseHandshake close_;
  RecentDocumentsStore recent_;
  PendingOpenFiles documents_;
  QuitDelegate quit_;
  AtomicWriter writer_;
  std::shared_ptr<updater::DesktopUpdater> updater_;
  std::unique_ptr<WindowStateTracker> window_state_;
};

}  // namespace pexora::shell
