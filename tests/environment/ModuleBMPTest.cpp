/*
 * Writes small images to a temporary folder and checks the heights read back from them. A height
 * takes two reads: the header gives the size and bit depth, and then either the 16-bit samples or
 * a loaded picture gives the data. HeightLevel and HeightSample take the header together with both
 * sources, and the tests pass an empty object for the one not in use. Header and data therefore
 * have to come from the same file.
 */
#include "environment/ModuleBMP.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::TempDir;
using testing::WriteFile;

using testing::Bmp16;
using testing::Bmp8;
using testing::BmpHeaders;
using testing::Flat8;
using testing::Put16;
using testing::Put32;

// The stb writers may hand over an image in several pieces, so each call appends. The context must
// point to a std::string that is empty at the start.
void AppendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

TEST(ModuleBMP, HeadersAreReadLittleEndianAtTheirOffsets) {
  TempDir dir;
  std::string b = Bmp16(6, -3, std::vector<std::uint16_t>(18, 0));
  // Offsets count from the start of the file: the info header begins at 14, so 38 and 46 are its
  // bytes 24 and 32. Each of the two fields gets a value of its own, which would show a field read
  // from the wrong place.
  Put32(b, 38, 2835);
  Put32(b, 46, 7);
  WriteFile(dir / "hm.bmp", b);
  BmpFileHeader file;
  BmpInfoHeader info;
  ASSERT_TRUE(ReadBmpHeaders(dir / "hm.bmp", file, info));
  EXPECT_EQ(file.bfType, 0x4D42);
  EXPECT_EQ(file.bfOffBits, 54u);
  // Six samples of 2 bytes make a 12-byte row, which needs no padding, and three rows make 36
  // bytes.
  EXPECT_EQ(file.bfSize, 54u + 36u);
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, 6);
  EXPECT_EQ(info.biHeight, -3);  // top-down, kept as it is
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, 16);
  EXPECT_EQ(info.biSizeImage, 36u);
  EXPECT_EQ(info.biXPelsPerMeter, 2835);
  EXPECT_EQ(info.biClrUsed, 7u);
  // Letter case of the name is ignored.
  EXPECT_EQ(ReadBmpHeader(dir / "HM.BMP").biWidth, 6);
}

TEST(ModuleBMP, UnreadableFilesGiveAZeroHeader) {
  TempDir dir;
  // 40 bytes end inside the 54 bytes of headers. Such a file counts as unreadable, just like a
  // missing one: the caller gets zeros and no samples, not an exception.
  WriteFile(dir / "short.bmp", Bmp16(2, 2, {1, 2, 3, 4}).substr(0, 40));
  for (const char* name : {"missing.bmp", "short.bmp"}) {
    BmpInfoHeader info = ReadBmpHeader(dir / name);
    EXPECT_EQ(info.biWidth, 0) << name;
    EXPECT_EQ(info.biHeight, 0) << name;
    EXPECT_EQ(info.biBitCount, 0) << name;
    EXPECT_TRUE(ReadBmp16(dir / name).empty()) << name;
  }
}

// The sample 0x8180 is 33152, and 33152 / 256 - 128 = 1.5. Dividing by 256 is exact in a double,
// so the heights can be compared without a tolerance.
TEST(ModuleBMP, SixteenBitHeightsAreTheUnsignedSampleOver256Minus128) {
  struct Case {
    std::uint16_t sample;
    double height;
  } cases[] = {{0x8000, 0}, {0xFFFF, 127.99609375}, {0, -128}, {0x8180, 1.5}, {0x7F00, -1}};
  TempDir dir;
  std::vector<std::uint16_t> row;
  for (const auto& c : cases) row.push_back(c.sample);
  const int w = static_cast<int>(row.size()) + 1;  // even width: rows line up
  row.push_back(0);
  WriteFile(dir / "hm.bmp", Bmp16(w, 1, row));
  const BmpInfoHeader info = ReadBmpHeader(dir / "hm.bmp");
  const HeightSamples16 samples = ReadBmp16(dir / "hm.bmp");
  ASSERT_EQ(samples.size(), row.size());
  const Picture none;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int c = static_cast<int>(i);
    EXPECT_EQ(HeightLevel(0, c, info, samples, none), cases[i].sample);
    EXPECT_DOUBLE_EQ(HeightSample(0, c, info, samples, none), cases[i].height) << cases[i].sample;
  }
}

TEST(ModuleBMP, SixteenBitRowsAreReadBottomUpWithoutPadding) {
  TempDir dir;
  const std::uint16_t a = 0x8100, b = 0x8200, c = 0x8300, d = 0x8400;
  WriteFile(dir / "hm.bmp", Bmp16(2, 2, {a, b, c, d}));
  const BmpInfoHeader info = ReadBmpHeader(dir / "hm.bmp");
  const HeightSamples16 samples = ReadBmp16(dir / "hm.bmp");
  const Picture none;
  // Row 0 is the last row stored: the sample index is (height - 1 - row) x width + column, here (2
  // - 1 - 0) x 2 + 0 = 2, which is c.
  EXPECT_EQ(HeightLevel(0, 0, info, samples, none), c);
  EXPECT_EQ(HeightLevel(0, 1, info, samples, none), d);
  EXPECT_EQ(HeightLevel(1, 0, info, samples, none), a);
  EXPECT_EQ(HeightLevel(1, 1, info, samples, none), b);

  // Exactly width samples a row, so an odd-width map's rows run on without the BMP padding.
  WriteFile(dir / "odd.bmp", Bmp16(3, 2, {1, 2, 3, 4, 5, 6}));
  const BmpInfoHeader oddInfo = ReadBmpHeader(dir / "odd.bmp");
  const HeightSamples16 odd = ReadBmp16(dir / "odd.bmp");
  EXPECT_EQ(HeightLevel(0, 0, oddInfo, odd, none), 4u);
  EXPECT_EQ(HeightLevel(1, 2, oddInfo, odd, none), 3u);
}

