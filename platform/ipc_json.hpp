#pragma once
// Reading a call's JSON arguments once, fast, keeping what the command table needs to
// refuse a record whose field is given twice.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace pexora::platform {

// Parses the body of a call. An error is a clear text naming what is wrong. An empty
// body (white space only) reads as an empty object: a call without arguments.
//
// A key given more than once in an object stays in it more than once: the first entry
// holds the value given last (so find() sees what a plain parse would keep) and the
// later entries hold the earlier values. Use member_count() to refuse such objects.
Result<Json> parse_call_arguments(std::string_view body);

// How many members of `object` carry `key` (more than one only for a doubled key).
std::size_t member_count(const Json& object, std::string_view key);

// The first key given twice in one object anywhere inside `value`, if any. A value that
// is passed on as it was read (an event payload) must not carry one: readers disagree on
// which of the two they keep.
std::optional<std::string> doubled_key(const Json& value);

// Whether `value`, written out, would come to more than about `bytes`; looks at no more
// of it than that takes to tell.
bool json_larger_than(const Json& value, std::size_t bytes);

}  // namespace pexora::platform
