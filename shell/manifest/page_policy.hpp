#pragma once
// The content security policy header of one HTML response.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "shell/manifest/embedded_files.hpp"

namespace pexora::manifest {

struct PolicyAdditions {
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  std::string_view script_nonce_token;
  std::string_view style_nonce_token;
};

// Replaces every nonce token in `page` by a fresh decimal number and answers the header
// value: `policy` with the nonces and hashes added to "script-src" and "style-src".
// Fails with "failed to get random bytes" when the random source does.
Result<std::string> build_page_policy(std::string_view policy, std::string& page, const PolicyAdditions& additions,
                                      const RandomSource& random);

}  // namespace pexora::manifest
