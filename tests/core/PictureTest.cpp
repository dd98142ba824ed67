/*
 * Builds one small test picture in memory as BMP, PNG, TGA, JPEG, GIF, PCX and TIFF, writes the
 * bytes to a scratch folder and checks what PictureSize, LoadPicture and PixelColour make of them.
 * Pattern is the single source of the colours: the writers encode it and the tests compare decoded
 * pixels with it. The table from PictureFiles carries the writers together with the byte counts
 * that the truncation and corruption tests need. Later tests patch header fields at fixed offsets,
 * so a change in a writer's layout must be carried over to those offsets and counts.
 */
#include "core/Picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace marovin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Three pixels do not fill a padded row in the BMP and PCX writers, so a reader that ignores row
// padding shears the picture. Width and height differ so that swapping them shows.
constexpr int kWidth = 3;
constexpr int kHeight = 5;

// Red sits in the low byte, the same order as the result of PixelColour, so the two can be
// compared directly. The parts must be 0 to 255, or they spill into the next byte.
std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}
int Red(std::uint32_t c) { return c & 0xFF; }
int Green(std::uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(std::uint32_t c) { return (c >> 16) & 0xFF; }

// 0x00BBGGRR of the test picture at (x, y) from the top-left: every pixel differs except the
// middle row, which is one colour so that run-length coders see a run. Several bytes are
// 0xC0 or more, which PCX has to code as runs of one.
std::uint32_t Pattern(int x, int y) {
  if (y == 2) return Rgb(0xEE, 0xFF, 0xC0);
  // The largest x and y keep each part within a byte: at (2, 4) red is 0x71, green 0xA5 and blue
  // 0x63. A larger picture would need other factors.
  return Rgb(0x30 * x + 0x11, 0x28 * y + 0x05, 0xC3 - 0x20 * x - 0x08 * y);
}

// Collects the colours in the order they are first met, row by row. Four rows of three colours
// plus the single colour of the middle row make 13 entries, which fit the four-bit indices of the
// GIF and the 16-colour PCX.
std::vector<std::uint32_t> PatternPalette() {
  std::vector<std::uint32_t> palette;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (std::find(palette.begin(), palette.end(), Pattern(x, y)) == palette.end()) palette.push_back(Pattern(x, y));
    }
  }
  return palette;
}

// The colour is always found, because the palette is built from the same pattern. The middle row
// has index 6 throughout, and (0, 4) has index 10.
int PaletteIndex(int x, int y) {
  const auto palette = PatternPalette();
  return static_cast<int>(std::find(palette.begin(), palette.end(), Pattern(x, y)) - palette.begin());
}

Bytes PatternRgb() {
  Bytes rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t c = Pattern(x, y);
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                             static_cast<std::uint8_t>(Blue(c))});
    }
  }
  return rgb;
}

// Writes the low byte first. The TIFF and PCX writers and the BMP header rely on this order.
void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// A negative value comes out in two's complement: -5 gives FB FF FF FF, which the top-down BMP
// needs for its height.
void Put32(Bytes& b, std::int64_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>((v >> 16) & 0xFFFF));
}

// ---- writers of the test picture, one per file type

