/*
 * Answers page-scheme requests from the embedded front end. The request address becomes a path, a
 * few candidate keys are looked up by binary search, and the first hit is Brotli-decompressed.
 * HTML pages then get their nonce tokens replaced and a Content-Security-Policy header built from
 * the production policy plus the page's hashes. system_random, which reads getrandom, is the
 * default random source.
 */
#include "shell/manifest/serve_embedded.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "platform/utf8.hpp"
#include "shell/manifest/brotli_buffer.hpp"
#include "shell/manifest/content_type.hpp"
#include "shell/manifest/context.hpp"
#include "shell/manifest/page_address.hpp"
#include "shell/manifest/page_policy.hpp"

namespace pexora::manifest {

namespace {

const EmbeddedFile* find_file(const EmbeddedFrontend& frontend, std::string_view key) {
  // The binary search needs the files sorted by key in byte order; a null table finds nothing.
  if (!frontend.files) return nullptr;
  const EmbeddedFile* end = frontend.files + frontend.file_count;
  auto it =
      std::lower_bound(frontend.files, end, key, [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  return it != end && it->key == key ? it : nullptr;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

PolicyAdditions additions_for(const EmbeddedFrontend& frontend, std::string_view key) {
  PolicyAdditions a;
  // Every page gets the whole script hash list; inline hashes are added, by a linear scan, from
  // each entry whose key matches.
  a.script_hashes.assign(frontend.script_hashes, frontend.script_hashes + frontend.script_hash_count);
  for (std::size_t i = 0; i < frontend.inline_hash_count; ++i) {
    const auto& entry = frontend.inline_hashes[i];
    if (entry.key != key) continue;
    for (std::size_t k = 0; k < entry.count; ++k)
      (entry.hashes[k].script ? a.script_hashes : a.style_hashes).push_back(entry.hashes[k].source);
  }
  a.script_nonce_token = frontend.script_nonce_token;
  a.style_nonce_token = frontend.style_nonce_token;
  return a;
}

}  // namespace

bool system_random(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // getrandom may fill fewer bytes than asked, so the loop continues from got; EINTR retries,
    // and any other error answers false.
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> lookup_embedded_file(const EmbeddedFrontend& frontend, std::string_view key) {
  const EmbeddedFile* file = find_file(frontend, key);
  if (!file) return std::nullopt;
  return brotli_decompress(file->compressed);
}

Result<platform::SchemeResponse> serve_embedded_file(const ApplicationContext& context,
                                                     const platform::SchemeRequest& request) {
  return serve_embedded_file(context, request, system_random);
}

Result<platform::SchemeResponse> serve_embedded_file(const ApplicationContext& context,
                                                     const platform::SchemeRequest& request,
                                                     const RandomSource& random) {
  static const EmbeddedFrontend kEmpty{};
  // With no front end, every lookup misses and the request ends in the 500 response.
  const EmbeddedFrontend& frontend = context.frontend ? *context.frontend : kEmpty;
  const std::string path = page_path_from_address(request.url);

  platform::SchemeResponse response;
  std::string key;
  std::optional<std::string> bytes;
  // Candidates are tried in order: path "about" tries "/about", "/about.html",
  // "/about/index.html", then "/index.html", so any unmatched path serves the index page.
  for (std::string candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if ((bytes = lookup_embedded_file(frontend, candidate))) {
      key = std::move(candidate);
      break;
    }
  }
  if (!bytes) {
    // A miss answers status 500 with the path in the body, not an error result.
    response.status = 500;
    response.headers.emplace_back("Access-Control-Allow-Origin", request.origin);
    response.body = "asset not found: " + path;
    return response;
  }

  std::optional<std::string> policy;
  if (ends_with(key, ".html")) {
    // Ill-formed UTF-8 is replaced before tokens are searched; a random-source failure returns an
    // error instead of a response.
    std::string page = platform::is_valid_utf8(*bytes) ? std::move(*bytes) : platform::utf8_lossy(*bytes);
    auto header = build_page_policy(context.config.production_policy, page, additions_for(frontend, key), random);
    if (!header) return make_error(header.error());
    policy = std::move(*header);
    bytes = std::move(page);
  }

  response.status = 200;
  // The type is chosen from the requested path and the final bytes, not from the matched key.
  response.headers.emplace_back("Content-Type", std::string(choose_content_type(path, *bytes)));
  response.headers.emplace_back("Access-Control-Allow-Origin", request.origin);
  if (policy) response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  response.body = std::move(*bytes);
  return response;
}

}  // namespace pexora::manifest
