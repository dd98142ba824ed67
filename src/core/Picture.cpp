/*
 * Turns a picture file into rows of RGB bytes, or reports its size without decoding the pixels.
 * Both paths open the file, read its first 128 bytes to choose a decoder and then apply the same
 * header checks, so a size that is reported has passed the tests the loader makes before decoding.
 * Loading asks for the size first and refuses pictures over the limits before any pixel buffer is
 * allocated. Each decoder hands over its result only when the whole picture was read, so a failure
 * halfway leaves the caller's picture as it was.
 */
#include "core/Picture.h"

#include <stb/stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace marovin {
namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The size outlives the handle: the TIFF branches close the file and still pass size to the
// plausibility check.
struct OpenedFile {
  FilePtr file{nullptr, &std::fclose};
  long long size = 0;
};

// kStb is the fallback for whatever the first bytes do not show to be TIFF or PCX; stb_image then
// does its own detection.
enum class PictureFormat { kTiff, kPcx, kStb };

constexpr std::size_t kPcxHeaderSize = 128;
constexpr std::size_t kPcxPaletteSize = 768;

// stb_image refills its buffer in blocks of this size; a short answer to such a request is
// only the end of the file, while any other short read means the data ran out.
constexpr int kStbRefillSize = 128;

// No coding we read packs more than 65536 pixels into one byte, so a header claiming more is
// corrupt; this keeps a damaged header from allocating gigabytes.
constexpr long long kMaxSide = 1 << 24;
constexpr long long kPixelsAlwaysAllowed = 1 << 20;
constexpr long long kMaxPixelsPerByte = 1 << 16;

// The bound grows with the file: 100 bytes may claim at most 1048576 + 100 * 65536 = 7602176
// pixels. The sides are tested first, which keeps width * height within 2^48.
bool PlausibleSize(long long width, long long height, long long fileSize) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kPixelsAlwaysAllowed + fileSize * kMaxPixelsPerByte;
}

bool OpenFile(const std::string& path, OpenedFile& opened) {
  std::error_code error;
  // Directories and other special files are turned away here, and the error_code overloads report
  // failure without throwing.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  opened.file.reset(std::fopen(path.c_str(), "rb"));
  if (!opened.file) return false;
  opened.size = static_cast<long long>(size);
  return true;
}

// Reads up to kPcxHeaderSize bytes from the start and goes back there.
std::size_t ReadHead(std::FILE* file, std::uint8_t* head) {
  const std::size_t n = std::fread(head, 1, kPcxHeaderSize, file);
  // PcxLoad reads on from the current position and expects the whole file, so the rewind is
  // needed.
  std::fseek(file, 0, SEEK_SET);
  return n;
}

// Only the first n bytes of head are filled, hence a length test before each signature. TIFF is
// "II" or "MM" followed by 42, or 43 for BigTIFF, in the matching byte order.
PictureFormat Recognise(const std::uint8_t* head, std::size_t n) {
  if (n >= 4) {
    const bool intel = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    if (intel || motorola) return PictureFormat::kTiff;
  }
  if (n >= 3 && head[0] == 0x0A && head[2] == 1 &&
      (head[1] == 0 || head[1] == 2 || head[1] == 3 || head[1] == 4 || head[1] == 5)) {
    return PictureFormat::kPcx;
  }
  return PictureFormat::kStb;
}

// ---- stb_image, reading through callbacks so that running past the end is seen:
// stb_image itself pads a short file with zeros and reports success.

struct StbSource {
  std::FILE* file;
  long long size;
  long long pos;
  // Once set it stays set; each pass over the file starts with a new StbSource.
  bool overrun;
};

int StbRead(void* user, char* data, int size) {
  auto& source = *static_cast<StbSource*>(user);
  const std::size_t n = std::fread(data, 1, static_cast<std::size_t>(size), source.file);
  source.pos += static_cast<long long>(n);
  // With a 200-byte file, the second 128-byte refill returns 72 bytes and is accepted, while a
  // third returns 0 and counts as an overrun. A direct request of another size must be met in
  // full.
  if (n < static_cast<std::size_t>(size) && (n == 0 || size != kStbRefillSize)) source.overrun = true;
  return static_cast<int>(n);
}

void StbSkip(void* user, int n) {
  auto& source = *static_cast<StbSource*>(user);
  // A skip past the end is recorded and pos is held at size, so StbEof reports the end and later
  // reads return nothing.
  source.pos += n;
  if (source.pos > source.size) {
    source.overrun = true;
    source.pos = source.size;
  }
  std::fseek(source.file, static_cast<long>(source.pos), SEEK_SET);
}

