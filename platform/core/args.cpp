/*
 * Reads named arguments out of a call's payload and turns every refusal into an Error in one of
 * two wordings. find locates a key and required adds the missing-key refusal. The typed readers
 * (text, boolean, integer and the optional ones) build on those two and move texts out of the
 * payload instead of copying them. The wording sets each message's shape and how null is read:
 * Command wording names the key and the command and treats null as a value of the wrong type,
 * while Operation wording prefixes the call's name and treats null as not given.
 */
#include "platform/args.hpp"

namespace pexora::platform {
namespace {

// Gives the type word used in an "invalid type" detail; every numeric kind, integer, unsigned or
// floating, falls to "number".
std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "bytes";
    default:
      return "number";
  }
}

// Leaves the payload's string moved-from, so a key read as text is read once.
std::string take_text(Json& v) { return std::move(v.get_ref<std::string&>()); }

// An unsigned value above INT64_MAX gives nothing; 2^63 is refused as "an integer". A floating
// value such as 1.5 is neither integer kind and is refused too.
std::optional<std::int64_t> as_int64(const Json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX) ? std::optional(v.get<std::int64_t>())
                                                                           : std::nullopt;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

Error Args::fail(std::string_view key, std::string_view detail) const {
  // The Operation wording drops the key, so its detail texts name the key themselves.
  if (wording_ == ArgWording::Operation) return fail(detail);
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(call_) +
                    "`: " + std::string(detail));
}

Error Args::fail(std::string_view detail) const { return make_error(std::string(call_) + ": " + std::string(detail)); }

Error Args::wrong_type(std::string_view key, const Json& found, std::string_view expected) const {
  if (wording_ == ArgWording::Operation)
    return fail("argument `" + std::string(key) + "` must be " + std::string(expected));
  return fail(key, invalid_type(found, expected));
}

std::string Args::invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + std::string(type_name(found)) + ", expected " + std::string(expected);
}

Error Args::raw_payload(std::string_view key) const {
  if (wording_ == ArgWording::Operation) return fail("expected JSON arguments, not a raw byte payload");
  return fail(key, "expected a value for key `" + std::string(key) + "`, but the call carried a raw byte payload");
}

Status Args::json_payload() const {
  if (std::holds_alternative<Json>(payload_)) return {};
  return raw_payload({});
}

Result<Json*> Args::find(std::string_view key) {
  auto* json = std::get_if<Json>(&payload_);
  if (!json) return raw_payload(key);
  // A payload that is an array, string or number reads as though every key were absent, so
  // required reports the key as missing.
  if (!json->is_object()) return static_cast<Json*>(nullptr);
  auto it = json->find(key);
  // Under Command wording a null is returned as found, so the typed readers report "invalid type:
  // null".
  if (it == json->end() || (wording_ == ArgWording::Operation && it->is_null())) return static_cast<Json*>(nullptr);
  return &*it;
}

Result<Json*> Args::required(std::string_view key) {
  auto v = find(key);
  // The lookup succeeded but found nothing; an error from find, such as a raw byte payload, passes
  // through unchanged.
  if (v && !*v) {
    if (wording_ == ArgWording::Operation) return fail("missing required argument `" + std::string(key) + "`");
    return fail(key, "command " + std::string(call_) + " missing required key " + std::string(key));
  }
  return v;
}

Result<std::string> Args::text(std::string_view key) {
  auto v = required(key);
  if (!v) return error_of(v);
  if (!(*v)->is_string()) return wrong_type(key, **v, "a string");
  return take_text(**v);
}

Result<bool> Args::boolean(std::string_view key) {
  auto v = required(key);
  if (!v) return error_of(v);
  if (!(*v)->is_boolean()) return wrong_type(key, **v, "a boolean");
  return (*v)->get<bool>();
}

Result<std::int64_t> Args::integer(std::string_view key) {
  auto v = required(key);
  if (!v) return error_of(v);
  auto n = as_int64(**v);
  if (!n) return wrong_type(key, **v, "an integer");
  return *n;
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) {
  auto v = find(key);
  if (!v) return error_of(v);
  // Needed for Command wording, where find hands a null value through.
  if (!*v || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return wrong_type(key, **v, "a string");
  return std::optional<std::string>(take_text(**v));
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) {
  auto v = find(key);
  if (!v) return error_of(v);
  if (!*v || (*v)->is_null()) return std::optional<bool>();
  if (!(*v)->is_boolean()) return wrong_type(key, **v, "a boolean");
  return std::optional<bool>((*v)->get<bool>());
}

}  // namespace pexora::platform
