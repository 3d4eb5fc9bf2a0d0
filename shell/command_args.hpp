#pragma once
// Decoding a command's arguments by the table's kinds: required and optional text and
// boolean, the two records, and the list of recent documents. Every failure is the
// rejection text, naming the command and the key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "shell/atomic_save.hpp"
#include "shell/recent_docs.hpp"

namespace pexora::shell {

class CommandArgs {
 public:
  // Reads from `payload` and may move texts out of it.
  CommandArgs(std::string_view command, platform::Payload& payload) : command_(command), payload_(payload) {}

  Result<std::string> text(std::string_view key);
  Result<bool> boolean(std::string_view key);
  // Absent and null both mean "not given".
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<std::optional<bool>> optional_boolean(std::string_view key);
  // Records: an object with the fields (other keys ignored) or an array in field order.
  Result<SaveRequest> save_request(std::string_view key);
  Result<std::vector<RecentDocumentEntry>> recent_entries(std::string_view key);

 private:
  // The value of `key`; null when absent (or when the payload is no object).
  Result<Json*> find(std::string_view key);
  Error fail(std::string_view key, std::string_view detail) const;

  std::string_view command_;
  platform::Payload& payload_;
};

// The window of the calling page, which must exist and be a web-view window.
Result<platform::WindowPtr> calling_window(platform::App& app, const platform::CommandCall& call,
                                           std::string_view command);

}  // namespace pexora::shell
