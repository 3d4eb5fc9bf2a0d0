#pragma once
// Decoding a command's arguments: the platform's reader in the command wording, plus the
// shell's two records and the list of recent documents. Every failure is the rejection
// text, naming the command and the key.
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/args.hpp"
#include "shell/atomic_save.hpp"
#include "shell/recent_docs.hpp"

namespace pexora::shell {

class CommandArgs : public platform::Args {
 public:
  // Reads from `payload` and may move texts out of it.
  CommandArgs(std::string_view command, platform::Payload& payload)
      : Args(command, payload, platform::ArgWording::Command) {}

  // Records: an object with the fields (other keys ignored) or an array in field order.
  Result<SaveRequest> save_request(std::string_view key);
  Result<std::vector<RecentDocumentEntry>> recent_entries(std::string_view key);
};

// The window of the calling page, which must exist and be a web-view window.
Result<platform::WindowPtr> calling_window(platform::App& app, const platform::CommandCall& call,
                                           std::string_view command);

}  // namespace pexora::shell
