#include "shell/manifest/page_address.hpp"

#include "shell/manifest/context.hpp"
#include "shell/utf8_text.hpp"

namespace pexora::manifest {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string page_path_from_address(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view origin = kLocalOrigin;
  std::string_view path;
  if (address.substr(0, origin.size()) == origin) path = address.substr(origin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = shell::utf8_lossy(percent_decode(path));
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

}  // namespace pexora::manifest
