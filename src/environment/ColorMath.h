#pragma once
// Unreal light colours (brightness, hue, saturation) to scene colours.
#include <cstdint>
#include <string>

namespace marovin {

struct RgbBytes {
  uint8_t R = 0, G = 0, B = 0;
};

// Hue in steps of 1/768 of the circle (six sectors of 128 steps); S and V 0..255.
// Negative S or V clamp to 0.
RgbBytes HsvToRgb(int16_t hue, int16_t saturation, int16_t value);

// sqrt(c / 255): brightens dark channels.
double ColorByteToScene(uint8_t c);

// "r g b" from Unreal brightness, hue (0..255) and saturation (255 = no colour).
std::string LightColorText(double brightness, double hue, double saturation);
// LightColorText's text appended to out.
void AppendLightColorText(std::string& out, double brightness, double hue, double saturation);

}  // namespace marovin
