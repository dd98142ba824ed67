/*
 * Reads height-map images and turns them into one height per grid position. Both headers are
 * decoded from a single block at the start of the file; 16-bit maps then have their raw samples
 * read straight from the file, while other depths go through the picture component. HeightLevel
 * and LevelToHeight both choose their branch by biBitCount, so they must be given the header that
 * belongs to the samples and picture passed along with it.
 */
#include "environment/ModuleBMP.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/FileSystem.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The 14-byte file header plus the 40-byte info header; the offsets in ReadHeaders count from the
// start of this block.
constexpr size_t kHeadersSize = 54;

// The file under its on-disk name (lookups ignore letter case).
std::string OnDisk(const std::string& path) {
  // A path that cannot be resolved is used as given, which leaves it to the caller's own open or
  // existence check to fail.
  std::string resolved = ResolveCaseInsensitive(path);
  return resolved.empty() ? path : resolved;
}

// A failed fopen gives an empty pointer, for which unique_ptr never calls fclose; an open file is
// closed on every early return of the readers.
FilePtr Open(const std::string& path) { return FilePtr(std::fopen(OnDisk(path).c_str(), "rb"), &std::fclose); }

// Low byte first: the file bytes 0x42 0x4D become 0x4D42, the value ReadHeightMapHeader compares
// with.
std::uint16_t U16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
std::uint32_t U32(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::int32_t I32(const unsigned char* b) { return static_cast<std::int32_t>(U32(b)); }

// Fields are decoded one at a time because the structs may hold padding, for instance after the
// 2-byte bfType. A short read returns before either header is touched.
bool ReadHeaders(std::FILE* f, BmpFileHeader& file, BmpInfoHeader& info) {
  unsigned char b[kHeadersSize];
  if (std::fread(b, 1, kHeadersSize, f) != kHeadersSize) return false;
  file.bfType = U16(b);
  file.bfSize = U32(b + 2);
  file.bfReserved1 = U16(b + 6);
  file.bfReserved2 = U16(b + 8);
  file.bfOffBits = U32(b + 10);
  info.biSize = U32(b + 14);
  info.biWidth = I32(b + 18);
  info.biHeight = I32(b + 22);
  info.biPlanes = U16(b + 26);
  info.biBitCount = U16(b + 28);
  info.biCompression = U32(b + 30);
  info.biSizeImage = U32(b + 34);
  info.biXPelsPerMeter = I32(b + 38);
  info.biYPelsPerMeter = I32(b + 42);
  info.biClrUsed = U32(b + 46);
  info.biClrImportant = U32(b + 50);
  return true;
}

}  // namespace

bool ReadBmpHeaders(const std::string& path, BmpFileHeader& file, BmpInfoHeader& info) {
  file = BmpFileHeader();
  info = BmpInfoHeader();
  FilePtr f = Open(path);
  if (!f) return false;
  BmpFileHeader fh;
  BmpInfoHeader ih;
  if (!ReadHeaders(f.get(), fh, ih)) return false;
  file = fh;
  info = ih;
  return true;
}

BmpInfoHeader ReadBmpHeader(const std::string& path) {
  BmpFileHeader file;
  BmpInfoHeader info;
  ReadBmpHeaders(path, file, info);
  return info;
}

BmpInfoHeader ReadHeightMapHeader(const std::string& path) {
  BmpFileHeader file;
  BmpInfoHeader info;
  const bool read = ReadBmpHeaders(path, file, info);
  if (read && file.bfType == 0x4D42) return info;  // "BM"
  int width = 0, height = 0;
  // If no size can be had either, the caller gets the header as first read: zeros, or the fields
  // decoded from whatever bytes were there.
  if (!PictureSize(OnDisk(path), width, height)) return info;
  BmpInfoHeader picture;
  picture.biSize = 40;
  picture.biWidth = width;
  picture.biHeight = height;
  picture.biPlanes = 1;
  // Any depth but 16 sends HeightLevel and LevelToHeight down the picture branch.
  picture.biBitCount = 24;
  return picture;
}

HeightSamples16 ReadBmp16(const std::string& path) {
  HeightSamples16 samples;
  FilePtr f = Open(path);
  if (!f) return samples;
  BmpFileHeader file;
  BmpInfoHeader info;
  if (!ReadHeaders(f.get(), file, info)) return samples;
  // A top-down map yields no samples: HeightLevel's index relies on the bottom row coming first.
  if (info.biWidth <= 0 || info.biHeight <= 0) return samples;
  const long long wanted = static_cast<long long>(info.biWidth) * info.biHeight;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return samples;
  const long long size = std::ftell(f.get());
  if (size < 0 || static_cast<long long>(file.bfOffBits) >= size) return samples;
  // Never more than the file holds: a damaged header must not allocate gigabytes.
  const long long available = (size - static_cast<long long>(file.bfOffBits)) / 2;
  // A 4 x 3 map wants 12 samples; with data at offset 54 in a 70-byte file only 8 exist.
  // HeightLevel then returns 0 for indexes 8 to 11, the top row.
  const long long count = wanted < available ? wanted : available;
  if (std::fseek(f.get(), static_cast<long>(file.bfOffBits), SEEK_SET) != 0) return samples;
  std::vector<unsigned char> bytes(static_cast<size_t>(count) * 2);
  // With an element size of 2, fread counts whole samples only.
  const size_t got = std::fread(bytes.data(), 2, static_cast<size_t>(count), f.get());
  samples.resize(got);
  for (size_t i = 0; i < got; ++i) samples[i] = static_cast<std::int16_t>(U16(&bytes[2 * i]));
  return samples;
}

void LoadHeightPicture(const std::string& path, Picture& picture) {
  const std::string file = OnDisk(path);
  if (!FileExists(file)) throw std::runtime_error("File not found");
  std::string refusal;
  if (!LoadPicture(file, picture, &refusal)) throw std::runtime_error(refusal.empty() ? "Invalid picture" : refusal);
}

std::uint32_t HeightLevel(int r, int c, const BmpInfoHeader& info, const HeightSamples16& samples,
                          const Picture& picture) {
  if (info.biBitCount == 16) {
    // The top row has the highest indexes: in a 4 x 3 map, row 0 and column 1 give (3 - 1 - 0) * 4
    // + 1 = 9.
    const long long index = (static_cast<long long>(info.biHeight) - 1 - r) * info.biWidth + c;
    if (index < 0 || index >= static_cast<long long>(samples.size())) return 0;
    return static_cast<std::uint32_t>(SignedIntToLong(samples[static_cast<size_t>(index)]));
  }
  return PixelColour(picture, c, r) / 65536u;
}

double LevelToHeight(std::uint32_t level, const BmpInfoHeader& info) {
  // Level 32768 is height 0, level 0 is -128; in the other branch level 127 is height 0.
  if (info.biBitCount == 16) return static_cast<double>(level) / 256.0 - 128.0;
  return static_cast<double>(level) - 127.0;
}

double HeightSample(int r, int c, const BmpInfoHeader& info, const HeightSamples16& samples,
                    const Picture& picture) {
  return LevelToHeight(HeightLevel(r, c, info, samples, picture), info);
}

}  // namespace marovin
