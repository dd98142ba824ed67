#pragma once
// Texture size of a DDS file, read from its header.
#include <cstdint>
#include <string>

namespace marovin {

// Height and width from the header that follows the 4-byte signature (file offsets 12 and 16),
// narrowed to 16 bits. The signature is not checked. A file that cannot be opened or is too
// short for the header gives false and leaves height and width unchanged.
bool ReadDdsSize(const std::string& file, std::int16_t& height, std::int16_t& width);

}  // namespace marovin
