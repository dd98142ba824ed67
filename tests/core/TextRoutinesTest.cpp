/*
 * Checks path splitting, case-blind search and replace, name lists and number parsing, partly with
 * fixed expected values and partly against slow reference code. The reference is a byte-by-byte
 * comparison for the search, std::from_chars for numbers and a linear scan for list lookups. The
 * random tests use constant seeds and compare results over many texts, starts and list states.
 * List tests depend on call order, because a new list already holds one empty element that the
 * first added name takes over.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextRoutines.h"

namespace marovin {
namespace {

// Both slashes and a drive colon end the folder part, and the separator stays with the folder, so
// folder plus file name gives back the path. ParentFolder drops the last separator and what
// follows it: a path ending in a backslash loses just that backslash, and a name without
// separators comes back unchanged.
TEST(PathHelpers, SplitsNamesFoldersAndExtensions) {
  EXPECT_EQ(FileNameOf("C:\\maps\\dm-deck.t3d"), "dm-deck.t3d");
  EXPECT_EQ(FolderOf("C:\\maps\\dm-deck.t3d"), "C:\\maps\\");
  EXPECT_EQ(FileNameOf("C:file.t3d"), "file.t3d");
  EXPECT_EQ(FolderOf("C:file.t3d"), "C:");
  EXPECT_EQ(FolderOf("level.t3d"), "");
  EXPECT_EQ(FileNameOf("level.t3d"), "level.t3d");
  EXPECT_EQ(FolderOf("maps/sub/level.t3d"), "maps/sub/");
  EXPECT_EQ(ParentFolder("C:\\out\\textures\\"), "C:\\out\\textures");
  EXPECT_EQ(ParentFolder("C:\\out\\textures"), "C:\\out");
  EXPECT_EQ(ParentFolder("textures"), "textures");
  EXPECT_EQ(ParentFolder("/out/textures"), "/out");
  EXPECT_EQ(ExtensionOf("level.t3d"), ".t3d");
  // Without a dot the whole name comes back behind a dot, so an empty name gives "." and the
  // result is never empty in these cases.
  EXPECT_EQ(ExtensionOf("level"), ".level");
  EXPECT_EQ(ExtensionOf(""), ".");
  EXPECT_EQ(StripExtension("level.t3d"), "level");
  EXPECT_EQ(StripExtension("level"), "level");
  // The last dot is looked for in the whole path, so a dot in a folder name cuts there when the
  // file name has none.
  EXPECT_EQ(StripExtension("C:\\my.maps\\level"), "C:\\my");
}

TEST(TextHelpers, ReplaceAllAndCase) {
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "_"), "a_b_c");
  // Matching goes from left to right without overlap: the first two characters become "b", and the
  // single "a" left over is no match.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  // An empty search text leaves the input unchanged.
  EXPECT_EQ(ReplaceAll("x", "", "y"), "x");
  EXPECT_EQ(FindNoCase("xxPhysicsVOLUME=1", "physicsvolume="), 2u);
  EXPECT_EQ(FindNoCase("Begin actor", "BEGIN ACTOR"), 0u);
  EXPECT_EQ(FindNoCase("abc", "abcd"), std::string::npos);
  EXPECT_EQ(FindNoCase("aAb", "ab"), 1u);
}

// The case-blind search looks at many starts at once: wherever the text stands against its steps,
// from every start, it finds what a byte-by-byte comparison finds. Look-alikes share the first and
// last characters; bytes that differ from letters only in bit 5 ("@" and "`", "[" and "{") are not
// letters.
TEST(TextHelpers, FindNoCaseFindsWhatAPlainComparisonFinds) {
  const auto plain = [](std::string_view text, std::string_view find, size_t from) {
    // The bound is tested before substr, so a start past the end gives npos instead of an
    // exception.
    for (size_t i = from; i + find.size() <= text.size(); ++i)
      if (EqualsNoCase(text.substr(i, find.size()), find)) return i;
    return std::string_view::npos;
  };
  const std::string finds[] = {"PhysicsVolume=", "texture=", "@x[", "`X{", "a", "Zz", "=", "Begin Actor"};
  const std::string pieces[] = {"physicsvolume=", "PHYSICSVOLUMX=", "PhysicsXolume=", "TEXTURE=", "`x{", "@X[",
                                "zZ", "[", "begin actor", "Begin  Actor", "A", "x", "\xC3\xA9", " "};
  std::mt19937 rng(17);
  for (int round = 0; round < 200; ++round) {
    // The fillers "." and "q" occur in no search text, so they shift the pieces to varying offsets
    // without adding matches.
    std::string text(rng() % 70, '.');
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += pieces[rng() % std::size(pieces)] + std::string(rng() % 40, 'q');
    for (const std::string& find : finds)
      for (size_t from = 0; from <= text.size() + 1; from += 1 + rng() % 9)
        ASSERT_EQ(FindNoCase(text, find, from), plain(text, find, from)) << round << " '" << find << "' from " << from;
  }
}

TEST(NameLists, FirstElementRuleAndUniqueness) {
  NameList list;
  // A new list has size 1 because of its empty element; the first name fills that slot, so the
  // size stays 1.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(FindInList(list, "ROCK.PNG"), -1);
  AddUnique(list, "ROCK.PNG");
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "ROCK.PNG");
  AddUnique(list, "Rock.png");
  EXPECT_EQ(list.size(), 1u);
  // AppendToList does not look for duplicates, so the second spelling gets its own slot, while
  // FindInList still returns the first match, 0.
  AppendToList(list, "Rock.png");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(FindInList(list, "rock.PNG"), 0);

  NameList s;
  for (const char* n : {"b", "A", "a"}) AppendToList(s, n);
  SortList(s);
  EXPECT_EQ(s[0], "A");
  EXPECT_EQ(s[1], "a");
  EXPECT_EQ(s[2], "b");
}

// Blanks between digits are skipped, so "1 2 3" reads as 123; D works as an exponent letter like
// E. Numbers too large for a double, and the words inf and nan, give 0.
TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0.019", 0.019}, {"-12abc", -12}, {"abc", 0},      {"  7", 7},      {"2.5x", 2.5},
      {".2", 0.2},      {"1E3", 1000},   {"1D-2", 0.01},  {"+00128.000000", 128}, {"1 2 3", 123},
      {"", 0},          {"-", 0},        {"\t\n5", 5},    {"3e", 3},       {"1.5.5", 1.5},
      {"1e999", 0},     {"-1E400", 0},   {"inf", 0},      {"nan", 0},
      // Eight bytes and more: read a word at a time, the character after the number still decides.
      {"1234.5678e2", 123456.78}, {"  -12.25 7", -12.257}, {"00012.50,Y=3", 12.5}, {"12345678.5", 12345678.5},
      {"1234567.1234567x", 1234567.1234567}, {"+0.000000", 0}, {"-0000000000000001", -1}, {"12345678", 12345678},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// Plain decimals read to the correctly rounded double of their digits, also where the digits,
// the whole or the decimals are too many for one exact division.
TEST(LeadingNumber, PlainDecimalsReadToTheNearestDouble) {
  for (std::string_view text :
       {"0.1", "-0.3", "+00184.000000", "123.456", "0.000001", "9007199254740992", "9007199254740993",
        "-9007199254740993.5", "1234567890123456789", "12345678901234567890", "0.12345678901234567890123",
        "0.0000000000000000000001", "0.00000000000000000000001", "00000000000000000000000000042.5",
        "4503599627370495.5", "179769313486231570000000000000000000000000000000000000000000000000000000000000.",
        "1234567.1234567", "0.12345678", "-12345678.5", "+00128.000000", "-4544.000001", "9999999.9999999"}) {
    double expected = 0;
    // std::from_chars does not accept a leading plus, so it is removed for the reference only.
    const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    const double got = LeadingNumber(text);
    // Comparing the bytes demands the exact double and also tells -0.0 from 0.0, which == would
    // treat as equal.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " read " << got;
  }
  const double negativeZero = LeadingNumber("-0.0");
  EXPECT_TRUE(negativeZero == 0 && std::signbit(negativeZero));
}

// Digits are read eight at a time where eight bytes remain and from the view's last eight bytes
// near its end: every prefix of a longer text reads as that prefix alone, whatever follows it.
TEST(LeadingNumber, AViewReadsOnlyItsOwnCharacters) {
  for (std::string_view text : {"-0000012.5000001", "+9007199254740993.25", "1234567.12345678", "12345678.9",
                                "87654321876543218.5", "0.000000000000000000123", "-3.14159265358979323846"}) {
    // The digits added behind the text would change the value if the reader went past its view:
    // the full "12345678.9" must not become 12345678.9987654321.
    const std::string buffer = std::string(text) + "987654321";
    for (size_t len = 0; len <= text.size(); ++len) {
      for (size_t from = 0; from < len; from += 3) {
        const std::string_view view(buffer.data() + from, len - from);
        std::string_view digits = view;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        // The reference stays 0 when from_chars finds no number, as for a view holding just "-".
        double expected = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        const double got = LeadingNumber(view);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << view << " read " << got;
      }
    }
  }
}

TEST(NumberHelpers, Limits) {
  EXPECT_EQ(LimitFloat(-40000, 32000), -32000);
  EXPECT_EQ(LimitFloat(12.5, 32000), 12.5);
  EXPECT_EQ(LimitLong(5, 3), 3);
  EXPECT_EQ(LimitLong(-5, 3), -3);
  // The 16 bits are taken as unsigned: -1 becomes 65536 - 1 = 65535, while 0 to 32767 keep their
  // value.
  EXPECT_EQ(SignedIntToLong(-1), 65535);
  EXPECT_EQ(SignedIntToLong(0), 0);
  EXPECT_EQ(SignedIntToLong(32767), 32767);
  // The grey byte is repeated in three bytes: 1 + 256 + 65536 = 65793.
  EXPECT_EQ(GrayToRGB(1), 65793u);
  EXPECT_EQ(MaxValue(2, 3), 3);
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

// The first index whose name equals name without regard to ASCII letter case: a linear scan.
int ScanFor(const NameList& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (EqualsNoCase(list[i], name)) return static_cast<int>(i);
  return -1;
}

TEST(NameLists, TheIndexFindsWhatALinearScanFinds) {
  std::mt19937 rng(11);
  const std::vector<std::string> stems{"Rock", "ROCK", "rock.png", "Wall", "", "wäll", "WÄLL", "a", "A"};
  NameList list;
  // Probes start as the stems and gain each generated name, so lookups also ask for names that are
  // not in the list yet.
  std::vector<std::string> probes(stems);
  for (int round = 0; round < 200; ++round) {
    std::string name = stems[rng() % stems.size()];
    if (rng() % 2) name += std::to_string(rng() % 20);
    probes.push_back(name);
    if (rng() % 3 == 0)
      AppendToList(list, name);  // duplicates too
    else
      AddUnique(list, name);
    // Sorting after rounds 49, 99, 149 and 199 moves the names, so positions remembered from
    // before would fail the lookups that follow.
    if (round % 50 == 49) SortList(list);
    for (const std::string& p : probes) ASSERT_EQ(FindInList(list, p), ScanFor(list, p)) << p << " after " << round;
  }
  // The empty element of a new list counts as a name: "" is found at 0.
  NameList fresh;
  EXPECT_EQ(FindInList(fresh, ""), 0);
  EXPECT_EQ(FindInList(fresh, "x"), -1);
  fresh.Reset();
  AddUnique(fresh, "Tex");
  AddUnique(fresh, "TEX");
  EXPECT_EQ(fresh.size(), 1u);
  fresh.Reset();
  EXPECT_TRUE(fresh.IsEmpty());
  // Reset must also forget names for lookups, or "tex" would still be found.
  EXPECT_EQ(FindInList(fresh, "tex"), -1);
}

TEST(NameLists, SortOrdersByCharacterCodes) {
  NameList list;
  for (const char* n : {"b", "B", "a", "\xC3\xA9", "A", "b"}) AppendToList(list, n);
  SortList(list);
  // Bytes compare as unsigned values: capitals come before small letters, and 0xC3 comes after
  // "b". Equal names are both kept.
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A", "B", "a", "b", "b", "\xC3\xA9"}));
  EXPECT_EQ(FindInList(list, "B"), 1);
}

}  // namespace
}  // namespace marovin
