/*
 * Builds small images in memory and returns their encoded bytes as strings. The grey and 16-bit
 * height maps are laid out by hand: a 54-byte header block, then a palette if there is one, then
 * the samples, with Put16 and Put32 filling in the numbers. Colour pictures go through
 * stb_image_write instead, whose output is gathered by a callback.
 */
#include "support/TestImages.h"

#include <stb/stb_image_write.h>

#include <stdexcept>

namespace marovin::testing {

// Low byte first, as BMP wants it: 0x1234 becomes 34 12. The string must already reach past at +
// 1, since nothing is appended.
void Put16(std::string& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Fields not set here stay zero, which for the compression field means plain pixels. A negative
// height keeps its bit pattern through the cast.
std::string BmpHeaders(std::int32_t w, std::int32_t h, int bits, std::uint32_t offBits, size_t dataSize) {
  std::string b(54, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(offBits + dataSize));
  Put32(b, 10, offBits);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(w));
  Put32(b, 22, static_cast<std::uint32_t>(h));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint32_t>(bits));
  Put32(b, 34, static_cast<std::uint32_t>(dataSize));
  return b;
}

std::string Bmp16(std::int32_t w, std::int32_t h, const std::vector<std::uint16_t>& samples) {
  std::string data(samples.size() * 2, '\0');
  for (size_t i = 0; i < samples.size(); ++i) Put16(data, 2 * i, samples[i]);
  return BmpHeaders(w, h, 16, 54, data.size()) + data;
}

std::string Bmp8(int w, int h, const std::vector<std::uint8_t>& topDown) {
  std::string palette(1024, '\0');
  for (int g = 0; g < 256; ++g)
    for (int k = 0; k < 3; ++k) palette[static_cast<size_t>(4 * g + k)] = static_cast<char>(g);
  // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8.
  const int stride = (w + 3) / 4 * 4;
  std::string data(static_cast<size_t>(stride * h), '\0');
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      data[static_cast<size_t>((h - 1 - r) * stride + c)] = static_cast<char>(topDown[static_cast<size_t>(r * w + c)]);
  std::string b = BmpHeaders(w, h, 8, 54 + 1024, data.size());
  Put32(b, 46, 256);
  return b + palette + data;
}

std::string Flat8(int w, int h, std::uint8_t level) {
  return Bmp8(w, h, std::vector<std::uint8_t>(static_cast<size_t>(w * h), level));
}

namespace {
// The writers may deliver a file in several pieces, so each call appends to the string behind
// context.
void AppendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::string Picture(const std::string& type, int w, int h) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w * h * 3));
  // A repeating byte pattern (0, 37, 74, ... 222, then 259 wraps to 3) gives the same varied
  // picture on every run.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 37) & 0xFF);
  std::string out;
  if (type == "png")
    stbi_write_png_to_func(&AppendTo, &out, w, h, 3, rgb.data(), w * 3);
  else if (type == "bmp")
    stbi_write_bmp_to_func(&AppendTo, &out, w, h, 3, rgb.data());
  else if (type == "jpg")
    stbi_write_jpg_to_func(&AppendTo, &out, w, h, 3, rgb.data(), 90);
  else
    throw std::invalid_argument("no writer for " + type);
  return out;
}

}  // namespace marovin::testing