Bytes Bmp(int bits, bool topDown = false) {
  const auto palette = PatternPalette();
  const int colours = bits == 8 ? static_cast<int>(palette.size()) : 0;
  // Rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes and are stored
  // as 12, three 8-bit pixels are stored as 4.
  const int rowBytes = (kWidth * bits + 31) / 32 * 4;
  // Pixels start after both headers and the palette: at 54 without a palette, and at 54 + 13 * 4 =
  // 106 for 8 bits.
  const int offBits = 14 + 40 + colours * 4;
  Bytes b{'B', 'M'};
  Put32(b, offBits + rowBytes * kHeight);
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, 40);
  Put32(b, kWidth);
  // A negative height marks rows stored from the top down. The row order in the pixel loop below
  // has to match this sign.
  Put32(b, topDown ? -kHeight : kHeight);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, rowBytes * kHeight);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colours);
  Put32(b, 0);
  for (int i = 0; i < colours; ++i) {
    b.insert(b.end(), {static_cast<std::uint8_t>(Blue(palette[i])), static_cast<std::uint8_t>(Green(palette[i])),
                       static_cast<std::uint8_t>(Red(palette[i])), 0});
  }
  for (int row = 0; row < kHeight; ++row) {
    const int y = topDown ? row : kHeight - 1 - row;
    Bytes line;
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t c = Pattern(x, y);
      if (bits == 8) {
        line.push_back(static_cast<std::uint8_t>(PaletteIndex(x, y)));
      } else {
        line.insert(line.end(), {static_cast<std::uint8_t>(Blue(c)), static_cast<std::uint8_t>(Green(c)),
                                 static_cast<std::uint8_t>(Red(c))});
        // The fourth byte of a 32-bit pixel holds no colour. It is zero, and the expected colours
        // have a zero top byte as well.
        if (bits == 32) line.push_back(0);
      }
    }
    line.resize(rowBytes, 0);
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// Callback for stb_image_write, which may hand over a file in several pieces. It therefore
// appends, and context must point to a Bytes object that outlives the write call.
void AppendTo(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

Bytes Png() {
  Bytes b;
  const Bytes rgb = PatternRgb();
  stbi_write_png_to_func(&AppendTo, &b, kWidth, kHeight, 3, rgb.data(), kWidth * 3);
  return b;
}

Bytes Tga() {
  Bytes b;
  const Bytes rgb = PatternRgb();
  stbi_write_tga_to_func(&AppendTo, &b, kWidth, kHeight, 3, rgb.data());
  return b;
}

Bytes Jpeg(const Bytes& rgb) {
  Bytes b;
  stbi_write_jpg_to_func(&AppendTo, &b, kWidth, kHeight, 3, rgb.data(), 95);
  return b;
}

// LZW with a clear code before every pair of pixels, so that codes never outgrow five bits.
Bytes Gif() {
  const auto palette = PatternPalette();
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, kWidth);
  Put16(b, kHeight);
  b.insert(b.end(), {0xF3, 0, 0});  // global table of 16 colours
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
    b.insert(b.end(), {static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                       static_cast<std::uint8_t>(Blue(c))});
  }
  b.push_back(0x2C);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, kWidth);
  Put16(b, kHeight);
  b.push_back(0);
  b.push_back(4);  // minimum code size: clear 16, end 17

  Bytes data;
  std::uint32_t bits = 0;
  int count = 0;
  // Packs five-bit codes starting from the low bit and moves out whole bytes as they fill. Fewer
  // than eight bits stay behind between calls.
  auto emit = [&](int code) {
    bits |= static_cast<std::uint32_t>(code) << count;
    count += 5;
    while (count >= 8) {
      data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // The clear code resets the decoder's table, so at most one entry is added before the next
    // reset and the code width stays at five bits.
    if (i % 2 == 0) emit(16);
    emit(PaletteIndex(i % kWidth, i / kWidth));
  }
  emit(17);
  // Flushes a partly filled byte. For 15 pixels there are 8 clear codes, 15 indices and one end
  // code, 24 * 5 = 120 bits or exactly 15 bytes, so nothing is left over at the present size.
  if (count > 0) data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  // The data goes out as one block whose length is a single byte, so it must not exceed 255 bytes.
  // The zero after it ends the list of blocks.
  b.push_back(static_cast<std::uint8_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// PCX with the given decoded scan lines (planes x bytesPerLine bytes each), coded per line.
Bytes Pcx(int bits, int planes, int bytesPerLine, const std::vector<Bytes>& lines, const Bytes& headerPalette,
          const std::vector<std::uint32_t>* palette256) {
  Bytes b{0x0A, 5, 1, static_cast<std::uint8_t>(bits)};
  Put16(b, 0);
  Put16(b, 0);
  // The header holds the last coordinates, not the sizes, hence 2 and 4 for a picture of 3 x 5.
  Put16(b, kWidth - 1);
  Put16(b, kHeight - 1);
  Put16(b, 72);
  Put16(b, 72);
  Bytes header16 = headerPalette;
  header16.resize(48, 0);
  b.insert(b.end(), header16.begin(), header16.end());
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(planes));
  Put16(b, bytesPerLine);
  Put16(b, 1);
  // Fills the header up to its fixed 128 bytes. The scan lines must start there.
  b.resize(128, 0);
  for (const Bytes& line : lines) {
    // Starting afresh for each line keeps a run from crossing into the next one. The middle row of
    // the true-colour file has EE EE EE 00 as its red plane, which becomes C3 EE 00.
    for (std::size_t i = 0; i < line.size();) {
      std::size_t run = 1;
      while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
      // The two top bits mark a count and leave six for its value, hence the limit of 63. A single
      // byte of 0xC0 or more would be taken for a count, so it gets a count of one: C3 is written
      // as C1 C3.
      if (run > 1 || line[i] >= 0xC0) b.push_back(static_cast<std::uint8_t>(0xC0 | run));
      b.push_back(line[i]);
      i += run;
    }
  }
  if (palette256) {
    // This marker byte stands directly before the 768 palette bytes, which must be the last thing
    // in the file.
    b.push_back(12);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = i < static_cast<int>(palette256->size()) ? (*palette256)[i] : 0;
      b.insert(b.end(), {static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                         static_cast<std::uint8_t>(Blue(c))});
    }
  }
  return b;
}

