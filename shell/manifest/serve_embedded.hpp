#pragma once
// Serving the embedded front end on the page scheme.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application_spec.hpp"
#include "shell/manifest/embedded_files.hpp"

namespace pexora::manifest {

struct ApplicationContext;

// The decompressed bytes, or nothing when absent or not decompressible.
std::optional<std::string> lookup_embedded_file(const EmbeddedFrontend& frontend, std::string_view key);

// The system's random source (getrandom).
bool system_random(std::uint8_t* out, std::size_t size);

// Answers one request to the page scheme (off the main thread).
Result<platform::SchemeResponse> serve_embedded_file(const ApplicationContext& context,
                                                     const platform::SchemeRequest& request);
// The same with the random source for nonces given.
Result<platform::SchemeResponse> serve_embedded_file(const ApplicationContext& context,
                                                     const platform::SchemeRequest& request,
                                                     const RandomSource& random);

}  // namespace pexora::manifest
