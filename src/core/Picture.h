#pragma once
// Pictures of texture images and height maps: size and pixel colours.
// JPEG, PNG, BMP, GIF and TGA are decoded by stb_image, TIFF by libtiff, PCX here.
// The format is recognised from the file's first bytes, not from its name.
#include <cstdint>
#include <string>
#include <vector>

namespace marovin {

struct Picture {
  int width = 0;
  int height = 0;
  // Red, green, blue bytes per pixel; rows from the top, pixels from the left.
  std::vector<std::uint8_t> rgb;
};

// What the picture box reports for a point outside the picture.
inline constexpr std::uint32_t kNoPixelColour = 0xFFFFFFFFu;

// The largest picture decoded: a header may claim any size, the pixels must fit in memory.
inline constexpr long long kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 64000000;
bool PictureSizeAllowed(long long width, long long height);

// Decodes the whole file. A missing, truncated or corrupt file gives false and leaves out empty;
// a picture larger than the limits above is refused before decoding, with refusal (when given)
// naming the file and its size.
bool LoadPicture(const std::string& path, Picture& out, std::string* refusal = nullptr);

// 0x00BBGGRR of the pixel at (x, y), (0, 0) being the top-left corner.
std::uint32_t PixelColour(const Picture& picture, int x, int y);

// Reads only as much of the file as its size needs. Sizes are left unchanged on failure.
bool PictureSize(const std::string& path, int& width, int& height);

}  // namespace marovin