Bytes Pcx256() {
  const auto palette = PatternPalette();
  std::vector<Bytes> lines;
  for (int y = 0; y < kHeight; ++y) {
    // Three index bytes and one of padding, matching the four bytes per line given to Pcx. The
    // other PCX writers also use an even line length.
    Bytes line(4, 0);
    for (int x = 0; x < kWidth; ++x) line[x] = static_cast<std::uint8_t>(PaletteIndex(x, y));
    lines.push_back(line);
  }
  return Pcx(8, 1, 4, lines, {}, &palette);
}

Bytes PcxTrueColour() {
  std::vector<Bytes> lines;
  for (int y = 0; y < kHeight; ++y) {
    // Each line holds the whole red plane, then green, then blue, four bytes apiece with the last
    // one as padding.
    Bytes line(12, 0);
    for (int x = 0; x < kWidth; ++x) {
      line[x] = static_cast<std::uint8_t>(Red(Pattern(x, y)));
      line[4 + x] = static_cast<std::uint8_t>(Green(Pattern(x, y)));
      line[8 + x] = static_cast<std::uint8_t>(Blue(Pattern(x, y)));
    }
    lines.push_back(line);
  }
  return Pcx(8, 3, 4, lines, {}, nullptr);
}

// Sixteen colours in four bit planes, the palette in the header.
Bytes Pcx16() {
  const auto palette = PatternPalette();
  Bytes headerPalette;
  for (std::uint32_t c : palette) {
    headerPalette.insert(headerPalette.end(), {static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                                               static_cast<std::uint8_t>(Blue(c))});
  }
  std::vector<Bytes> lines;
  for (int y = 0; y < kHeight; ++y) {
    Bytes line(8, 0);
    for (int x = 0; x < kWidth; ++x) {
      for (int p = 0; p < 4; ++p) {
        // Each bit of the index goes to its own plane of two bytes, with the leftmost pixel in the
        // top bit. Index 10 at (0, 4) has bits 1 and 3 set, so bytes 2 and 6 of the line become
        // 0x80.
        if (PaletteIndex(x, y) & (1 << p)) line[p * 2] |= static_cast<std::uint8_t>(0x80 >> x);
      }
    }
    lines.push_back(line);
  }
  return Pcx(1, 4, 2, lines, headerPalette, nullptr);
}

