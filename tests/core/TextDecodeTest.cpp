#include "core/TextDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marovin {
namespace {

TEST(TextDecode, InPlaceGivesWhatTheCopyGivesAndKeepsPlainTextWhereItIs) {
  const std::vector<std::string> texts{
      "Begin Map\r\nEnd Map\r\n",
      "plain\twith tabs\r\nand UTF-8 \xC3\xA9\r\n",
      "LF only\nlines\n",
      "CR only\rlines\r",
      "mixed\r\n\n\r",
      std::string("NUL\0inside\r\n", 13),
      "\xEF\xBB\xBF" "BOM\r\n",
      "Windows-1252 \x93quoted\x94\r\n",
      std::string("\xFF\xFEN\0a\0m\0e\0\r\0\n\0", 14),
      std::string("\xFE\xFF\0N\0\0\0x", 8),
      "",
      "ends in CR\r",
  };
  for (const std::string& t : texts) {
    std::string inPlace = t;
    DecodeLevelTextInPlace(inPlace);
    EXPECT_EQ(inPlace, DecodeLevelText(t)) << t;
    EXPECT_EQ(inPlace.find('\0'), std::string::npos) << t;
  }
  std::string plain(100000, 'x');
  plain += "\r\n";
  const char* before = plain.data();
  DecodeLevelTextInPlace(plain);
  EXPECT_EQ(plain.data(), before);  // no copy of text that is already as the readers want it
  EXPECT_EQ(DecodeLevelText(std::string("\xFF\xFEN\0\0\0a\0", 8)), "Na");
}

// The plain-text check and the copy step over many bytes at once: an odd byte at any offset of a
// run, or one straddling a step, is still seen and decoded.
TEST(TextDecode, AnOddByteIsSeenAtEveryOffsetOfALongRun) {
  const struct {
    std::string Bytes;
    std::string Decoded;
    bool Plain;  // kept where it is
  } odd[] = {
      {"\r\n", "\r\n", true},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"\xE2\x82\xAC", "\xE2\x82\xAC", true},
      {"\t", "\t", true},
      {"\n", "\r\n", false},
      {"\r", "\r\n", false},
      {std::string(1, '\0'), "", false},
      {"\x93", "\xE2\x80\x9C", false},
      {"\xC3", "\xC3\x83", false},
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A", false},
      {"\r\r\n", "\r\n\r\n", false},
  };
  for (const auto& o : odd) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string head(at, 'a'), tail(48 - at, 'b');
      const std::string t = head + o.Bytes + tail + "\r\n";
      std::string inPlace = t;
      DecodeLevelTextInPlace(inPlace);
      EXPECT_EQ(inPlace, head + o.Decoded + tail + "\r\n") << at;
      EXPECT_EQ(inPlace, DecodeLevelText(t)) << at;
      EXPECT_EQ(inPlace == t, o.Plain) << at;
    }
  }
}

}  // namespace
}  // namespace marovin
