/*
 * Assembles the content security policy as directive names, each followed by its sources, joined
 * with "; ", e.g. "object-src 'none'; base-uri 'none'".
 */
#include "shell/manifest/content_policy.hpp"

#include <utility>
#include <vector>

#include "platform/framework.hpp"

namespace pexora::manifest {

namespace {

using Sources = std::vector<std::string>;

// The scheme form and the http and https origins of its host under localhost.
Sources three_forms(std::string_view scheme) {
  std::string s(scheme);
  return {s + ":", "http://" + s + ".localhost", "https://" + s + ".localhost"};
}

Sources join(std::initializer_list<Sources> parts) {
  Sources out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string write(const std::vector<std::pair<std::string, Sources>>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

}  // namespace

std::string production_policy(std::string_view boot_script_hash) {
  auto asset = three_forms(platform::kAssetScheme);
  Sources script{"'self'", "'wasm-unsafe-eval'"};
  // An empty hash adds no source, leaving script-src with only 'self' and 'wasm-unsafe-eval'.
  if (!boot_script_hash.empty()) script.emplace_back(boot_script_hash);
  // The directives appear in the output in this order. default-src takes only the asset scheme
  // form, while img-src takes all three asset forms and connect-src all three IPC forms.
  return write({
      {"default-src", {"'self'", "customprotocol:", asset[0]}},
      {"img-src", join({{"'self'"}, asset, {"data:", "blob:", "https:"}})},
      {"media-src", {"'self'", "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", join({{"'self'", "blob:"}, three_forms(platform::kIpcScheme), {"https:", "wss:"}})},
      {"script-src", script},
      {"worker-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  });
}

}  // namespace pexora::manifest
