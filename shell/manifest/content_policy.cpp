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

std::vector<std::pair<std::string, Sources>> shared_head() {
  auto asset = three_forms(platform::kAssetScheme);
  return {
      {"default-src", {"'self'", "customprotocol:", asset[0]}},
      {"img-src", join({{"'self'"}, asset, {"data:", "blob:", "https:"}})},
      {"media-src", {"'self'", "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
  };
}

Sources connect_sources() { return join({{"'self'", "blob:"}, three_forms(platform::kIpcScheme), {"https:", "wss:"}}); }

}  // namespace

std::string production_policy(std::string_view boot_script_hash) {
  auto d = shared_head();
  Sources script{"'self'", "'wasm-unsafe-eval'"};
  if (!boot_script_hash.empty()) script.emplace_back(boot_script_hash);
  d.push_back({"connect-src", connect_sources()});
  d.push_back({"script-src", script});
  d.push_back({"worker-src", {"'self'", "blob:"}});
  d.push_back({"object-src", {"'none'"}});
  d.push_back({"base-uri", {"'none'"}});
  d.push_back({"form-action", {"'self'"}});
  d.push_back({"frame-ancestors", {"'none'"}});
  return write(d);
}

std::string development_policy() {
  auto d = shared_head();
  d.push_back(
      {"connect-src", join({connect_sources(),
                            {"http://127.0.0.1:*", "http://localhost:*", "ws://127.0.0.1:*", "ws://localhost:*"}})});
  d.push_back({"script-src", {"'self'", "'unsafe-inline'", "'wasm-unsafe-eval'"}});
  d.push_back({"worker-src", {"'self'", "blob:"}});
  d.push_back({"object-src", {"'none'"}});
  d.push_back({"base-uri", {"'self'"}});
  d.push_back({"frame-ancestors", {"'none'"}});
  return write(d);
}

}  // namespace pexora::manifest
