// The update manifest as the check reads it: JSON text, then its rules against the
// running version and the build's key. A found update is newer and carries what it read.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/updater/check.hpp"
#include "shell/updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell::updater;
  pexora::Json manifest = pexora::Json::parse(pexora::fuzz::as_text(data, size), nullptr, false);
  if (manifest.is_discarded()) return 0;
  RequestSettings settings;
  settings.pubkey = PEXORA_UPDATE_PUBKEY;
  auto reading = read_manifest(manifest, "0.8.1", settings);
  if (!reading.update) return 0;
  FUZZ_CHECK(!reading.failure);
  auto found = parse_version_text(reading.update->version);
  FUZZ_CHECK(found && compare_precedence(*found, *parse_semver("0.8.1")) == std::strong_ordering::greater);
  return 0;
}
