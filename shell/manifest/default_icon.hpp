#pragma once
// The default window icon: 32 x 32 RGBA, rows top to bottom.
#include <array>
#include <cstdint>

namespace pexora::manifest {

inline constexpr int kIconSide = 32;
using IconPixels = std::array<std::uint8_t, kIconSide * kIconSide * 4>;

// Drawn when the executable is compiled; nothing is read at run time.
const IconPixels& default_icon_rgba();

}  // namespace pexora::manifest