// Big-endian TIFF written by libtiff (its directory comes after the pixels).
Bytes TiffByLibtiff(const fs::path& scratch) {
  // The "b" in the mode asks libtiff for big-endian order. The directory-first writer below covers
  // little-endian.
  TIFF* tiff = TIFFOpen(scratch.c_str(), "wb");
  if (!tiff) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
  Bytes rgb = PatternRgb();
  for (int y = 0; y < kHeight; ++y) TIFFWriteScanline(tiff, rgb.data() + y * kWidth * 3, y, 0);
  // Closing writes the directory and flushes the file, so it has to come before the file is read
  // back.
  TIFFClose(tiff);
  std::ifstream in(scratch, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(scratch);
  return b;
}

// Little-endian TIFF with the directory first and the pixels last, so a cut loses pixels only.
Bytes TiffDirectoryFirst(int photometric = 2) {
  Bytes b{'I', 'I', 42, 0};
  Put32(b, 8);
  const int entries = 9;
  // The three sample depths follow the directory, at 8 + 2 + 9 * 12 + 4 = 122, and the pixels
  // follow them at 128. Adding an entry moves both.
  const int bitsAt = 8 + 2 + entries * 12 + 4;
  const int pixelsAt = bitsAt + 6;
  Put16(b, entries);
  auto entry = [&](int tag, int type, int count, int value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    // A single 16-bit value sits in the entry itself, in the first half of the four-byte field.
    // Three of them need six bytes and do not fit, so the entry for tag 258 holds their offset
    // instead.
    if (type == 3 && count == 1) {
      Put16(b, value);
      Put16(b, 0);
    } else {
      Put32(b, value);
    }
  };
  // Entries stand in ascending order of their tags, as TIFF requires. HugeSizeInASmallFileFails
  // patches the values of the first two at offsets 18 and 30, so these must stay in front.
  entry(256, 3, 1, kWidth);
  entry(257, 3, 1, kHeight);
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, photometric);
  entry(273, 4, 1, pixelsAt);
  entry(277, 3, 1, 3);
  entry(278, 3, 1, kHeight);
  entry(279, 4, 1, kWidth * kHeight * 3);
  Put32(b, 0);
  Put16(b, 8);
  Put16(b, 8);
  Put16(b, 8);
  const Bytes rgb = PatternRgb();
  b.insert(b.end(), rgb.begin(), rgb.end());
  return b;
}

