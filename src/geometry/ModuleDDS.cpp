/*
 * Takes a texture's height and width from the fixed-size start of a DDS file without loading its
 * pixels.
 */
#include "geometry/ModuleDDS.h"

#include <array>
#include <fstream>

namespace marovin {
namespace {

constexpr std::size_t kSignatureSize = 4;
// DDS_HEADER: dwSize, dwFlags, dwHeight, dwWidth, ... 124 bytes in all.
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kHeightInHeader = 8;
constexpr std::size_t kWidthInHeader = 12;

// Assembled byte by byte, so neither the host's byte order nor alignment matters: 00 01 00 00
// gives 256.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool ReadDdsSize(const std::string& file, std::int16_t& height, std::int16_t& width) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, kSignatureSize> signature{};
  std::array<unsigned char, kHeaderSize> header{};
  if (!in.read(signature.data(), signature.size())) return false;
  // A read that comes up short fails, so files under 128 bytes never reach the assignments.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
  height = static_cast<std::int16_t>(Le32(header.data() + kHeightInHeader));
  width = static_cast<std::int16_t>(Le32(header.data() + kWidthInHeader));
  return true;
}

}  // namespace marovin
