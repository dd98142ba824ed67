/*
 * Checks image conversion between file types: a source picture is written to a temporary folder,
 * ConvertImageFile() converts it, and LoadPicture() reads the result back for comparison. Failures
 * have to return false with a reason and leave no target file. The list of convertible types is
 * checked for its order and against CanWriteImageType().
 */
#include "actors/TextureConversion.h"

#include <gtest/gtest.h>

#include "core/Picture.h"
#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Three source types times four target types make twelve conversions. The sides differ, 12 by 7,
// so exchanged width and height would be noticed.
TEST(ConvertImageFile, EveryReadableTypeBecomesEveryWritableType) {
  TempDir dir;
  for (const char* from : {"png", "bmp", "jpg"}) {
    const std::string source = dir / (std::string("Rock.") + from);
    WriteFile(source, testing::Picture(from, 12, 7));
    Picture decoded;
    ASSERT_TRUE(LoadPicture(source, decoded)) << from;
    for (const char* to : {"jpg", "png", "bmp", "tif"}) {
      const std::string target = dir / (std::string("out-") + from + "." + to);
      std::string error;
      ASSERT_TRUE(ConvertImageFile(source, target, to, error)) << from << " -> " << to << ": " << error;
      Picture converted;
      ASSERT_TRUE(LoadPicture(target, converted)) << from << " -> " << to;
      EXPECT_EQ(converted.width, 12);
      EXPECT_EQ(converted.height, 7);
      // Lossless targets keep every pixel.
      if (std::string(to) != "jpg") {
        // Compared with the decoded source, not the original picture, because a jpg source has
        // already lost detail before the conversion starts.
        EXPECT_EQ(converted.rgb, decoded.rgb) << from << " -> " << to;
      }
    }
  }
}

TEST(ConvertImageFile, FailsWithoutWritingForAnUndecodableSourceOrAnUnwritableType) {
  TempDir dir;
  // Starts with a real PNG signature, so it looks like a PNG until decoding fails.
  WriteFile(dir / "bad.png", "\x89PNG\r\n\x1a\nnot really");
  WriteFile(dir / "good.png", testing::Picture("png", 4, 4));
  struct Case {
    const char* source;
    const char* type;
    const char* reason;
  } cases[] = {
      {"bad.png", "jpg", "cannot be decoded"},
      {"missing.png", "jpg", "cannot be decoded"},
      {"good.png", "gif", "no writer for gif"},
      {"good.png", "dds", "no writer for dds"},
      {"good.png", "pcx", "no writer for pcx"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::string target = dir / (std::string("out.") + c.type);
    EXPECT_FALSE(ConvertImageFile(dir / c.source, target, c.type, error)) << c.source << " " << c.type;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(testing::Exists(target)) << target;
  }
}

TEST(ConvertibleImageTypes, LosslessTypesComeFirstAndEveryWritableTypeIsReadable) {
  auto types = ConvertibleImageTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_STREQ(types[0], "png");
  EXPECT_STREQ(types[types.size() - 1], "jpg");
  for (const char* t : {"jpg", "png", "bmp", "tif"}) {
    EXPECT_TRUE(CanWriteImageType(t));
    bool listed = false;
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // text.
    for (const char* r : types) listed = listed || std::string(r) == t;
    EXPECT_TRUE(listed) << t;
  }
  // The type name is matched without regard to letter case.
  EXPECT_TRUE(CanWriteImageType("JPG"));
  EXPECT_FALSE(CanWriteImageType("dds"));
}

}  // namespace
}  // namespace marovin
