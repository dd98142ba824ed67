/*
 * Turns a light's brightness, hue and saturation into scene colour text. The inputs are rounded to
 * 16-bit integers, converted to RGB bytes by sector arithmetic, and each byte picks its ready text
 * from a shared table. The string-returning form wraps the appending one, so both give the same
 * text.
 */
#include "environment/ColorMath.h"

#include <array>
#include <cmath>

#include "core/Numbers.h"

namespace marovin {

namespace {

// Colour channels round to nearest, ties to even (127.5 gives 128, 126.5 gives 126): the scene's
// colour values are defined by that rounding.
int32_t RoundEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Limits before the cast, because converting an out-of-range double to an integer is undefined.
int16_t ToInt16(double x) {
  double r = std::nearbyint(x);
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<int16_t>(r);
}

uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

RgbBytes HsvToRgb(int16_t hue, int16_t saturation, int16_t value) {
  int32_t h = hue, s = saturation, v = value;
  if (s > 255) s = 255;
  if (v > 255) v = 255;
  if (s < 0) s = 0;
  if (v < 0) v = 0;
  if (s == 0) return {ToByte(v), ToByte(v), ToByte(v)};
  h %= 768;
  // The remainder of a negative hue is negative: -1 becomes 767, keeping i within 0 to 5.
  if (h < 0) h += 768;
  const int32_t i = h / 128;
  const int32_t f = h % 128;
  const int32_t p = RoundEven(static_cast<double>((255 - s) * v) / 255.0);
  // 32640 is 128 * 255; with f 32 and s and v 255, 24480 * 255 / 32640 = 191.25 gives 191.
  const int32_t q = RoundEven(static_cast<double>((32640 - f * s) * v) / 32640.0);
  const int32_t x = (32640 - (128 - f) * s) * v;
  int32_t t = RoundEven(static_cast<double>(x) / 32640.0);
  if (x % 32640 >= 16320) ++t;
  if (t > 255) t = 255;
  const uint8_t V = ToByte(v), P = ToByte(p), Q = ToByte(q), T = ToByte(t);
  switch (i) {
    case 0: return {V, T, P};
    case 1: return {Q, V, P};
    case 2: return {P, V, T};
    case 3: return {P, Q, V};
    case 4: return {T, P, V};
    default: return {V, P, Q};
  }
}

double ColorByteToScene(uint8_t c) { return std::sqrt(c / 255.0); }

namespace {

// The scene text of each colour byte, made once on first use: a level's colours repeat.
const std::string& ColorByteText(uint8_t c) {
  static const std::array<std::string, 256> kTexts = [] {
    std::array<std::string, 256> texts;
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = FormatFlt(ColorByteToScene(static_cast<uint8_t>(i)));
    return texts;
  }();
  return kTexts[c];
}

}  // namespace

void AppendLightColorText(std::string& out, double brightness, double hue, double saturation) {
  // Saturation is inverted because 0 means grey in HsvToRgb; a hue of 255 becomes 765, still
  // inside the 768-step circle.
  const RgbBytes c = HsvToRgb(ToInt16(hue * 3), ToInt16(255 - saturation), ToInt16(brightness));
  out += ColorByteText(c.R);
  out += ' ';
  out += ColorByteText(c.G);
  out += ' ';
  out += ColorByteText(c.B);
}

std::string LightColorText(double brightness, double hue, double saturation) {
  std::string text;
  text.reserve(32);
  AppendLightColorText(text, brightness, hue, saturation);
  return text;
}

}  // namespace marovin
