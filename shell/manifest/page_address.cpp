/*
 * Turns a page-scheme address into the path of an embedded file.
 */
#include "shell/manifest/page_address.hpp"

#include "platform/framework.hpp"
#include "platform/utf8.hpp"
#include "shell/url/percent_encoding.hpp"

namespace pexora::manifest {

std::string page_path_from_address(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view origin = platform::kLocalOrigin;
  std::string_view path;
  // An address from any other origin leaves the path empty, which ends as "index.html"; the local
  // origin followed by "/docs/a%20b/?x=1" gives "docs/a b".
  if (address.substr(0, origin.size()) == origin) path = address.substr(origin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = platform::utf8_lossy(shell::url::percent_decode(path));
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

}  // namespace pexora::manifest
