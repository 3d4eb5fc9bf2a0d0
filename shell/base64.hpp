#pragma once
// Standard Base64 (RFC 4648): padded, no line breaks; decoding is strict.
#include <optional>
#include <string>
#include <string_view>

namespace pexora::shell {

std::string base64_encode(std::string_view bytes);
std::size_t base64_encoded_size(std::size_t byte_count);
// Encodes onto the end of `out`: large texts are built in place, without a second copy.
void base64_encode_append(std::string& out, std::string_view bytes);
// An empty text with room for `n` bytes, set up for a large one being written once.
std::string reserved_text(std::size_t n);
// Pads required and canonical, zero trailing bits, no white space; nullopt otherwise.
std::optional<std::string> base64_decode_strict(std::string_view text);
// The decoded length of a text that passes the strict test, without decoding it.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

}  // namespace pexora::shell
