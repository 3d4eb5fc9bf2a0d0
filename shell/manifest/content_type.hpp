#pragma once
// The content type of an embedded file: by its first bytes, else by the path's extension.
#include <optional>
#include <string>
#include <string_view>

namespace pexora::manifest {

// The type that the file's signature gives, or nothing.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// By the text after the path's last "."; a path without "." is octet-stream and an
// extension the table does not know is text/html.
std::string_view content_type_by_extension(std::string_view path);

// ".svg" paths by extension; otherwise the signature, then the extension.
std::string_view choose_content_type(std::string_view requested_path, std::string_view bytes);

}  // namespace pexora::manifest
