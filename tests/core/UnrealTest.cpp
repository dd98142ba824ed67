/*
 * Checks the readers that pull keys, vectors, tokens and actor blocks out of level text, and the
 * decoding that prepares such text. Positions are 1-based, 0 means not found, and an end bound is
 * usually one past the last character. Scanning functions take the position by reference and move
 * it on, so successive calls walk through the text. Faster paths, such as BlockKeys, the document
 * index and token views, are held to the answers of simpler readers or of plain scans written in
 * the tests.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "core/Progress.h"
#include "core/TextDecode.h"
#include "core/TextRoutines.h"
#include "core/Unreal.h"

namespace marovin {
namespace {

// Sets nothing but the text, so the document has no index until a test calls IndexDocument on it.
T3DDocument Doc(const std::string& text) {
  T3DDocument d;
  d.Text = text;
  return d;
}

// The position just past the last character: for "Tag=x" with five characters it is 6.
Pos End(const T3DDocument& d) { return static_cast<Pos>(d.Text.size()) + 1; }

// Stands in for the user interface: it counts the warnings and keeps the last one. The text
// arrives as a view and is copied into a string, so it can be read after the call.
class CountingHost : public ConversionProgress {
 public:
  void Warn(const SourceLocation& where, std::string_view text) override {
    ++boxes;
    lastWhere = where;
    lastText = text;
  }
  int boxes = 0;
  SourceLocation lastWhere;
  std::string lastText;
};

TEST(KeyReaders, KeyPresentTestsOnlyTheFirstOccurrence) {
  auto d = Doc("Begin Actor Class=Mover Name=M1\r\n AttachTag=MyTag\r\n Tag=door\r\nEnd Actor\r\n");
  const Pos e = End(d);
  EXPECT_EQ(ReadStringValue(d, " Tag=", 1, e), "door");
  // Without the leading blank the first occurrence is the tail of AttachTag=.
  EXPECT_FALSE(KeyPresent(d, "Tag=", 1, e));
  EXPECT_EQ(ReadValue(d, "Tag=", 1, e), "");
  EXPECT_TRUE(KeyPresent(d, "AttachTag=", 1, e));
  // At the very start of the text no separator is needed before the key.
  EXPECT_TRUE(KeyPresent(Doc("Tag=x"), "Tag=", 1, 6));
}

TEST(KeyReaders, KeyBeyondTheBlockEndIsAbsent) {
  auto d = Doc("A=1\r\nEnd Actor\r\nB=2\r\n");
  // The block's end is the position of its "End Actor", so B= on the line after it is out of reach
  // until the bound is the text's end.
  Pos e = FindFrom(d.Text, "End Actor", 1);
  EXPECT_FALSE(KeyPresent(d, "B=", 1, e));
  EXPECT_TRUE(KeyPresent(d, "B=", 1, End(d)));
  double v = 7;
  EXPECT_FALSE(ReadKey(d, "B=", 1, e, v));
  // A failed read leaves the target as it was, so callers can set a default first.
  EXPECT_EQ(v, 7);
}

// A whole value text is read as the library reads it: the usual forms in one step, the rest by
// the library; anything else is 0.
TEST(KeyReaders, NumberValuesReadAsTheLibraryReadsThem) {
  // The reference trims blanks, drops one plus and then demands that from_chars uses up the whole
  // rest. So "+-1" reads as -1, while "1,5" stops at the comma and "0x10" at the x, and both give
  // 0. inf and nan do parse, and the isfinite test turns them into 0.
  const auto library = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v) ? 0.0 : v;
  };
  std::vector<std::string> texts{"0", "-0", "1.", ".5", "-.5", ".", "-", "+", "+-1", "--1", "1..2", "1.2.3", "007",
                                 "143", "-409.922799", " 12 ", "\t3\r\n", "1e5", "1E-3", "inf", "nan", "0x10",
                                 "9007199254740992", "9007199254740993", "12345678901234567890", "1234567890123456789",
                                 "0.0000000000000000000001", "0.00000000000000000000001", "123456789.123456789",
                                 "4.515100", "1,5", "1 5", ""};
  std::mt19937 rng(11);
  const std::string alphabet = "0123456789.-+eE \t";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    // Only the last three characters draw from the whole alphabet; those before come from its
    // first eleven, digits and the point. Long texts are thus mostly digits, with signs, exponents
    // and blanks near their end.
    for (int k = static_cast<int>(rng() % 24); k > 0; --k) t += alphabet[rng() % (k > 3 ? 11 : alphabet.size())];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const double got = ParseNumber(t), want = library(t);
    // The sign is compared apart from the value because -0.0 == 0.0 holds, and "-0" must keep its
    // sign.
    EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << "[" << t << "] " << got << " " << want;
  }
}

TEST(KeyReaders, TypedTargets) {
  auto d = Doc(" bA=false\r\n bB=False\r\n N=12.5\r\n X=abc\r\n I=2.5\r\n S=Light3\r\n Empty=\r\n Next\r\n");
  const Pos e = End(d);
  bool b = false;
  EXPECT_TRUE(ReadKey(d, "bA=", 1, e, b));
  EXPECT_TRUE(b);  // only False is false
  EXPECT_TRUE(ReadKey(d, "bB=", 1, e, b));
  EXPECT_FALSE(b);
  double n = 0;
  EXPECT_TRUE(ReadKey(d, "N=", 1, e, n));
  EXPECT_EQ(n, 12.5);
  // The result tells whether the key was found, not whether its value was a number, so n is
  // overwritten with 0 here. A missing key would have left it at 12.5.
  EXPECT_TRUE(ReadKey(d, "X=", 1, e, n));
  EXPECT_EQ(n, 0);  // not a number reads as 0
  int32_t i = 0;
  EXPECT_TRUE(ReadKey(d, "I=", 1, e, i));
  EXPECT_EQ(i, 2);  // ties to even
  std::string s;
  EXPECT_TRUE(ReadKey(d, "S=", 1, e, s));
  EXPECT_EQ(s, "Light3");
  // A key with nothing after it takes the first word of the next line.
  EXPECT_EQ(ReadValue(d, "Empty=", 1, e), "Next");
  // A missing number key yields the text "0" rather than an empty string.
  EXPECT_EQ(ReadNumberValue(d, "Missing=", 1, e), "0");
}

// Quotes keep the blanks inside a value, while an unquoted value ends at the first blank, so "one
// two" gives "one".
TEST(KeyReaders, QuotedAndUnquotedStrings) {
  auto d = Doc(" Message=\"two words\"\r\n Plain=one two\r\n");
  const Pos e = End(d);
  EXPECT_EQ(ReadStringValue(d, "Message=", 1, e), "two words");
  EXPECT_EQ(ReadStringValue(d, "Plain=", 1, e), "one");
  EXPECT_EQ(ReadQuoted(d, "Message=", 1, e), "two words");
  EXPECT_EQ(ReadQuoted(d, "Absent=", 1, e), "");
}

TEST(VectorReaders, TenCharacterSubKeysAndDefaults) {
  auto d = Doc(" Location=(X=-1234.567890,Y=2,Z=3)\r\n Only=(Y=5)\r\n Rotation=(Pitch=16384,Yaw=-81920,Roll=1)\r\n"
               " LightColor=(R=255,G=-3,B=300)\r\n");
  const Pos e = End(d);
  Vec3 v = ReadVector(1, d, e, " Location=");
  // Only the first ten characters of a component count: "-1234.567890" is cut to "-1234.5678".
  EXPECT_DOUBLE_EQ(v.x, -1234.5678);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 3);
  v = ReadVector(1, d, e, " Only=");
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 5);
  EXPECT_EQ(v.z, 0);
  // The last argument fills components that the line does not name, and all of them when the key
  // is missing. Without it they are 0.
  v = ReadVector(1, d, e, " Only=", 1);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 5);
  EXPECT_EQ(v.z, 1);
  v = ReadVector(1, d, e, " Missing=", 1);
  EXPECT_EQ(v.x, 1);
  Rotator r = ReadRotator(1, d, e, " Rotation=");
  EXPECT_EQ(r.Pitch, 16384);
  // Rotation values are not wrapped to one turn: -81920 comes back as it stands.
  EXPECT_EQ(r.Yaw, -81920);
  EXPECT_EQ(r.Roll, 1);
  Colour c;
  // The starting values differ from all expected results, so a component that was not written
  // would show.
  c.R = 9;
  c.G = 9;
  c.B = 9;
  ReadColor(1, d, e, " LightColor=", c);
  EXPECT_EQ(c.R, 255);
  EXPECT_EQ(c.G, 0);    // negative clamps to 0
  EXPECT_EQ(c.B, 255);  // above a byte clamps to 255
  Colour keep{1, 2, 3};
  // Components that are not named keep their old value. The end bound 20 lies past this
  // ten-character text and is accepted.
  ReadColor(1, Doc(" C=(G=7)\r\n"), 20, " C=", keep);
  EXPECT_EQ(keep.R, 1);
  EXPECT_EQ(keep.G, 7);
  EXPECT_EQ(keep.B, 3);
  // The line ends at a line end or the text's end, near or sixteen bytes and more away; a sub-key on
  // the next line is not read.
  for (const std::string tail : {"", "\r\n", "\n Y=9", "\r\n(Z=9)"}) {
    // The short form names X alone, so Y and Z must stay at the default 7, even when the tail puts
    // Y=9 or Z=9 on the next line. The long form has more than ten characters, which is how the
    // checks below tell the two apart.
    for (const std::string line : {" L=(X=1)", " L=(X=1,Y=-2.5,Z=+00003.000000)"}) {
      const auto t = Doc(line + tail);
      const Vec3 w = ReadVector(1, t, End(t), " L=", 7);
      EXPECT_EQ(w.x, 1) << line << tail;
      EXPECT_EQ(w.y, line.size() > 10 ? -2.5 : 7) << line << tail;
      EXPECT_EQ(w.z, line.size() > 10 ? 3 : 7) << line << tail;
    }
  }
}

// Components beyond one million either way are replaced by 1 with their sign kept: 9999999 becomes
// 1 and -9999999 becomes -1.
TEST(CommaVectors, OutOfRangeNumbersAreReplacedWithOneMessagePerConversion) {
  auto d = Doc("Vertex   +00128.000000,-00064.500000,+00001.000000\r\n"
               "Vertex   9999999,1,-9999999\r\n"
               "Vertex   1000000,-1000000,2000000\r\n");
  CountingHost host;
  // One notice is handed to all the calls. That shared state is what limits the three bad numbers
  // on two lines to a single warning.
  BadNumberNotice notice{false, &host, "level.t3d", {}};
  // Each successful call moves pos past the vertex it read, so the same call repeated returns the
  // next line.
  Pos pos = 1;
  Vec3 a = ReadCommaVector(d, pos, "Vertex", notice);
  EXPECT_EQ(a.x, 128);
  EXPECT_EQ(a.y, -64.5);
  EXPECT_EQ(a.z, 1);
  Vec3 b = ReadCommaVector(d, pos, "Vertex", notice);
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(b.y, 1);
  EXPECT_EQ(b.z, -1);
  Vec3 c = ReadCommaVector(d, pos, "Vertex", notice);
  EXPECT_EQ(c.x, 1000000);  // exactly the limit stays
  EXPECT_EQ(c.y, -1000000);
  EXPECT_EQ(c.z, 1);
  EXPECT_EQ(host.boxes, 1);
  EXPECT_EQ(host.lastText, "Input file contains badly formatted numbers");
  // The notice names the file and the line of the first bad vertex.
  EXPECT_EQ(host.lastWhere.Text(), "level.t3d:2");
  Pos none = pos;
  // A missing keyword gives a zero vector and leaves the position alone, so the caller can go on
  // searching from there.
  Vec3 z = ReadCommaVector(d, none, "Normal", notice);
  EXPECT_EQ(z, (Vec3{0, 0, 0}));
  EXPECT_EQ(none, pos);
}

TEST(ActorScanner, FindsBlocksInTurnAndStepsPastTheirEnd) {
  const std::string text =
      "Begin Map\r\nBegin Actor Class=Light Name=Light0\r\n Tag=Lamp\r\n Region=(Zone=SkyZoneInfo'S0')\r\nEnd Actor\r\n"
      "Begin Actor Class=LightBox Name=Light1\r\n Event=Go\r\nEnd Actor\r\nEnd Map\r\n";
  auto d = Doc(text);
  // A start of 0 is accepted and searches from the beginning, like 1.
  Pos pos = 0, start = 0;
  ActorHeader h;
  ASSERT_TRUE(FindNextActor(d, pos, "Class=Light", h, start));
  EXPECT_EQ(h.Class, "Light");
  EXPECT_EQ(h.Name, "Light0");
  EXPECT_EQ(h.Tag, "Lamp");
  EXPECT_TRUE(h.InSkyZone);
  // The reported start is where the search text stands in the header line, not where "Begin Actor"
  // begins.
  EXPECT_EQ(start, static_cast<Pos>(text.find("Class=Light")) + 1);
  ASSERT_TRUE(FindNextActor(d, pos, "Class=Light", h, start));
  // The search text matches as a prefix, so "Class=Light" also finds a LightBox; the class in the
  // header tells them apart.
  EXPECT_EQ(h.Class, "LightBox");
  EXPECT_EQ(h.Event, "Go");
  // The header is filled anew for each block: the sky zone flag of the first actor must not carry
  // over.
  EXPECT_FALSE(h.InSkyZone);
  const Pos after = pos;
  // The scan resumes right behind "End Actor": the 0-based offset plus 1 gives its position, and
  // plus 9 steps over its nine characters.
  EXPECT_EQ(after, static_cast<Pos>(text.rfind("End Actor")) + 1 + 9);
  EXPECT_FALSE(FindNextActor(d, pos, "Class=Light", h, start));
  EXPECT_EQ(pos, after);
  // A failed search clears the header but keeps the position, so the result must be tested before
  // the header is used.
  EXPECT_EQ(h.Name, "");
}

TEST(ActorScanner, MissingEndActorExtendsToTheEndOfTheText) {
  auto d = Doc("Begin Actor Class=Light Name=L9\r\n Tag=T\r\n");
  Pos pos = 1;
  ActorBlock b;
  ASSERT_TRUE(FindNextActorBlock(d, pos, "Class=", b));
  // Without "End Actor" the block reaches to the text's end. The next search then fails, so a loop
  // over the blocks still ends.
  EXPECT_EQ(b.End, End(d));
  EXPECT_EQ(b.Header.Tag, "T");
  EXPECT_FALSE(FindNextActorBlock(d, pos, "Class=", b));
}

TEST(FindFrom, FindsTheFirstOccurrenceNearAndFarAsAPlainFind) {
  // Hits just before, at and after the first kilobyte of a search, keys with blanks, capitals and
  // repeated characters, and keys that run past the end of the text.
  std::string text(3000, ' ');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = "aE=(x, "[i % 7 == 0 ? (i / 7) % 7 : 0];
  for (size_t at : {0u, 5u, 1000u, 1022u, 1023u, 1024u, 1025u, 2047u, 2990u}) text.replace(at, 5, " End ");
  // The text's last six characters are "Vertex", so the key "Vertex!" matches up to the end and
  // then has no character left to compare.
  text.replace(2994, 6, "Vertex");
  auto d = Doc(text);
  const std::string keys[] = {" End ", "End", "Vertex", "  ", "E=", "(x", "a", "x, a", "Vertex!", "zz"};
  for (const std::string& key : keys) {
    for (Pos pos : {0, 1, 2, 6, 100, 1001, 1024, 1025, 1026, 2000, 2995, 3000, 3001, 3002}) {
      // The reference turns the 1-based start into an offset, with 0 treated as 1; the largest
      // start, 3002, lies beyond the text and must find nothing.
      const size_t from = static_cast<size_t>(pos < 1 ? 0 : pos - 1);
      const size_t want = from > text.size() ? std::string::npos : text.find(key, from);
      EXPECT_EQ(FindFrom(d.Text, key, pos), want == std::string::npos ? 0 : static_cast<Pos>(want) + 1)
          << "'" << key << "' from " << pos;
      for (Pos last : {pos, pos + 3, pos + 1030, static_cast<Pos>(text.size())}) {
        // The bound applies to where the key begins, not to where it ends: a hit that starts
        // exactly at last still counts.
        const Pos plain = want != std::string::npos && static_cast<Pos>(want) + 1 <= last ? static_cast<Pos>(want) + 1 : 0;
        EXPECT_EQ(FindWithin(d.Text, key, pos, last), plain) << "'" << key << "' from " << pos << " to " << last;
      }
    }
  }
}

// Long searches whose rare character is rare, then common without the key (the search changes
// its way of looking there), find what a plain find finds, wherever the key stands.
TEST(FindFrom, LongSearchesThroughRareAndCommonAnchorsAsAPlainFind) {
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    std::string text(20000 + rng() % 20000, 'x');
    // Before this point the text is all "x"; after it "Sounx" shares four characters with the key
    // but never supplies a "d".
    const size_t dense = rng() % text.size();  // from here on, "Sounx" every few bytes
    for (size_t i = dense; i + 5 < text.size(); i += 3 + rng() % 20) text.replace(i, 5, "Sounx");
    // Zero to two real keys are planted, so some rounds also search the whole text in vain.
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
      const size_t at = rng() % (text.size() - 5);
      text.replace(at, 5, "Sound");
    }
    const auto d = Doc(text);
    for (Pos pos : {Pos{1}, static_cast<Pos>(rng() % text.size()), static_cast<Pos>(dense) + 1}) {
      const size_t want = text.find("Sound", static_cast<size_t>(pos - 1));
      ASSERT_EQ(FindFrom(d.Text, "Sound", pos), want == std::string::npos ? 0 : static_cast<Pos>(want) + 1)
          << round << " from " << pos;
      const Pos last = pos + static_cast<Pos>(rng() % text.size());
      const Pos plain = want != std::string::npos && static_cast<Pos>(want) + 1 <= last ? static_cast<Pos>(want) + 1 : 0;
      ASSERT_EQ(FindWithin(d.Text, "Sound", pos, last), plain) << round << " from " << pos << " to " << last;
    }
  }
}

TEST(BlockKeys, AnswersAsThePlainReadersForEveryBlockBound) {
  // Keys at the block's edges, inside values, twice, without a separator before them, and after
  // lines with many other "=".
  const std::string texts[] = {
      "Begin Actor Class=Brush Name=B1\r\n Group=\"G 1\"\r\n Location=(X=1,Y=2,Z=3)\r\n"
      " Rotation=(Pitch=4,Yaw=5)\r\nxPolyFlags=9\r\n PolyFlags=8\r\n bFlag=False\r\nEnd Actor\r\n",
      "Texture=A Flags=1 U=2 V=3 Tag=url=x,url=y\r\nPolyFlags=-7.6 Group=Top Location=(Z=9) PolyFlags=1\r\n",
      "Location=(X=5)",
      "",
      // Long enough that its blocks are searched among the keys' groups of signs, short ones walked.
      [] {
        // The repeated lines are decoys: "OldLocation=" contains "Location=" and "xGroup="
        // contains "Group=", so the first occurrence of those keys is not the value near the end.
        std::string t = "Begin Actor Class=Light Name=L1\r\n";
        for (int i = 0; i < 40; ++i)
          t += " OldLocation=(X=" + std::to_string(i) + ",Y=1,Z=2)\r\n Rotation2=(Yaw=3)\r\n xGroup=" +
               std::to_string(i) + "\r\n";
        return t + " Group=Far Location=(Z=4)\r\n Rotation=(Roll=5)\r\n url=u PolyFlags=2\r\n bFlag=False\r\nEnd Actor\r\n";
      }(),
  };
  const std::string_view keys[] = {" Location=", "Location=", "PolyFlags=", "url=", "Group=", " Rotation=",
                                   "bFlag=",     "Absent="};
  // Unindexed the block's signs are walked; indexed each key is found among its group of signs.
  for (const bool indexed : {false, true}) {
    for (const std::string& text : texts) {
      auto d = Doc(text);
      if (indexed) IndexDocument(d);
      const Pos n = static_cast<Pos>(text.size());
      // Checking each pair of bounds costs a run of all the readers, so the long text takes wider
      // steps between starts.
      const Pos step = n > 500 ? 29 : 3;
      for (Pos s = 0; s <= n + 1; s += step) {
        // Bounds run from one below the start, an empty block, to past the text's end. They grow
        // by 1 near the edges and by 7 in the middle of long blocks.
        for (Pos e = s - 1; e <= n + 2; e += (e > s + 40 && e < n - 40) ? 7 : 1) {
          // "Absent=" is queried below but not listed here, so a key the object was not built with
          // must also answer like the plain search.
          const BlockKeys block(d, s, e, {" Location=", "Location=", "PolyFlags=", "url=", "Group=", " Rotation=", "bFlag="});
          // More keys than the object holds inside it.
          const BlockKeys wide(d, s, e, {"K01=", "K02=", "K03=", "K04=", "K05=", "K06=", "K07=", "K08=", "K09=", "K10=",
                                         "K11=", "K12=", "K13=", "K14=", "K15=", " Location=", "Location=", "PolyFlags=",
                                         "url=", "Group=", " Rotation=", "bFlag="});
          for (std::string_view key : keys) {
            const std::string where = text.substr(0, 20) + " s=" + std::to_string(s) + " e=" + std::to_string(e) + " " +
                                      std::string(key);
            EXPECT_EQ(block.At(key), FindWithin(d.Text, key, s, e)) << where;
            EXPECT_EQ(wide.At(key), FindWithin(d.Text, key, s, e)) << where;
            EXPECT_EQ(wide.At(std::string(key)), FindWithin(d.Text, key, s, e)) << where;  // same text elsewhere
            EXPECT_EQ(wide.StringValue(key), ReadStringValue(d, key, s, e)) << where;
            EXPECT_EQ(block.Present(key), KeyPresent(d, key, s, e)) << where;
            // Both targets start out equal, so the comparison after the reads also shows that an
            // absent key leaves each of them untouched. The number and flag targets below work the
            // same way.
            std::string a = "-", b = "-";
            EXPECT_EQ(block.Read(key, a), ReadKey(d, key, s, e, b)) << where;
            EXPECT_EQ(a, b) << where;
            std::int32_t i = 3, j = 3;
            EXPECT_EQ(block.Read(key, i), ReadKey(d, key, s, e, j)) << where;
            EXPECT_EQ(i, j) << where;
            bool f = true, g = true;
            EXPECT_EQ(block.Read(key, f), ReadKey(d, key, s, e, g)) << where;
            EXPECT_EQ(f, g) << where;
            EXPECT_EQ(block.StringValue(key), ReadStringValue(d, key, s, e)) << where;
            // The default 1 makes a component that was not read differ from one that was read as
            // 0.
            const Vec3 u = block.Vector(key, 1), v = ReadVector(s, d, e, key, 1);
            EXPECT_TRUE(u.x == v.x && u.y == v.y && u.z == v.z) << where;
            const Rotator r = block.Rotation(key), t = ReadRotator(s, d, e, key);
            EXPECT_TRUE(r.Pitch == t.Pitch && r.Yaw == t.Yaw && r.Roll == t.Roll) << where;
          }
        }
      }
    }
  }
}

TEST(LowLevelReaders, OneCharacterTokenViewsMatchTheTokenTexts) {
  // Every start, including before the text, on the delimiter and past the end; 32 bytes are
  // looked at first, then the rest.
  for (const std::string text : {"1.5,-2,3\r\n", ",,", "no delimiter", "", "-00512.000000,+01392.000000,+00000.000000\r\n",
                                 "a token longer than sixteen bytes,and one more without an end", "sixteen bytes, ",
                                 "exactly 16 bytes", "a token of thirty-three bytes ...,then another of the same length\r\n",
                                 "exactly thirty-two bytes long..."}) {
    auto d = Doc(text);
    for (Pos start = -1; start <= static_cast<Pos>(text.size()) + 2; ++start) {
      for (const char delimiter : {',', '\r'}) {
        Pos a = start, b = start;
        const std::string_view view = NextTokenView(d, delimiter, a);
        // Starts below 1 are read as 1, and the reference does the same before it computes an
        // offset.
        Pos at = b < 1 ? 1 : b;
        const size_t hit = at - 1 <= static_cast<Pos>(text.size()) ? text.find(delimiter, static_cast<size_t>(at - 1))
                                                                     : std::string::npos;
        if (hit == std::string::npos) {
          EXPECT_EQ(view, "") << text << " " << start;
          // An empty view alone does not mean failure, since a start on the delimiter also gives
          // one; position 0 is what marks a missing delimiter.
          EXPECT_EQ(a, 0) << text << " " << start;
        } else {
          EXPECT_EQ(view, text.substr(static_cast<size_t>(at - 1), hit - static_cast<size_t>(at - 1))) << text << start;
          // The hit is a 0-based offset, so 2 more is the 1-based position after the delimiter. In
          // "1.5,-2,3" the comma is at offset 3 and the next token starts at 5.
          EXPECT_EQ(a, static_cast<Pos>(hit) + 2) << text << " " << start;
        }
        EXPECT_EQ(NextToken(d, std::string(1, delimiter), b), std::string(view));
        EXPECT_EQ(b, a);
      }
    }
  }
}

// Words are scanned eight bytes at a time: from every start, in words of every length, with
// control characters and UTF-8 inside a word and the text's end anywhere, a word is what a scan
// character by character reads.
TEST(LowLevelReaders, WordsReadAsACharacterScanReadsThem) {
  const std::string text =
      "  Region=(Zone=LevelInfo'MyLevel.LevelInfo0',iLeaf=-1,ZoneNumber=1)\r\n\ta\x01b\x1F" "c\xC3\xA9long_word_of_thirty_characters "
      "x\r\n\r\n  Name=Light12345678\tTag=t\nEnd";
  // Cutting the text every seven bytes puts its end inside words, at breaks and within the control
  // characters in turn.
  for (size_t size = 0; size <= text.size(); size += 7) {
    const auto d = Doc(text.substr(0, size));
    const auto n = static_cast<Pos>(size);
    for (Pos start = 0; start <= n + 1; ++start) {
      Pos i = std::max<Pos>(start, 1), expectedPos = i;
      std::string expected;
      // From the last character on, nothing is read: the word is empty and the position stays at
      // the start, raised to 1 if it was lower.
      if (i < n) {
        const auto brk = [&](Pos k) {
          const char c = d.Text[static_cast<size_t>(k - 1)];
          return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        };
        while (i <= n && brk(i)) ++i;
        // The skip over breaks may run past the last character, but the word itself stops before
        // it. That is why a word touching the text's end comes out one character short.
        const Pos from = i;
        while (i < n && !brk(i)) ++i;
        expectedPos = i;
        if (i > from) expected = d.Text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(i - from));
      }
      Pos pos = start;
      ASSERT_EQ(ReadWord(d, pos), expected) << size << " from " << start;
      ASSERT_EQ(pos, expectedPos) << size << " from " << start;
    }
  }
}

TEST(LowLevelReaders, TokensLinesWordsAndExtraction) {
  auto d = Doc("a,b\r\n\r\nline two\r\n");
  Pos p = 1;
  EXPECT_EQ(NextToken(d, ",", p), "a");
  EXPECT_EQ(p, 3);
  EXPECT_EQ(ReadLine(d, p), "b");
  // "b" is at 3 and its two line breaks fill 4 to 7, so the next line starts at 8.
  EXPECT_EQ(p, 8);  // past both empty-line breaks
  EXPECT_EQ(ReadWord(d, p), "line");
  EXPECT_EQ(NextToken(d, ";", p), "");
  EXPECT_EQ(p, 0);
  // A word that runs to the end of the text loses the last character.
  Pos q = 1;
  EXPECT_EQ(ReadWord(Doc("word"), q), "wor");
  auto x = Doc("A=(X=1) B=(Y=2) 'q'");
  EXPECT_EQ(ExtractBetween(x, 1, "(", ")"), "X=1");
  // A start of 4 is already past the first "(" at 3, so the next pair is taken.
  EXPECT_EQ(ExtractBetween(x, 4, "(", ")"), "Y=2");
  EXPECT_EQ(ExtractBetween(x, 1, "'", "'"), "");  // the close is searched from the open itself
  EXPECT_EQ(ExtractNthBetween(x, "(", ")", 2), "Y=2");
  // Asking for more pairs than there are gives an empty text.
  EXPECT_EQ(ExtractNthBetween(x, "(", ")", 3), "");
  std::string out;
  EXPECT_TRUE(TryExtractBetween(x, "B=(", ")", out));
  EXPECT_EQ(out, "Y=2");
  EXPECT_FALSE(TryExtractBetween(x, "<", ">", out));
}

TEST(TextDecoding, LineEndsEncodingsAndBinary) {
  // A lone LF, a lone CR and a CR LF pair each become one CR LF.
  EXPECT_EQ(DecodeLevelText("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(DecodeLevelText("\xEF\xBB\xBFx"), "x");
  // Bytes that are not valid UTF-8 are read as Windows-1252, where 0x93 and 0x94 are the curly
  // quotes.
  EXPECT_EQ(DecodeLevelText("caf\xE9 \x93q\x94"), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(DecodeLevelText("\xC3\xA9"), "\xC3\xA9");  // valid UTF-8 stays
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  // The byte order mark selects UTF-16, and it is not part of the result.
  EXPECT_EQ(DecodeLevelText(std::string("\xFF\xFE" "A\0\n\0\xE9\0", 8)), "A\r\n\xC3\xA9");
  EXPECT_EQ(DecodeLevelText(std::string("\xFE\xFF\0B", 4)), "B");
  EXPECT_TRUE(LooksBinary(std::string("PK\x03\x04\0\0", 6)));
  // Zero bytes are normal in UTF-16, so a text with its byte order mark does not count as binary.
  EXPECT_FALSE(LooksBinary(std::string("\xFF\xFE" "A\0", 4)));
  EXPECT_FALSE(LooksBinary("Begin Map\r\n"));
}

// Results are offsets as FindNoCase gives them, not 1-based positions. An occurrence inside quotes
// or inside a longer key counts, and "Volume" without its "=" must be found as well.
TEST(FindKeyNoCase, IndexedGivesTheFirstOccurrenceInAnyCase) {
  const std::string texts[] = {
      "Begin Actor Class=Brush Name=B\r\n PHYSICSVOLUME=x\r\n PhysicsVolume=y\r\nEnd Actor\r\n",
      "x=1 physicsvolumE=2 PhysicsVolume=3",
      "Tag=\"PhysicsVolume=\" Texture=a TEXTURE=b",
      "PhysicsVolume Physics=Volume= Volume=",
      "",
  };
  for (const std::string& text : texts) {
    auto d = Doc(text);
    IndexDocument(d);
    for (std::string_view key : {"PhysicsVolume=", "Texture=", "Volume=", "Tag=", "Absent=", "Volume"})
      EXPECT_EQ(FindKeyNoCase(d, key), FindNoCase(d.Text, key)) << text << " " << key;
  }
}

}  // namespace
}  // namespace marovin
