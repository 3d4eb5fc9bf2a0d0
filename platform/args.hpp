#pragma once
// The one reader of a call's arguments, for the framework's operations and the shell's
// commands alike. Every refusal is an Error that names the call and the key, in the
// wording the caller's pages already know.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.hpp"
#include "platform/result.hpp"

namespace pexora::platform {

enum class ArgWording {
  // "invalid args `key` for command `name`: …"; a null value is a value of the wrong type.
  Command,
  // "name: …"; a null value reads as not given.
  Operation,
};

class Args {
 public:
  // Reads from `payload` and may move texts out of it.
  Args(std::string_view call, Payload& payload, ArgWording wording)
      : call_(call), payload_(payload), wording_(wording) {}

  Result<std::string> text(std::string_view key);
  Result<bool> boolean(std::string_view key);
  Result<std::int64_t> integer(std::string_view key);
  // Absent and null both mean "not given".
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<std::optional<bool>> optional_boolean(std::string_view key);

  // The value of `key`: null when absent (or when the payload is no object, or, worded
  // for operations, when the value is null). Fails only on a raw byte payload.
  Result<Json*> find(std::string_view key);
  // The value of `key`, which must be given.
  Result<Json*> required(std::string_view key);
  // Fails when the call carried raw bytes where JSON arguments were due.
  Status json_payload() const;

  // A refusal about `key` (the command wording names it).
  Error fail(std::string_view key, std::string_view detail) const;
  // A refusal about the call as a whole.
  Error fail(std::string_view detail) const;
  // A value of the wrong type, in the caller's wording.
  Error wrong_type(std::string_view key, const Json& found, std::string_view expected) const;
  // The detail of a wrong type in the command wording, for values nested in an argument.
  static std::string invalid_type(const Json& found, std::string_view expected);

  std::string_view call_name() const { return call_; }

 private:
  Error raw_payload(std::string_view key) const;

  std::string_view call_;
  Payload& payload_;
  ArgWording wording_;
};

}  // namespace pexora::platform
