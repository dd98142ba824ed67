#include <gtest/gtest.h>

#include <array>

#include "environment/ColorMath.h"

namespace marovin {
namespace {

struct HsvCase {
  int16_t h, s, v;
  int r, g, b;
};

TEST(ColorMath, HsvToRgbSectorsAndRounding) {
  const HsvCase cases[] = {
      {0, 0, 64, 64, 64, 64},        // no saturation: grey of the value
      {0, 255, 255, 255, 0, 0},      // pure red
      {9, 255, 255, 255, 19, 0},     // t gets the extra step: plain rounding gives 18
      {6, 255, 255, 255, 13, 0},     // 11.95 rounds to 12, remainder at least half: 13
      {9, 255, 100, 100, 7, 0},      // 7.03: remainder below half, no extra step
      {64, 255, 255, 255, 129, 0},   // 127.5 rounds to 128 (even), remainder exactly half: 129
      {128, 255, 255, 255, 255, 0},  // sector 1 starts at yellow
      {192, 255, 255, 128, 255, 0},  // q = 127.5 -> 128 (ties to even)
      {256, 255, 255, 0, 255, 0},    // sector 2: green
      {384, 255, 255, 0, 255, 255},  // sector 3: cyan
      {512, 255, 255, 0, 0, 255},    // sector 4: blue
      {640, 255, 255, 255, 0, 255},  // sector 5: magenta
      {700, 128, 200, 200, 100, 153},
      {777, 255, 255, 255, 19, 0},   // hue wraps: 777 - 768 = 9
      {-759, 255, 255, 255, 19, 0},  // -759 + 768 = 9
      {9, 300, 400, 255, 19, 0},     // S and V above 255 are capped
      {9, -5, 100, 100, 100, 100},   // negative saturation clamps to 0: grey
      {9, 255, -20, 0, 0, 0},        // negative value clamps to 0: black
  };
  for (const auto& c : cases) {
    RgbBytes got = HsvToRgb(c.h, c.s, c.v);
    EXPECT_EQ((std::array<int, 3>{got.R, got.G, got.B}), (std::array<int, 3>{c.r, c.g, c.b}))
        << "h=" << c.h << " s=" << c.s << " v=" << c.v;
  }
}

TEST(ColorMath, ColorByteToSceneIsSquareRoot) {
  EXPECT_DOUBLE_EQ(ColorByteToScene(0), 0.0);
  EXPECT_DOUBLE_EQ(ColorByteToScene(255), 1.0);
  EXPECT_NEAR(ColorByteToScene(64), 0.5009794, 1e-7);
}

TEST(ColorMath, LightColorText) {
  struct Case {
    double brightness, hue, saturation;
    const char* text;
  } cases[] = {
      {64, 0, 255, "0.500979 0.500979 0.500979"},  // the default light
      {255, 0, 0, "1 0 0"},
      {255, 3, 0, "1 0.272965 0"},                 // bytes 255, 19, 0
      {255, 0, 254.5, "1 1 1"},                    // S = 0.5 rounds to 0 (ties to even)
      {255, 0, 253.5, "1 0.996071 0.996071"},      // S = 1.5 rounds to 2: bytes 255, 253, 253
      {-10, 0, 255, "0 0 0"},                      // negative brightness clamps to black
      {255, 0, 300, "1 1 1"},                      // saturation above 255: no colour
  };
  for (const auto& c : cases)
    EXPECT_EQ(LightColorText(c.brightness, c.hue, c.saturation), c.text)
        << c.brightness << " " << c.hue << " " << c.saturation;
}

}  // namespace
}  // namespace marovin