Bytes Dds() {
  Bytes b{'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, 0x1007);
  Put32(b, kHeight);
  Put32(b, kWidth);
  b.resize(128 + kWidth * kHeight * 4, 0);
  return b;
}

// One row of the table that most of the tests loop over: a writer plus the numbers that say how
// far its output may be cut or spoiled. The numbers belong to the exact layout the writer gives.
struct PictureFile {
  const char* name;
  const char* ext;
  // False leaves the type out of the exact pixel comparison. JPEG gets its own test with a
  // tolerance.
  bool lossless;
  // The path is a scratch file for a writer that cannot work in memory. Only the libtiff one uses
  // it.
  std::function<Bytes(const fs::path&)> make;
  std::size_t signatureSize;  // bytes kept in front of junk for a corrupt file
  std::size_t sizeBytes;      // bytes needed to know the size, 0 for the whole file
  std::size_t tailCut;        // bytes cut from the end that lose picture data
};

// End of the baseline frame header, where the size of a JPEG is known.
std::size_t JpegFrameEnd(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return 0;
}

// The table is built on the first call and shared afterwards. A TGA has no signature, so its row
// keeps 0 bytes in front of junk. The libtiff file needs all of its bytes for the size, because
// its directory comes last.
const std::vector<PictureFile>& PictureFiles() {
  static const std::vector<PictureFile> files = {
      {"bmp8", "bmp", true, [](const fs::path&) { return Bmp(8); }, 2, 54, 1},
      {"bmp24", "bmp", true, [](const fs::path&) { return Bmp(24); }, 2, 54, 1},
      {"bmp24-top-down", "bmp", true, [](const fs::path&) { return Bmp(24, true); }, 2, 54, 1},
      {"bmp32", "bmp", true, [](const fs::path&) { return Bmp(32); }, 2, 54, 1},
      {"png", "png", true, [](const fs::path&) { return Png(); }, 8, 29, 12},
      {"jpg", "jpg", false, [](const fs::path&) { return Jpeg(PatternRgb()); }, 2, JpegFrameEnd(Jpeg(PatternRgb())), 1},
      {"gif", "gif", true, [](const fs::path&) { return Gif(); }, 6, 13, 2},
      {"tga", "tga", true, [](const fs::path&) { return Tga(); }, 0, 17, 1},
      {"pcx256", "pcx", true, [](const fs::path&) { return Pcx256(); }, 3, 128, 1},
      {"pcx-true-colour", "pcx", true, [](const fs::path&) { return PcxTrueColour(); }, 3, 128, 1},
      {"pcx16", "pcx", true, [](const fs::path&) { return Pcx16(); }, 3, 128, 1},
      {"tif-libtiff", "tif", true, [](const fs::path& scratch) { return TiffByLibtiff(scratch); }, 4, 0, 20},
      {"tif-directory-first", "tif", true, [](const fs::path&) { return TiffDirectoryFirst(); }, 4, 128, 1},
  };
  return files;
}

// Gives each test an empty folder of its own and removes it afterwards. The process id and the
// test name in the path keep tests that run in parallel from touching each other's files.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("marovin-picture-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same name, and stale files must not
    // leak into this one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = folder_ / name;
    // An existing file is replaced, which lets a test write many versions under one name. The
    // stream closes when the function returns, so the bytes are on disk before the caller opens
    // the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  Bytes Make(const PictureFile& file) { return file.make(folder_ / "scratch.tif"); }

  fs::path folder_;
};

TEST_F(PictureTest, EveryTypeGivesItsTrueSize) {
  for (const PictureFile& file : PictureFiles()) {
    SCOPED_TRACE(file.name);
    const std::string path = Write(std::string(file.name) + "." + file.ext, Make(file));
    int width = 0, height = 0;
    ASSERT_TRUE(PictureSize(path, width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    Picture picture;
    ASSERT_TRUE(LoadPicture(path, picture));
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
  }
}

TEST_F(PictureTest, LosslessTypesGiveEveryPixelColourFromTheTopLeft) {
  for (const PictureFile& file : PictureFiles()) {
    // The expected values are exact, so a type that alters colours cannot take part.
    if (!file.lossless) continue;
    SCOPED_TRACE(file.name);
    Picture picture;
    ASSERT_TRUE(LoadPicture(Write(std::string(file.name) + "." + file.ext, Make(file)), picture));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) EXPECT_EQ(PixelColour(picture, x, y), Pattern(x, y)) << x << "," << y;
    }
  }
}

TEST_F(PictureTest, BmpColoursInTheirByteOrder) {
  // Red in the low byte, blue in the third: a blue-only pixel of a 24-bit BMP reads 0x00FF0000.
  Bytes bmp = Bmp(24);
  // Rows are stored bottom up at 12 bytes each, so the top row is the last one and starts at 54 +
  // 12 * 4 = 102.
  const std::size_t topRowFirstPixel = 54 + 12 * (kHeight - 1);
  bmp[topRowFirstPixel] = 0xFF;
  bmp[topRowFirstPixel + 1] = 0;
  bmp[topRowFirstPixel + 2] = 0;
  Picture picture;
  ASSERT_TRUE(LoadPicture(Write("blue.bmp", bmp), picture));
  EXPECT_EQ(PixelColour(picture, 0, 0), 0x00FF0000u);
  // The bottom row must be untouched, which shows that the patched bytes really belonged to the
  // top row.
  EXPECT_EQ(PixelColour(picture, 0, kHeight - 1), Pattern(0, kHeight - 1));
}

