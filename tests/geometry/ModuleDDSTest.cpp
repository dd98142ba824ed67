/*
 * Checks that the height and width of a DDS texture are read from its header. Each test builds
 * file contents in memory, saves them in a folder of its own and passes the path to ReadDdsSize,
 * expecting either the two sizes or a false result with both outputs untouched.
 */
#include "geometry/ModuleDDS.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace marovin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the lowest byte first, so 0x1007 becomes 07 10 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Signature, then the 124-byte header with height and width at file offsets 12 and 16.
Bytes Dds(const std::string& signature, std::uint32_t height, std::uint32_t width, std::size_t size = 128) {
  // The signature must be four characters long: with two 32-bit values after it, height lands at
  // offset 12. The final resize pads with zeros or cuts the file short.
  Bytes b(signature.begin(), signature.end());
  Put32(b, 124);
  Put32(b, 0x1007);
  Put32(b, height);
  Put32(b, width);
  b.resize(size, 0);
  return b;
}

class ModuleDDSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("marovin-dds-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left under the same name, so the missing-file case really finds no file.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const Bytes& bytes) {
    // Every call overwrites the same file, so a returned path gives the latest contents.
    const fs::path path = folder_ / "texture.dds";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path folder_;
};

TEST_F(ModuleDDSTest, ReadsHeightAndWidthFromTheHeader) {
  struct Case {
    const char* what;
    Bytes file;
    std::int16_t height;
    std::int16_t width;
  };
  // Sizes keep their low 16 bits, read as signed: 0x18000 leaves 0x8000, which is -32768, and
  // 40000 becomes 40000 - 65536 = -25536.
  const std::vector<Case> cases = {
      {"non-square", Dds("DDS ", 5, 3, 128 + 3 * 5 * 4), 5, 3},
      {"header only", Dds("DDS ", 256, 1024), 256, 1024},
      {"signature not checked", Dds("XYZW", 64, 32), 64, 32},
      {"narrowed to 16 bits", Dds("DDS ", 0x00018000, 65536 + 7), -32768, 7},
      {"40000 wide", Dds("DDS ", 1, 40000), 1, -25536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int16_t height = 0, width = 0;
    ASSERT_TRUE(ReadDdsSize(Write(c.file), height, width));
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(width, c.width);
  }
}

TEST_F(ModuleDDSTest, UnreadableHeaderGivesNoSize) {
  struct Case {
    const char* what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing file", (folder_ / "absent.dds").string()},
      {"folder", folder_.string()},
      {"empty file", Write({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arbitrary non-zero values that reveal any write to the outputs on failure.
    std::int16_t height = 11, width = 22;
    EXPECT_FALSE(ReadDdsSize(c.path, height, width));
    EXPECT_EQ(height, 11);
    EXPECT_EQ(width, 22);
  }
  // Both fields present, but the header record stops short.
  for (std::size_t size : {std::size_t{3}, std::size_t{20}, std::size_t{127}}) {
    // Size 20 ends right after the width and 127 is one byte short of a full header; both must
    // fail.
    SCOPED_TRACE(size);
    std::int16_t height = 11, width = 22;
    EXPECT_FALSE(ReadDdsSize(Write(Dds("DDS ", 5, 3, size)), height, width));
    EXPECT_EQ(height, 11);
    EXPECT_EQ(width, 22);
  }
}

}  // namespace
}  // namespace marovin
