/*
 * Re-encodes an image file as another type. The source is decoded into a picture of three bytes
 * per pixel; jpg, png and bmp are then encoded in memory and written in one go, while tif is
 * written by libtiff to a temporary file that is renamed when complete. Failures return false with
 * a reason in the error string.
 */
#include "actors/TextureConversion.h"

#include <stb/stb_image_write.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/FileSystem.h"
#include "core/Picture.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

// Source types only: tga, pcx and gif are looked for but cannot be written.
constexpr std::array<const char*, 7> kConvertible = {"png", "tga", "bmp", "pcx", "tif", "gif", "jpg"};
constexpr int kJpegQuality = 90;

// stb_image_write may deliver an image in several pieces, so each call appends to the string
// passed as context.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Rows are packed without padding, hence the PNG stride of width times 3. On failure the string
// may hold part of an image.
bool EncodeStb(const Picture& p, std::string_view type, std::string& bytes) {
  const int w = p.width, h = p.height;
  const void* data = p.rgb.data();
  if (EqualsNoCase(type, "jpg")) return stbi_write_jpg_to_func(AppendBytes, &bytes, w, h, 3, data, kJpegQuality) != 0;
  if (EqualsNoCase(type, "png")) return stbi_write_png_to_func(AppendBytes, &bytes, w, h, 3, data, w * 3) != 0;
  if (EqualsNoCase(type, "bmp")) return stbi_write_bmp_to_func(AppendBytes, &bytes, w, h, 3, data) != 0;
  return false;
}

// Returning 1 marks the message as handled, so libtiff does not pass it on to its global handlers.
int QuietTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff writes to a path: the file goes to a temporary name beside the target first.
bool WriteTiff(const Picture& p, const std::string& destination, std::string& error) {
  const std::string target = ResolveForWrite(destination);
  // The process id keeps two running conversions from sharing a temporary file, and staying in the
  // target's folder lets the rename replace the target in one step.
  const std::string temp = target + ".tmp" + std::to_string(::getpid());
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &QuietTiffMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &QuietTiffMessage, nullptr);
  bool ok = false;
  {
    // The inner scope closes the file before the rename, because TIFFClose still writes buffered
    // data and the directory.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(temp.c_str(), "w", options));
    if (tiff) {
      TIFF* t = tiff.get();
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(p.width));
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(p.height));
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      // Set last, since the suggested strip size depends on the width, sample and compression
      // fields above.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
      ok = true;
      // TIFFWriteScanline takes a writable buffer and may alter it, so each row is copied out of
      // the const picture. At width 100, row 2 starts at byte 600.
      std::vector<std::uint8_t> row(static_cast<size_t>(p.width) * 3);
      for (int y = 0; ok && y < p.height; ++y) {
        const auto* from = p.rgb.data() + static_cast<size_t>(y) * row.size();
        std::copy(from, from + row.size(), row.begin());
        ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
      }
    }
  }
  TIFFOpenOptionsFree(options);
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, target, ec);
  // Evaluated before the removal below reuses ec and overwrites the rename's result.
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    error = destination + ": the converted image cannot be written";
    return false;
  }
  return true;
}

}  // namespace

std::span<const char* const> ConvertibleImageTypes() { return kConvertible; }

// Only these spellings count: "JPG" is accepted, "jpeg" and "tiff" are not.
bool CanWriteImageType(std::string_view type) {
  for (const char* t : {"jpg", "png", "bmp", "tif"})
    if (EqualsNoCase(type, t)) return true;
  return false;
}

bool ConvertImageFile(const std::string& source, const std::string& destination, std::string_view type,
                      std::string& error) {
  // Checked before decoding, so an unsupported type costs no file access.
  if (!CanWriteImageType(type)) {
    error = destination + ": no writer for " + std::string(type) + " images";
    return false;
  }
  Picture picture;
  if (!LoadPicture(source, picture)) {
    error = "the image cannot be decoded";
    return false;
  }
  if (EqualsNoCase(type, "tif")) return WriteTiff(picture, destination, error);
  std::string bytes;
  if (!EncodeStb(picture, type, bytes)) {
    error = destination + ": the image cannot be encoded";
    return false;
  }
  return WriteFileAtomic(destination, bytes, error);
}

}  // namespace marovin
