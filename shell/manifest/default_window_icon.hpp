#pragma once
// The context's default window icon, built from the application's icon with the build.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pexora::manifest {

inline constexpr int kDefaultWindowIconSide = 32;
inline constexpr std::size_t kDefaultWindowIconBytes = 32 * 32 * 4;

// 32 x 32 pixels of straight RGBA, 4 bytes a pixel, rows top to bottom.
std::span<const std::uint8_t, kDefaultWindowIconBytes> default_window_icon();

}  // namespace pexora::manifest