int StbEof(void* user) {
  const auto& source = *static_cast<StbSource*>(user);
  return source.pos >= source.size ? 1 : 0;
}

constexpr stbi_io_callbacks kStbCallbacks{&StbRead, &StbSkip, &StbEof};

// Moves the shared file position, so it rewinds first and StbLoad rewinds again after it.
bool StbSize(const OpenedFile& opened, int& width, int& height) {
  std::fseek(opened.file.get(), 0, SEEK_SET);
  StbSource source{opened.file.get(), opened.size, 0, false};
  int w = 0, h = 0, components = 0;
  if (!stbi_info_from_callbacks(&kStbCallbacks, &source, &w, &h, &components)) return false;
  // stb_image gives a top-down BMP's height as stored, negative.
  if (h < 0 && h > -kMaxSide) h = -h;
  // Also rejects a zero height and a negative one that was too large to be turned round above.
  if (source.overrun || !PlausibleSize(w, h, opened.size)) return false;
  width = w;
  height = h;
  return true;
}

bool StbLoad(const OpenedFile& opened, Picture& out) {
  int w = 0, h = 0;
  if (!StbSize(opened, w, h)) return false;
  std::fseek(opened.file.get(), 0, SEEK_SET);
  StbSource source{opened.file.get(), opened.size, 0, false};
  int components = 0;
  // The final 3 makes stb_image convert every picture to RGB, whatever components says the file
  // holds, so the copy below can count on three bytes a pixel.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_callbacks(&kStbCallbacks, &source, &w, &h, &components, 3), &stbi_image_free);
  if (!pixels || source.overrun) return false;
  out.width = w;
  out.height = h;
  out.rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 3);
  return true;
}

// ---- TIFF

int QuietTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenTiff(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  // The handlers belong to this one TIFF handle, and their nonzero result keeps libtiff from
  // passing the message on to its global handlers.
  TIFFOpenOptionsSetErrorHandlerExtR(options, &QuietTiffMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &QuietTiffMessage, nullptr);
  TiffPtr tiff(TIFFOpenExt(path.c_str(), "r", options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

bool TiffSize(TIFF* tiff, long long fileSize, std::uint32_t& width, std::uint32_t& height) {
  std::uint32_t w = 0, h = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) != 1) {
    return false;
  }
  // Sizes only what the decoder below can read.
  char message[1024];
  // TIFFRGBAImageOK writes its reason into message, which libtiff requires to hold 1024
  // characters. PlausibleSize limits the sides to 2^24, so callers can cast them to int.
  if (!TIFFRGBAImageOK(tiff, message) || !PlausibleSize(w, h, fileSize)) return false;
  width = w;
  height = h;
  return true;
}

bool TiffLoad(const std::string& path, long long fileSize, Picture& out) {
  TiffPtr tiff = OpenTiff(path);
  std::uint32_t w = 0, h = 0;
  if (!tiff || !TiffSize(tiff.get(), fileSize, w, h)) return false;
  const std::size_t count = static_cast<std::size_t>(w) * h;
  std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[count]);
  // TOPLEFT puts the top row first, as Picture stores it; libtiff's default is the bottom row. The
  // last argument stops at the first read error, so a damaged file fails instead of giving a
  // partial picture.
  if (!TIFFReadRGBAImageOriented(tiff.get(), w, h, raster.get(), ORIENTATION_TOPLEFT, 1)) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgb.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // Each raster entry packs four channels into one integer; the macros pick them out and alpha
    // is dropped.
    out.rgb[i * 3] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    out.rgb[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    out.rgb[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
  }
  return true;
}

// ---- PCX: 128-byte header, run-length coded scan lines of planes x bytesPerLine bytes,
// and for 256 colours a palette in the last 768 bytes after the marker byte 12.

struct PcxHeader {
  int bitsPerPixel = 0;
  int planes = 0;
  int bytesPerLine = 0;
  int width = 0;
  int height = 0;
};

int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Needs the full 128 bytes, as fields up to offset 67 are read. The corners are inclusive: xMin 0
// and xMax 639 give a width of 640.
bool ParsePcxHeader(const std::uint8_t* head, std::size_t n, PcxHeader& header) {
  if (n < kPcxHeaderSize || Recognise(head, n) != PictureFormat::kPcx) return false;
  const int bits = head[3];
  const int planes = head[65];
  const bool supported = (bits == 8 && (planes == 1 || planes == 3 || planes == 4)) ||
                         (bits == 1 && planes >= 1 && planes <= 4) ||
                         ((bits == 2 || bits == 4) && planes == 1);
  const int xMin = Le16(head + 4), yMin = Le16(head + 6), xMax = Le16(head + 8), yMax = Le16(head + 10);
  if (!supported || xMax < xMin || yMax < yMin) return false;
  header.bitsPerPixel = bits;
  header.planes = planes;
  header.bytesPerLine = Le16(head + 66);
  header.width = xMax - xMin + 1;
  header.height = yMax - yMin + 1;
  // Guarantees that each pixel of a row lies within its plane's bytes: 10 pixels of 1 bit need
  // bytesPerLine of at least 2. It also rules out a line of zero bytes.
  return header.bytesPerLine * 8 >= header.width * bits;
}

std::size_t PcxLinesSize(const PcxHeader& header) {
  return static_cast<std::size_t>(header.planes) * header.bytesPerLine * static_cast<std::size_t>(header.height);
}

// Where the coded lines end, or 0 when the file cannot hold the picture its header describes:
// 256 colours need the palette marker 769 bytes before the end, and as a run of two bytes
// codes at most 63, shorter data cannot fill the lines.
std::size_t PcxDataEnd(const PcxHeader& header, std::size_t fileSize, int paletteMarker) {
  std::size_t end = fileSize;
  if (header.bitsPerPixel == 8 && header.planes == 1) {
    if (fileSize < kPcxHeaderSize + kPcxPaletteSize + 1 || paletteMarker != 12) return 0;
    // The lines stop before the marker, so an end smaller than the file size also tells PcxLoad
    // that a trailing palette exists.
    end = fileSize - kPcxPaletteSize - 1;
  }
  // A 320 x 200 picture in 256 colours has 64000 line bytes and so needs at least 2000 coded
  // bytes. Testing end first keeps the unsigned subtraction from wrapping.
  if (end < kPcxHeaderSize || PcxLinesSize(header) > (end - kPcxHeaderSize) * 32) return 0;
  return end;
}

// Gives -1 when the file is too short to have a marker. PcxDataEnd looks at the result only for
// 256-colour pictures, so other kinds may pass any value.
int PcxPaletteMarker(std::FILE* file, long long fileSize) {
  const long long at = fileSize - static_cast<long long>(kPcxPaletteSize) - 1;
  if (at < 0 || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return -1;
  return std::fgetc(file);
}

bool PcxLoad(const OpenedFile& opened, Picture& out) {
  std::vector<std::uint8_t> file(static_cast<std::size_t>(opened.size));
  if (std::fread(file.data(), 1, file.size(), opened.file.get()) != file.size()) return false;
  PcxHeader header;
  if (!ParsePcxHeader(file.data(), file.size(), header)) return false;
  const int marker = file.size() > kPcxPaletteSize ? file[file.size() - kPcxPaletteSize - 1] : -1;
  const std::size_t dataEnd = PcxDataEnd(header, file.size(), marker);
  if (dataEnd == 0) return false;
  // Pictures of up to 16 colours take their palette from header offset 16, 256-colour ones from
  // the 768 bytes behind the marker.
  const std::uint8_t* palette = dataEnd == file.size() ? file.data() + 16 : file.data() + dataEnd + 1;

  const std::size_t lineBytes = static_cast<std::size_t>(header.planes) * header.bytesPerLine;
  const std::size_t total = PcxLinesSize(header);
  std::vector<std::uint8_t> lines(total);
  std::size_t in = kPcxHeaderSize;
  std::size_t filled = 0;
  // Runs are decoded into one buffer for the whole picture, so a run may continue from one scan
  // line into the next.
  while (filled < total) {
    if (in >= dataEnd) return false;
    std::uint8_t value = file[in++];
    std::size_t run = 1;
    // The two top bits mark a run and the low six give its length: C5 11 writes 11 five times. A
    // literal of C0 or above is therefore coded as a run of one, and a run of zero writes nothing
    // but still moves in forward.
    if ((value & 0xC0) == 0xC0) {
      run = value & 0x3F;
      if (in >= dataEnd) return false;
      value = file[in++];
    }
    // The last run may be longer than the space left in lines, so the surplus is cut off.
    run = std::min(run, total - filled);
    std::fill_n(lines.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
    filled += run;
  }

  Picture picture;
  picture.width = header.width;
  picture.height = header.height;
  picture.rgb.resize(static_cast<std::size_t>(header.width) * header.height * 3);
  const int bits = header.bitsPerPixel;
  for (int y = 0; y < header.height; ++y) {
    const std::uint8_t* line = lines.data() + static_cast<std::size_t>(y) * lineBytes;
    for (int x = 0; x < header.width; ++x) {
      std::uint8_t* pixel = picture.rgb.data() + (static_cast<std::size_t>(y) * header.width + x) * 3;
      if (bits == 8 && header.planes >= 3) {
        // A line stores its planes one after another: all reds, then all greens, then all blues. A
        // fourth plane is ignored.
        for (int c = 0; c < 3; ++c) pixel[c] = line[c * header.bytesPerLine + x];
        continue;
      }
      int index = 0;
      if (bits == 8) {
        index = line[x];
      } else if (header.planes == 1) {
        const int bit = x * bits;
        // Pixels are packed from the high bits down. With 2 bits and x = 5, bit is 10, so byte 1
        // is shifted right by 4 and masked with 3.
        index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
      } else {
        for (int p = 0; p < header.planes; ++p) {
          // Each plane supplies one bit of the index: planes 0 and 2 set give 5. For x = 10 the
          // bit is in byte 1, shifted by 5.
          index |= ((line[p * header.bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
        }
      }
      if (bits == 1 && header.planes == 1) {
        std::fill_n(pixel, 3, index ? 255 : 0);  // monochrome ignores the header palette
      } else {
        std::copy_n(palette + index * 3, 3, pixel);
      }
    }
  }
  out = std::move(picture);
  return true;
}

}  // namespace

bool LoadPicture(const std::string& path, Picture& out, std::string* refusal) {
  int width = 0, height = 0;
  // A failed PictureSize does not return here: the decoder below repeats the checks and gives
  // false, and refusal stays untouched because it is only for oversized pictures.
  if (PictureSize(path, width, height) && !PictureSizeAllowed(width, height)) {
    if (refusal)
      *refusal = path + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; at most " + std::to_string(kMaxPictureSide) + " a side and " +
                 std::to_string(kMaxPicturePixels / 1000000) + " million pixels are read";
    return false;
  }
  OpenedFile opened;
  if (!OpenFile(path, opened)) return false;
  std::uint8_t head[kPcxHeaderSize];
  const std::size_t n = ReadHead(opened.file.get(), head);
  Picture picture;
  bool loaded = false;
  switch (Recognise(head, n)) {
    case PictureFormat::kTiff:
      // libtiff opens the path itself, so this handle is closed first.
      opened.file.reset();
      loaded = TiffLoad(path, opened.size, picture);
      break;
    case PictureFormat::kPcx:
      loaded = PcxLoad(opened, picture);
      break;
    case PictureFormat::kStb:
      loaded = StbLoad(opened, picture);
      break;
  }
  if (loaded) out = std::move(picture);
  return loaded;
}

// Both limits matter: 16384 x 3906 passes, while 16384 x 3907 exceeds the pixel total. Checking
// the sides first bounds the product.
bool PictureSizeAllowed(long long width, long long height) {
  return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels;
}

// Red 255, green 128 and blue 0 give 0x000080FF. The top byte is always 0, so no real pixel can
// equal kNoPixelColour.
std::uint32_t PixelColour(const Picture& picture, int x, int y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return kNoPixelColour;
  const std::uint8_t* pixel = picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
  return static_cast<std::uint32_t>(pixel[0]) | (static_cast<std::uint32_t>(pixel[1]) << 8) |
         (static_cast<std::uint32_t>(pixel[2]) << 16);
}

bool PictureSize(const std::string& path, int& width, int& height) {
  OpenedFile opened;
  if (!OpenFile(path, opened)) return false;
  std::uint8_t head[kPcxHeaderSize];
  const std::size_t n = ReadHead(opened.file.get(), head);
  switch (Recognise(head, n)) {
    case PictureFormat::kTiff: {
      opened.file.reset();
      TiffPtr tiff = OpenTiff(path);
      std::uint32_t w = 0, h = 0;
      if (!tiff || !TiffSize(tiff.get(), opened.size, w, h)) return false;
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      return true;
    }
    case PictureFormat::kPcx: {
      PcxHeader header;
      if (!ParsePcxHeader(head, n, header)) return false;
      // The marker is read separately because head covers only the start of the file; PcxLoad
      // takes the same byte from its full copy.
      const int marker = PcxPaletteMarker(opened.file.get(), opened.size);
      if (PcxDataEnd(header, static_cast<std::size_t>(opened.size), marker) == 0) return false;
      width = header.width;
      height = header.height;
      return true;
    }
    case PictureFormat::kStb:
      return StbSize(opened, width, height);
  }
  return false;
}

}  // namespace marovin
