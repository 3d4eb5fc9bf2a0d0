/*
 * Checks the configured endpoints for a newer, signed release. run_update_check fills each
 * endpoint template with the running version, target, architecture and bundle type, insists on
 * https, reads at most 4 MiB of body and hands the parsed JSON to read_manifest. read_manifest
 * validates the version, optional notes and date, picks the platform entry and compares precedence
 * with the running version; only for a newer version does it build the FoundUpdate and check its
 * minisign signature against the configured key. A transport or status failure moves on to the
 * next endpoint; every other outcome ends the loop at once.
 */
#include "shell/updater/check.hpp"

#include "shell/semver.hpp"
#include "shell/updater/http_client.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace {

// Manifests are small; anything larger is not one.
constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

// A reading with no update, the given failure kind and its log text.
ManifestReading manifest_failure(CheckFailure kind, std::string detail) {
  return ManifestReading{std::nullopt, kind, std::move(detail)};
}

}  // namespace

ManifestReading read_manifest(const Json& m, const std::string& current_version, const RequestSettings& request) {
  if (!m.is_object()) return manifest_failure(CheckFailure::Manifest, "manifest is not an object");
  const Json* version_value = nullptr;
  // The version comes from "version", falling back to "name" only when "version" is absent; a
  // present but non-string "version" fails rather than falling back.
  if (auto it = m.find("version"); it != m.end()) {
    version_value = &*it;
  } else if (auto nt = m.find("name"); nt != m.end()) {
    version_value = &*nt;
  }
  if (!version_value || !version_value->is_string())
    return manifest_failure(CheckFailure::Manifest, "manifest: missing version");
  std::string_view version_text = version_value->get_ref<const std::string&>();
  while (!version_text.empty() && version_text.front() == 'v') version_text.remove_prefix(1);
  auto version = parse_semantic_version(version_text);
  if (!version) return manifest_failure(CheckFailure::Manifest, "manifest: version is not a semantic version");

  std::optional<std::string> notes;
  // Notes and pub_date may be missing or null; when present they must be text, and a date must
  // pass valid_rfc3339, though its value is not kept.
  if (auto it = m.find("notes"); it != m.end() && !it->is_null()) {
    if (!it->is_string()) return manifest_failure(CheckFailure::Manifest, "manifest: notes is not text");
    notes = it->get<std::string>();
  }
  if (auto it = m.find("pub_date"); it != m.end() && !it->is_null()) {
    if (!it->is_string() || !valid_rfc3339(it->get_ref<const std::string&>()))
      return manifest_failure(CheckFailure::Manifest, "manifest: pub_date is not an RFC 3339 date-time");
  }

  // Without a platforms object the manifest's top level is the entry, so url and signature are
  // read from the root; otherwise the first key from platform_keys() that is present wins.
  const Json* entry = &m;
  if (auto it = m.find("platforms"); it != m.end() && !it->is_null()) {
    if (!it->is_object()) return manifest_failure(CheckFailure::Manifest, "manifest: platforms is not an object");
    entry = nullptr;
    for (const auto& key : platform_keys()) {
      if (auto pt = it->find(key); pt != it->end()) {
        entry = &*pt;
        break;
      }
    }
    // No matching key gives TargetNotFound, while an entry that is not an object gives Manifest.
    if (!entry) return manifest_failure(CheckFailure::TargetNotFound, "manifest: no entry for this platform");
    if (!entry->is_object())
      return manifest_failure(CheckFailure::Manifest, "manifest: platform entry is not an object");
  }
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return manifest_failure(CheckFailure::Manifest, "manifest: missing url or signature");

  // The running version is parsed only after the manifest passes its own checks, so a bad manifest
  // is reported first.
  auto current = parse_version_text(current_version);
  if (!current) return manifest_failure(CheckFailure::Other, "the running version is not a semantic version");
  // Equal or older, e.g. manifest 1.2.0 against running 1.2.0, answers an empty reading: no update
  // and no failure.
  if (compare_precedence(*version, *current) != std::strong_ordering::greater) return {};

  FoundUpdate update;
  update.version = std::string(version_text);
  update.notes = std::move(notes);
  update.raw = m;
  update.url = url->get<std::string>();
  update.signature = signature->get<std::string>();
  update.request = request;

  // The signature must already name this version and come from our key.
  auto key = parse_minisign_key(request.pubkey);
  auto sig = parse_minisign_signature(update.signature);
  // When both the key and the signature fail to parse, the key's error is the one reported.
  if (!key || !sig) return manifest_failure(CheckFailure::Signature, !key ? key.error() : sig.error());
  // The signature is checked against the update's stripped version text and the request's
  // require_signed_version setting.
  if (auto st = verify_signature_envelope(*key, *sig, update.version, request.require_signed_version); !st)
    return manifest_failure(CheckFailure::Signature, st.error());
  return ManifestReading{std::move(update), std::nullopt, {}};
}

