#include "core/TextDecode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace marovin {
namespace {

TEST(TextDecode, InPlaceGivesWhatTheCopyGivesAndKeepsPlainTextWhereItIs) {
  // Texts with NUL characters inside are built with an explicit length, since a plain literal
  // would end at the first NUL.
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
  // The middle UTF-16 unit is a NUL character, which is dropped, so only N and a remain.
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

// Text whose lines all end in LF is copied once with CR LF ends, sixteen bytes a step: lines of
// every length from 0 on, and a last line without an end; an odd byte anywhere takes the general way.
TEST(TextDecode, LineFeedTextGetsCrLfEndsWhateverItsLineLengths) {
  std::string lf, crlf;
  for (size_t len = 0; len <= 40; ++len) {
    const std::string line(len, static_cast<char>('a' + len % 26));
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  lf += "last";
  crlf += "last";
  EXPECT_EQ(DecodeLevelText(lf), crlf);
  std::string inPlace = lf;
  DecodeLevelTextInPlace(inPlace);
  EXPECT_EQ(inPlace, crlf);
  // With room for the CRs the text is expanded where it stands, piece by piece from its end.
  std::string big;
  for (int i = 0; i < 5; ++i) big += lf + "\n";
  std::string bigCrLf;
  for (char c : big) bigCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  big.reserve(bigCrLf.size());
  const char* before = big.data();
  DecodeLevelTextInPlace(big);
  EXPECT_EQ(big.data(), before);
  EXPECT_EQ(big, bigCrLf);
  // Many lines: most pieces are written straight to their place, from their ends; runs of empty
  // lines and lines longer than a step among them.
  std::mt19937 rng(5);
  std::string many;
  while (many.size() < 300000) {
    const unsigned kind = rng() % 8;
    const size_t len = kind == 0 ? 0 : kind == 1 ? 40 + rng() % 200 : rng() % 40;
    many += std::string(len, static_cast<char>('a' + rng() % 26)) + "\n";
  }
  many += "tail";
  std::string manyCrLf;
  for (char c : many) manyCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  many.reserve(manyCrLf.size());
  before = many.data();
  DecodeLevelTextInPlace(many);
  EXPECT_EQ(many.data(), before);
  EXPECT_TRUE(many == manyCrLf);
  const std::pair<std::string, std::string> odd[] = {{"\r", "\r\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\x93", "\xE2\x80\x9C"},
                                                     {std::string(1, '\0'), ""}};
  for (const auto& [bytes, decoded] : odd) {
    for (size_t at = 0; at < lf.size(); at += 37) {
      if (lf[at] == '\n') continue;
      std::string t = lf, expected = lf;
      t.insert(at, bytes);
      expected.insert(at, "@");
      std::string want;
      for (char c : expected) want += c == '\n' ? "\r\n" : c == '@' ? decoded : std::string(1, c);
      EXPECT_EQ(DecodeLevelText(t), want) << at;
      DecodeLevelTextInPlace(t);
      EXPECT_EQ(t, want) << at;
    }
  }
}

}  // namespace
}  // namespace marovin
