#include "shell/manifest/default_icon.hpp"

namespace pexora::manifest {

namespace {

// A sprout on a rounded green tile, sampled 4 x 4 per pixel for smooth edges.
constexpr bool in_tile(double x, double y) {
  constexpr double r = 7, lo = 1, hi = 31;
  double cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
  double cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
  if (x < lo || x > hi || y < lo || y > hi) return false;
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

constexpr bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1;
}

constexpr bool in_sprout(double x, double y) {
  bool stem = x >= 15.2 && x <= 16.8 && y >= 14 && y <= 25;
  bool left_leaf = in_ellipse(x, y, 11.5, 13.5, 4.5, 2.6);
  bool right_leaf = in_ellipse(x, y, 20, 10.5, 4.5, 2.6);
  return stem || left_leaf || right_leaf;
}

constexpr IconPixels draw() {
  IconPixels px{};
  for (int row = 0; row < kIconSide; ++row) {
    for (int col = 0; col < kIconSide; ++col) {
      int tile = 0, sprout = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          double x = col + (sx + 0.5) / 4, y = row + (sy + 0.5) / 4;
          if (!in_tile(x, y)) continue;
          ++tile;
          if (in_sprout(x, y)) ++sprout;
        }
      }
      // Tile colour from #3fb98f at the top to #1f8a78 at the bottom.
      double t = row / 31.0;
      double r = 0x3f + (0x1f - 0x3f) * t, g = 0xb9 + (0x8a - 0xb9) * t, b = 0x8f + (0x78 - 0x8f) * t;
      double white = tile ? static_cast<double>(sprout) / tile : 0;
      // Rounds by adding a half: lround is not constexpr, and the values are never negative.
      auto mix = [&](double c) {
        return static_cast<std::uint8_t>(c + (255 - c) * white + 0.5);  // NOLINT(bugprone-incorrect-roundings)
      };
      auto* p = &px[static_cast<std::size_t>(row * kIconSide + col) * 4];
      p[0] = mix(r);
      p[1] = mix(g);
      p[2] = mix(b);
      p[3] = static_cast<std::uint8_t>(tile * 255 / 16);
    }
  }
  return px;
}

constexpr IconPixels kIcon = draw();

}  // namespace

const IconPixels& default_icon_rgba() { return kIcon; }

}  // namespace pexora::manifest