CheckResult run_update_check(const CheckRequest& req) {
  // No endpoints is a configuration failure; an empty build_arch() leaves no architecture to ask
  // for.
  if (req.endpoints.empty()) return {std::nullopt, CheckFailure::Config, "no endpoint configured"};
  if (*build_arch() == '\0') return {std::nullopt, CheckFailure::Other, "unsupported platform"};
  const std::vector<std::pair<std::string, std::string>> values = {
      {"current_version", req.current_version}, {"target", "linux"}, {"arch", build_arch()}, {"bundle_type", "app"}};

  // Returned only when every endpoint failed in transport or status; each failure overwrites it,
  // so the last endpoint's reason is the one reported.
  CheckResult last{std::nullopt, CheckFailure::Manifest, "no endpoint gave a manifest"};
  for (const auto& endpoint : req.endpoints) {
    const std::string url = fill_url_template(endpoint, values);
    auto scheme = url_scheme(url);
    // A malformed or non-https URL ends the whole check instead of trying later endpoints.
    if (!scheme) return {std::nullopt, CheckFailure::Other, "endpoint is not a valid URL: " + url};
    if (*scheme != "https") return {std::nullopt, CheckFailure::Config, "endpoint does not use https: " + url};

    HttpRequest http;
    http.url = url;
    http.headers.push_back("Accept: application/json");
    for (const auto& [name, value] : req.request.headers) http.headers.push_back(name + ": " + value);
    http.timeout = req.request.timeout;
    http.ca_file = req.request.ca_file;
    http.stop = req.request.stop;
    std::string body;
    bool too_large = false;
    HttpResponse response;
    auto failure = http_get(
        http, nullptr,
        [&](std::string_view chunk) {
          // Returning false stops the transfer once the next chunk would pass 4 MiB, and the
          // assignment sets too_large so this case is told apart from other http_get failures; a
          // body of exactly 4 MiB is still accepted.
          if (body.size() + chunk.size() > kMaxManifestBytes) return !(too_large = true);
          body.append(chunk);
          return true;
        },
        &response);
    if (too_large) return {std::nullopt, CheckFailure::Manifest, "manifest too large"};
    if (failure) {
      // An HTTP status failure counts as a manifest failure and anything else as a network
      // failure; either way the next endpoint is tried.
      last = {std::nullopt, failure->kind == HttpFailure::Kind::Status ? CheckFailure::Manifest : CheckFailure::Network,
              failure->text};
      continue;
    }
    // 204 No Content means the server has no update: an empty result with no failure.
    if (response.status == 204) return {};
    // The JSON reader takes a NUL for the end of its input; no JSON text holds one.
    Json manifest =
        body.find('\0') == std::string::npos ? Json::parse(body, nullptr, false) : Json(Json::value_t::discarded);
    if (manifest.is_discarded()) return {std::nullopt, CheckFailure::Manifest, "manifest is not JSON"};
    auto reading = read_manifest(manifest, req.current_version, req.request);
    // The first endpoint that returns a manifest decides the outcome, and later endpoints are not
    // tried.
    return {std::move(reading.update), reading.failure, std::move(reading.detail)};
  }
  return last;
}

}  // namespace pexora::shell::updater
