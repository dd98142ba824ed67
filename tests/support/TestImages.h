#pragma once
// Small image files written by tests: BMP height maps and pictures, PNG and JPEG textures.
#include <cstdint>
#include <string>
#include <vector>

namespace marovin::testing {

void Put16(std::string& b, size_t at, std::uint32_t v);
void Put32(std::string& b, size_t at, std::uint32_t v);
// The two BMP headers (file header and 40-byte info header).
std::string BmpHeaders(std::int32_t w, std::int32_t h, int bits, std::uint32_t offBits, size_t dataSize);
// 16-bit samples in file order (bottom row first), rows unpadded.
std::string Bmp16(std::int32_t w, std::int32_t h, const std::vector<std::uint16_t>& samples);
// 8-bit grey picture with a grey palette; levels given top row first.
std::string Bmp8(int w, int h, const std::vector<std::uint8_t>& topDown);
std::string Flat8(int w, int h, std::uint8_t level = 127);
// A w x h colour picture in the named type: "png", "bmp" or "jpg".
std::string Picture(const std::string& type, int w, int h);

}  // namespace marovin::testing
