#pragma once
// A URL as the WHATWG URL Standard's basic URL parser makes it from an absolute
// address (no base URL), and its serialisation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace pexora::shell::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised: a domain, "1.2.3.4", "[::1]", an opaque host or ""
  std::optional<std::uint16_t> port;  // absent when default for the scheme
  bool has_opaque_path = false;
  std::vector<std::string> path;  // one item, the whole path, when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  std::string href() const;
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses UTF-8 text; the error says which rule refused it.
Result<Url> parse(std::string_view input);

}  // namespace pexora::shell::url
