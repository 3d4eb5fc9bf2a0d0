#pragma once
// Reading a call's JSON arguments once, fast, keeping what the command table needs to
// refuse a record whose field is given twice.
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace pexora::platform {

// Parses the body of a call. An error is a clear text naming what is wrong.
Result<Json> parse_call_arguments(std::string_view body);

}  // namespace pexora::platform
