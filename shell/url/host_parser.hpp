#pragma once
// Hosts as the URL Standard parses and writes them: domains (through UTS #46),
// IPv4 in all its legacy forms, IPv6, and the opaque hosts of other schemes.
#include <optional>
#include <string>
#include <string_view>

namespace pexora::shell::url {

// The serialised host, or nullopt when the input is no valid host.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

// The UTS #46 ToASCII step the Standard names, without strict checks.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace pexora::shell::url
