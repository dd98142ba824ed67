#pragma once
// Converting a texture image found in another image type to the type the scene asks for.
// Read: every type LoadPicture decodes (JPEG, PNG, BMP, GIF, TGA, TIFF, PCX); DDS is not read.
// Written: jpg, png, bmp (stb_image_write) and tif (libtiff); no writer for pcx, gif or dds.
#include <span>
#include <string>
#include <string_view>

namespace marovin {

// The extensions looked for when a texture is missing in its output type, in order of preference
// (lossless types first).
std::span<const char* const> ConvertibleImageTypes();

// True when a texture can be written in this output type (letter case ignored).
bool CanWriteImageType(std::string_view type);

// Decodes source and writes it as an image of type to destination (a temporary file renamed
// when complete). False with the reason when the source cannot be decoded (the reason names no
// file) or the file cannot be written (it names the destination).
bool ConvertImageFile(const std::string& source, const std::string& destination, std::string_view type,
                      std::string& error);

}  // namespace marovin