TEST_F(PictureTest, MonochromePcxIsBlackAndWhite) {
  // One bit plane: set bits are white whatever the header palette holds.
  std::vector<Bytes> lines;
  for (int y = 0; y < kHeight; ++y) {
    Bytes line(2, 0);
    for (int x = 0; x < kWidth; ++x) {
      if ((x + y) % 2 == 0) line[0] |= static_cast<std::uint8_t>(0x80 >> x);
    }
    lines.push_back(line);
  }
  // Two colours that are neither black nor white, so a reader that used the header palette would
  // give wrong pixels.
  const Bytes headerPalette = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  Picture picture;
  ASSERT_TRUE(LoadPicture(Write("mono.pcx", Pcx(1, 1, 2, lines, headerPalette, nullptr)), picture));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      EXPECT_EQ(PixelColour(picture, x, y), (x + y) % 2 == 0 ? 0x00FFFFFFu : 0u) << x << "," << y;
    }
  }
}

TEST_F(PictureTest, JpegKeepsAUniformColour) {
  // With one colour all over there is no detail for the compression to lose, so only small
  // rounding errors remain and a tolerance of 4 is enough.
  const Bytes rgb = [] {
    Bytes b;
    for (int i = 0; i < kWidth * kHeight; ++i) b.insert(b.end(), {0x40, 0x80, 0xC0});
    return b;
  }();
  Picture picture;
  ASSERT_TRUE(LoadPicture(Write("uniform.jpg", Jpeg(rgb)), picture));
  const std::uint32_t c = PixelColour(picture, 2, 4);
  EXPECT_NEAR(Red(c), 0x40, 4);
  EXPECT_NEAR(Green(c), 0x80, 4);
  EXPECT_NEAR(Blue(c), 0xC0, 4);
}

TEST_F(PictureTest, TypeComesFromTheContentNotTheName) {
  int width = 0, height = 0;
  // The name claims one type and the bytes are another, so a reader that chose by extension would
  // fail here.
  EXPECT_TRUE(PictureSize(Write("really-png.jpg", Png()), width, height));
  EXPECT_EQ(width, kWidth);
  Picture picture;
  EXPECT_TRUE(LoadPicture(Write("really-pcx.bmp", Pcx256()), picture));
  EXPECT_EQ(PixelColour(picture, 1, 3), Pattern(1, 3));
}