TEST(ModuleBMP, ATruncatedSampleBlockKeepsWhatWasReadAndTheRestReadsAsZero) {
  TempDir dir;
  std::string bytes = Bmp16(2, 2, {0x8100, 0x8200, 0x8300, 0x8400});
  // Of the 8 sample bytes 5 are left: two whole samples and half of a third, which is dropped.
  WriteFile(dir / "hm.bmp", bytes.substr(0, bytes.size() - 3));
  const BmpInfoHeader info = ReadBmpHeader(dir / "hm.bmp");
  const HeightSamples16 samples = ReadBmp16(dir / "hm.bmp");
  ASSERT_EQ(samples.size(), 2u);
  const Picture none;
  EXPECT_EQ(HeightLevel(1, 1, info, samples, none), 0x8200u);
  // Row 0 lies in the missing part. Reading there gives level 0, and so the lowest height, -128,
  // not an access past the end.
  EXPECT_EQ(HeightLevel(0, 0, info, samples, none), 0u);
  EXPECT_DOUBLE_EQ(HeightSample(0, 1, info, samples, none), -128);
}

TEST(ModuleBMP, PictureHeightsAreTheBlueByteMinus127) {
  TempDir dir;
  WriteFile(dir / "grey.bmp", Bmp8(3, 2, {127, 255, 0, 10, 20, 30}));
  const BmpInfoHeader info = ReadHeightMapHeader(dir / "grey.bmp");
  EXPECT_EQ(info.biBitCount, 8);
  Picture picture;
  LoadHeightPicture(dir / "grey.bmp", picture);
  const HeightSamples16 none;
  // The byte 127 is height 0, so the range runs from -127 for byte 0 to 128 for byte 255.
  const double expected[2][3] = {{0, 128, -127}, {-117, -107, -97}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(HeightSample(r, c, info, none, picture), expected[r][c]);

  // A colour picture gives its blue byte, whatever red and green hold.
  std::string rgb = {'\x0A', '\x14', '\xC8'};
  std::string bytes;
  stbi_write_bmp_to_func(&AppendTo, &bytes, 1, 1, 3, rgb.data());
  WriteFile(dir / "colour.bmp", bytes);
  const BmpInfoHeader colourInfo = ReadHeightMapHeader(dir / "colour.bmp");
  EXPECT_EQ(colourInfo.biBitCount, 24);
  // Loads into the picture already used above, whose earlier content must be replaced.
  LoadHeightPicture(dir / "colour.bmp", picture);
  EXPECT_DOUBLE_EQ(HeightSample(0, 0, colourInfo, none, picture), 200 - 127);
}

TEST(ModuleBMP, OtherImageTypesTakeTheirSizeFromThePicture) {
  TempDir dir;
  std::string grey = {'\x00', '\x40', '\x80', '\xFF', '\x7F', '\x01'};
  std::string bytes;
  stbi_write_png_to_func(&AppendTo, &bytes, 3, 2, 1, grey.data(), 3);
  WriteFile(dir / "hm.png", bytes);
  const BmpInfoHeader info = ReadHeightMapHeader(dir / "hm.png");
  EXPECT_EQ(info.biWidth, 3);
  EXPECT_EQ(info.biHeight, 2);
  // The file holds a single grey channel, yet the header says 24 bits: it describes the picture as
  // loaded.
  EXPECT_EQ(info.biBitCount, 24);
  Picture picture;
  LoadHeightPicture(dir / "hm.png", picture);
  EXPECT_DOUBLE_EQ(HeightSample(1, 0, info, {}, picture), 128);
  EXPECT_DOUBLE_EQ(HeightSample(1, 1, info, {}, picture), 0);

  // Neither a BMP nor a picture: the bytes stand as they are.
  std::string junk(64, '\x05');
  WriteFile(dir / "junk.png", junk);
  // Each byte is 5, so the four bytes of the width give 0x05050505. Callers can't take a nonzero
  // width as proof of a readable image.
  EXPECT_EQ(ReadHeightMapHeader(dir / "junk.png").biWidth, 0x05050505);
}

TEST(ModuleBMP, PictureLoadFailuresNameTheirCause) {
  TempDir dir;
  WriteFile(dir / "junk.bmp", std::string(80, '\x05'));
  struct Case {
    const char* name;
    const char* description;
  } cases[] = {{"missing.bmp", "File not found"}, {"junk.bmp", "Invalid picture"}};
  for (const auto& c : cases) {
    Picture picture;
    // The message is compared exactly. ADD_FAILURE is reached only if the load returns without
    // throwing.
    try {
      LoadHeightPicture(dir / c.name, picture);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.description);
    }
  }
}

}  // namespace
}  // namespace marovin
