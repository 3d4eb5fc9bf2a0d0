#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::platform {

enum class MessageLevel { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::Info;
  std::optional<std::string> parent_label;  // the window it is attached to
  std::vector<std::string> buttons;         // custom labels, in order
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SavePanel {
  std::string proposed_name;
  std::vector<FileFilter> filters;
  std::optional<std::string> parent_label;  // none: free-standing
};

struct OpenPanel {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  std::optional<std::string> parent_label;
};

// The answer of a message dialog: the pressed button's label (closing it otherwise
// answers an empty text).
using MessageAnswer = std::function<void(std::string pressed)>;
// The chosen path; nullopt when dismissed; an error when the answer is no file path.
using SaveAnswer = std::function<void(Result<std::optional<std::string>>)>;
using OpenAnswer = std::function<void(Result<std::vector<std::string>>)>;

}  // namespace pexora::platform
