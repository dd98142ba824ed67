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

// Decodes the whole file. A missing, truncated or corrupt file gives false and leaves out empty.
bool LoadPicture(const std::string& path, Picture& out);

// 0x00BBGGRR of the pixel at (x, y), (0, 0) being the top-left corner.
std::uint32_t PixelColour(const Picture& picture, int x, int y);

// Reads only as much of the file as its size needs. Sizes are left unchanged on failure.
bool PictureSize(const std::string& path, int& width, int& height);

}  // namespace marovin