TEST_F(PictureTest, TruncatedFilesFail) {
  for (const PictureFile& file : PictureFiles()) {
    const Bytes whole = Make(file);
    const std::size_t sizeBytes = file.sizeBytes ? file.sizeBytes : whole.size();
    // Guards the subtractions and iterator ranges below: the file must be longer than the tail cut
    // and at least as long as the part that holds the size. Since sizeBytes is never 0 here,
    // taking one from it cannot wrap.
    ASSERT_GT(whole.size(), std::max(file.tailCut, sizeBytes - 1));
    std::vector<std::size_t> lengths;
    // Each length too short for the size is tried, from the empty file on. For a BMP that is 0 to
    // 53 bytes.
    for (std::size_t n = 0; n < sizeBytes; ++n) lengths.push_back(n);
    lengths.push_back(whole.size() / 2);
    // For the BMP types the last byte is padding or a blue, green or red part of the final stored
    // row, and losing even one byte must fail the load.
    lengths.push_back(whole.size() - file.tailCut);
    for (std::size_t length : lengths) {
      SCOPED_TRACE(std::string(file.name) + " cut to " + std::to_string(length));
      const std::string path = Write(std::string("cut.") + file.ext, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
      Picture picture;
      EXPECT_FALSE(LoadPicture(path, picture));
      int width = 0, height = 0;
      // Only the size is read: a cut in the pixels cannot show there.
      if (length < sizeBytes) {
        EXPECT_FALSE(PictureSize(path, width, height));
      }
    }
  }
}

TEST_F(PictureTest, FilesLongerThanOneReadBlock) {
  // Several buffer refills, the last one short, must not read as running past the end.
  constexpr int w = 37, h = 23;
  Bytes rgb;
  std::uint32_t seed = 99;
  for (int i = 0; i < w * h * 3; ++i) {
    // A fixed seed gives the same noise on each run, and unsigned overflow simply wraps. Noise
    // hardly compresses, so the PNG and TGA files stay large enough for the check on their length.
    seed = seed * 1103515245u + 12345u;
    rgb.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  struct Writer {
    const char* name;
    // The common shape of the stb writers. The PNG one also wants the bytes per row, so a lambda
    // without captures supplies x * n and converts to this pointer type.
    int (*write)(stbi_write_func*, void*, int, int, int, const void*);
    std::size_t tailCut;
  };
  const std::vector<Writer> writers = {
      {"bmp", &stbi_write_bmp_to_func, 1},
      {"tga", &stbi_write_tga_to_func, 1},
      {"png", [](stbi_write_func* f, void* c, int x, int y, int n, const void* d) {
         return stbi_write_png_to_func(f, c, x, y, n, d, x * n);
       }, 12},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    Bytes file;
    writer.write(&AppendTo, &file, w, h, 3, rgb.data());
    ASSERT_GT(file.size(), 1000u);
    Picture picture;
    ASSERT_TRUE(LoadPicture(Write(std::string("large.") + writer.name, file), picture));
    // The decoded bytes are red, green, blue from the top-left with no row padding. A BMP row here
    // has 111 colour bytes padded to 112, so a leftover padding byte would show at once.
    ASSERT_EQ(picture.rgb, rgb);
    file.resize(file.size() - writer.tailCut);
    EXPECT_FALSE(LoadPicture(Write(std::string("large-cut.") + writer.name, file), picture));
  }
}

TEST_F(PictureTest, CorruptFilesFail) {
  Bytes junk;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    junk.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  const std::string text = "This is not a picture.\r\n";
  for (const PictureFile& file : PictureFiles()) {
    SCOPED_TRACE(file.name);
    const Bytes whole = Make(file);
    // Keeping the real signature gets the junk past the type check, so the failure has to come
    // from the decoder. With a signature size of 0 the file is junk from its first byte.
    Bytes signed_junk(whole.begin(), whole.begin() + static_cast<long>(file.signatureSize));
    signed_junk.insert(signed_junk.end(), junk.begin(), junk.end());
    Picture picture;
    EXPECT_FALSE(LoadPicture(Write(std::string("junk.") + file.ext, signed_junk), picture));
    const std::string textPath = Write(std::string("text.") + file.ext, Bytes(text.begin(), text.end()));
    EXPECT_FALSE(LoadPicture(textPath, picture));
    int width = 0, height = 0;
    EXPECT_FALSE(PictureSize(textPath, width, height));
  }
}

TEST_F(PictureTest, UnknownTiffColourModelFails) {
  // Only the colour model differs from the TIFF that loads in the other tests, so nothing else can
  // cause the failure.
  const std::string path = Write("unknown.tif", TiffDirectoryFirst(99));
  Picture picture;
  int width = 0, height = 0;
  EXPECT_FALSE(LoadPicture(path, picture));
  EXPECT_FALSE(PictureSize(path, width, height));
}

TEST_F(PictureTest, HugeSizeInASmallFileFails) {
  // 20000 x 20000 in a file of about a kilobyte: rejected before any decoding.
  auto set16 = [](Bytes b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  // Each offset points at a size field of its writer: width and height for BMP and TIFF, and for
  // PCX the last coordinates plus the bytes per line, which must agree with the new width.
  const std::vector<Case> cases = {
      {"huge.bmp", set16(set16(Bmp(8), 18, 20000), 22, 20000)},
      {"huge.pcx", set16(set16(set16(Pcx256(), 8, 19999), 10, 19999), 66, 20000)},
      {"huge.tif", set16(set16(TiffDirectoryFirst(), 18, 20000), 30, 20000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.file);
    Picture picture;
    int width = 0, height = 0;
    EXPECT_FALSE(LoadPicture(path, picture));
    EXPECT_FALSE(PictureSize(path, width, height));
  }
}

TEST_F(PictureTest, MissingFileOrFolderFailsAndKeepsWhatWasThere) {
  Picture picture;
  ASSERT_TRUE(LoadPicture(Write("kept.png", Png()), picture));
  // Neither value is a size of the test picture, so any write by a failed call would be noticed.
  int width = 7, height = 9;
  // A folder exists but is not a picture file, so a check that the path exists would not be
  // enough.
  for (const std::string& path : {(folder_ / "absent.png").string(), folder_.string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(LoadPicture(path, picture));
    EXPECT_FALSE(PictureSize(path, width, height));
  }
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(PixelColour(picture, 2, 0), Pattern(2, 0));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 9);
}

TEST_F(PictureTest, DdsIsLeftToItsHeaderReader) {
  const std::string path = Write("texture.dds", Dds());
  Picture picture;
  int width = 0, height = 0;
  EXPECT_FALSE(LoadPicture(path, picture));
  EXPECT_FALSE(PictureSize(path, width, height));
}

TEST_F(PictureTest, PointsOutsideThePictureHaveNoColour) {
  Picture picture;
  ASSERT_TRUE(LoadPicture(Write("p.bmp", Bmp(24)), picture));
  // One step past each edge: left, top, right and bottom. Width and height themselves are already
  // outside.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {kWidth, 0}, {0, kHeight}}) {
    EXPECT_EQ(PixelColour(picture, x, y), kNoPixelColour) << x << "," << y;
  }
  // An empty picture has no pixels, so even its origin is outside.
  EXPECT_EQ(PixelColour(Picture{}, 0, 0), kNoPixelColour);
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

TEST_F(PictureTest, PicturesAboveTheSizeLimitsAreRefusedBeforeDecodingNamingTheFile) {
  auto set16 = [](Bytes b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
  };
  // Headers whose size the file could hold (as many zeros follow as could code it), each over a limit.
  auto pcx = [&](int width, int height) {
    // The line length is rounded up to an even number: 16385 pixels take 16386 bytes. The last
    // coordinates are one below the sizes.
    Bytes b = set16(set16(set16(Pcx256(), 8, width - 1), 10, height - 1), 66, width + width % 2);
    const std::size_t coded = static_cast<std::size_t>(width + width % 2) * static_cast<std::size_t>(height) / 32 + 1;
    // The zeros go in right after the 128-byte header, where the scan lines begin. For 16000 x
    // 4001 that is 64016000 / 32 + 1 = 2000501 bytes, while the two narrow pictures get the
    // minimum of 16384.
    b.insert(b.begin() + 128, std::max<std::size_t>(coded, 16384), 0);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* size;
  };
  // The first two exceed the side limit by one pixel while their area is small. The third has both
  // sides within it and is refused for its 64016000 pixels.
  const std::vector<Case> cases = {
      {"wide.pcx", pcx(16385, 1), "16385 x 1"},
      {"tall.pcx", pcx(2, 16385), "2 x 16385"},
      {"many.pcx", pcx(16000, 4001), "16000 x 4001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.file);
    int width = 0, height = 0;
    ASSERT_TRUE(PictureSize(path, width, height));  // the header itself is readable
    Picture picture;
    std::string refusal;
    EXPECT_FALSE(LoadPicture(path, picture, &refusal));
    // The picture started out empty and must still be so, since a refused file may not leave
    // partial results.
    EXPECT_EQ(picture.width, 0);
    EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.size), std::string::npos) << refusal;
  }
  // The sides are within the limit in both calls and the area decides: 63995904 pixels pass and
  // 64012288 do not.
  EXPECT_TRUE(PictureSizeAllowed(16384, 3906));
  EXPECT_FALSE(PictureSizeAllowed(16384, 3907));
  // The product is 4294836225, which does not fit a signed 32-bit integer. A check that multiplied
  // in that type could take the picture for a small one.
  EXPECT_FALSE(PictureSizeAllowed(65535, 65535));
}

}  // namespace
}  // namespace marovin
