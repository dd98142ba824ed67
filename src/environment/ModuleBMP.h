#pragma once
// Height-map images: the BMP headers, the raw samples of 16-bit maps and one height per grid
// position. Maps of other depths (and other image types) are read through the picture component.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Picture.h"

namespace marovin {

// 14 bytes at file offset 0; all values little-endian.
struct BmpFileHeader {
  std::uint16_t bfType = 0;  // "BM"
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;  // file offset of the pixel data
};

// 40 bytes at file offset 14.
struct BmpInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // negative: a top-down picture
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

// The samples of a 16-bit map in file order (bottom row first), exactly width samples a row.
using HeightSamples16 = std::vector<std::int16_t>;

// Both headers; false (headers left zero) when the file cannot be opened or is shorter than them.
bool ReadBmpHeaders(const std::string& path, BmpFileHeader& file, BmpInfoHeader& info);
// The info header; all zero when the file cannot be read.
BmpInfoHeader ReadBmpHeader(const std::string& path);
// The header a height map is converted by: a BMP's own; for a file of another type that the
// picture component decodes, its pixel size with 24 bits a pixel (its BMP header would be bytes
// of some other format).
BmpInfoHeader ReadHeightMapHeader(const std::string& path);

// width x height samples from bfOffBits, rows not padded. A file that ends early gives the
// samples read so far; the missing ones read as 0.
HeightSamples16 ReadBmp16(const std::string& path);

// Decodes the height map; throws std::runtime_error with "File not found" or "Invalid picture".
void LoadHeightPicture(const std::string& path, Picture& picture);

// The raw level at row r (0 = top) and column c (0 = left): the unsigned 16-bit sample for a
// 16-bit map, otherwise the blue byte of the picture's pixel.
std::uint32_t HeightLevel(int r, int c, const BmpInfoHeader& info, const HeightSamples16& samples,
                          const Picture& picture);
// Height in steps of a raw level: level / 256 - 128 for 16-bit maps, level - 127 otherwise.
double LevelToHeight(std::uint32_t level, const BmpInfoHeader& info);
double HeightSample(int r, int c, const BmpInfoHeader& info, const HeightSamples16& samples,
                    const Picture& picture);

}  // namespace marovin
