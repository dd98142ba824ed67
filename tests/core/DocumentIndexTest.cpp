// The offset index of a level text and the readers that use it give what the plain searches give.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/ScratchPages.h"
#include "core/TextDecode.h"
#include "core/Unreal.h"

namespace marovin {
namespace {

// Class names in header lines, inside values, qualified, at the very end, and "End Actor"s
// inside and outside blocks.
const std::string kLevel =
    "Begin Map\r\n"
    "Begin Actor Class=Light Name=Light0\r\n    Tag=Light\r\n    Class=Class'Engine.Light'\r\nEnd Actor\r\n"
    "Begin Actor Class=LightBox Name=Box0\r\nEnd Actor\r\n"
    "Begin Actor Class=Engine.Light Name=Light1\r\n    Event=go\r\nEnd Actor\r\n"
    "Begin Actor Class=Brush Name=Brush0\r\n    Begin Brush Name=Model0\r\n    Begin Object Class=Polys\r\n"
    "    End Object\r\n    End Brush\r\nEnd Actor\r\n"
    "Begin Actor Class=UnrealShare.Spotlight Name=Spot0\r\n    Region=(Zone=SkyZoneInfo'MyLevel.SkyZoneInfo0')\r\n"
    "End Actor\r\n"
    "Begin Actor Class=Pkg.Sub.Brush Name=Brush1\r\nEnd Actor\r\n"
    "Begin Actor Class=Light.\r\nEnd Actor\r\n"
    "End Map\r\nClass=Light\r\n";

// Every occurrence of the pattern as written: the search before the index existed.
Pos LiteralFind(const T3DDocument& doc, std::string_view pattern, Pos pos) { return FindFrom(doc.Text, pattern, pos); }

// Text has to be set before IndexDocument runs, because the index holds offsets into that text.
T3DDocument Indexed(const std::string& text) {
  T3DDocument d;
  d.Text = text;
  IndexDocument(d);
  return d;
}

TEST(DocumentIndex, ClassSearchesMatchTheUnindexedSearchFromEveryPosition) {
  const T3DDocument indexed = Indexed(kLevel);
  T3DDocument plain;
  plain.Text = kLevel;  // no index: the reader searches the text
  for (std::string_view pattern : {"Class=", "Class=Light", "Class=Light ", "Class=LightBox ", "Class=Brush ",
                                   "Class=Spotlight ", "Class=Polys", "Class=Engine.Light ", "Class=Nothing "}) {
    // Positions count from 1, and 0 means not found when returned. Running from 0 to two past the
    // length covers starts before the first character and beyond the last.
    for (Pos p = 0; p <= static_cast<Pos>(kLevel.size()) + 2; ++p) {
      const Pos got = FindActorClass(indexed, pattern, p);
      ASSERT_EQ(got, FindActorClass(plain, pattern, p)) << pattern << " from " << p;
      // Beyond the plain class names, a match is exactly a literal occurrence.
      const Pos literal = LiteralFind(indexed, pattern, p);
      // The reader may differ from the literal search only by finding a package-qualified class
      // earlier. Past the first header, "Class=Light " next matches at "Class=Engine.Light
      // Name=Light1", while the literal search finds nothing more and gives 0.
      if (got != literal) {
        ASSERT_GT(got, 0) << pattern << " from " << p;
        ASSERT_TRUE(literal == 0 || got < literal) << pattern << " from " << p;
        // got counts from 1 and substr from 0, hence the subtraction.
        const std::string_view at = std::string_view(kLevel).substr(static_cast<size_t>(got - 1));
        ASSERT_EQ(at.substr(0, 6), "Class=");
        // The value up to the first space must contain a dot, which proves that the extra match is
        // a qualified name.
        ASSERT_NE(at.substr(0, at.find(' ')).find('.'), std::string_view::npos) << pattern << " from " << p;
      }
    }
  }
  for (Pos p = 0; p <= static_cast<Pos>(kLevel.size()) + 2; ++p) {
    ASSERT_EQ(FindEndActor(indexed, p), FindEndActor(plain, p)) << p;
    // "End Actor" has no qualified form, so here the result must equal the literal search at every
    // position.
    ASSERT_EQ(FindEndActor(indexed, p), FindFrom(kLevel, "End Actor", p)) << p;
    ASSERT_EQ(indexed.LineOf(p), plain.LineOf(p)) << p;
  }
}

// Among many recorded places, blocks spread unevenly (a long one among short ones, runs of short
// ones) and their keys are found as without the index.
TEST(DocumentIndex, ManyUnevenlySpreadBlocksAreFoundAsWithoutTheIndex) {
  std::string text = "Begin Map\r\n";
  const auto blocks = [&](int n, const char* cls) {
    for (int i = 0; i < n; ++i)
      text += std::string("Begin Actor Class=") + cls + " Name=A" + std::to_string(i) + "\r\n Tag=t Location=(X=1)\r\nEnd Actor\r\n";
  };
  blocks(30, "Light");
  text += "Begin Actor Class=Brush Name=Big\r\n";
  for (int i = 0; i < 300; ++i) text += " Vertex=" + std::to_string(i) + "\r\n";
  text += "End Actor\r\n";
  blocks(5, "Spotlight");
  blocks(40, "Light");
  text += "End Map\r\n";
  const T3DDocument indexed = Indexed(text);
  T3DDocument plain;
  plain.Text = text;
  for (Pos p = 0; p <= static_cast<Pos>(text.size()) + 2; ++p) {
    for (std::string_view pattern : {"Class=", "Class=Light ", "Class=Spotlight ", "Class=Brush "})
      ASSERT_EQ(FindActorClass(indexed, pattern, p), FindActorClass(plain, pattern, p)) << pattern << " from " << p;
    ASSERT_EQ(FindEndActor(indexed, p), FindEndActor(plain, p)) << p;
    const BlockKeys keys(indexed, p, p + 900, {"Vertex=", " Tag=", "Location="});
    for (std::string_view key : {"Vertex=", " Tag=", "Location="})
      ASSERT_EQ(keys.At(key), FindWithin(text, key, p, p + 900)) << key << " from " << p;
  }
  // One block carried from search to search, whatever the pattern and wherever the next search
  // starts, finds what a fresh one finds.
  const std::string_view patterns[] = {"Class=", "Class=Light ", "Class=Spotlight ", "Class=Brush "};
  std::mt19937 rng(3);
  ActorBlock carried;
  Pos pos = 1;
  for (int i = 0; i < 600; ++i) {
    const std::string_view pattern = patterns[rng() % 4];
    if (rng() % 4 == 0 || pos == 0) pos = static_cast<Pos>(rng() % (text.size() + 2));
    ActorBlock fresh;
    Pos a = pos, b = pos;
    const bool found = FindNextActorBlock(plain, a, pattern, fresh);
    ASSERT_EQ(FindNextActorBlock(indexed, b, pattern, carried), found) << i;
    ASSERT_EQ(a, b) << i;
    if (!found) continue;
    ASSERT_EQ(carried.Start, fresh.Start) << i;
    ASSERT_EQ(carried.End, fresh.End) << i;
    ASSERT_EQ(carried.Header.Name, fresh.Header.Name) << i;
    pos = a;
  }
}

// Keys whose groups hold thousands of signs, crowded in stretches far from where an even spread
// would put them, are found in blocks from every part of the text as without the index.
TEST(DocumentIndex, KeysOfLargeUnevenGroupsAreFoundAsWithoutTheIndex) {
  std::string text = "Begin Map\r\n";
  for (int i = 0; i < 4000; ++i) text += " Location=(X=" + std::to_string(i) + ")\r\n";
  text += std::string(60000, ' ') + "\r\n";
  for (int i = 0; i < 3000; ++i) text += " Tag=t" + std::to_string(i) + " Location=(Y=1)\r\n";
  text += "End Map\r\n Tag=last";
  const T3DDocument indexed = Indexed(text);
  for (Pos p = 0; p <= static_cast<Pos>(text.size()) + 2; p += 13) {
    const BlockKeys keys(indexed, p, p + 900, {"Location=", " Tag=", "Rotation="});
    for (std::string_view key : {"Location=", " Tag=", "Rotation="})
      ASSERT_EQ(keys.At(key), FindWithin(text, key, p, p + 900)) << key << " from " << p;
  }
}

// Lines are counted in long stretches too: blocks far apart, lines of every length.
TEST(DocumentIndex, LinesAreCountedAcrossLongStretches) {
  std::string text;
  std::mt19937 rng(3);
  for (int block = 0; block < 40; ++block) {
    text += "Begin Actor Class=Light Name=L" + std::to_string(block) + "\r\n";
    const int lines = static_cast<int>(rng() % 600);
    for (int i = 0; i < lines; ++i) text += std::string(rng() % 40, ' ') + "Key=1" + (rng() % 7 ? "\r\n" : "\n");
    text += "End Actor\r\n";
  }
  const T3DDocument indexed = Indexed(text);
  T3DDocument plain;
  plain.Text = text;
  std::int64_t line = 1;
  for (Pos p = 1; p <= static_cast<Pos>(text.size()) + 1; ++p) {
    if (p % 97 == 0 || (p >= 2 && text[static_cast<size_t>(p - 2)] == '\n')) {
      ASSERT_EQ(indexed.LineOf(p), line) << p;
      ASSERT_EQ(plain.LineOf(p), line) << p;
    }
    if (p <= static_cast<Pos>(text.size()) && text[static_cast<size_t>(p - 1)] == '\n') ++line;
  }
}

// The one pass over the text records every "Class=" with its line, every "End Actor" and every
// "=", wherever they stand against its 64-byte steps: at a step's edges, across them, in the last
// bytes it leaves to the byte walk, and next to look-alikes ("End Acto", "E" four before "A").
TEST(DocumentIndex, OnePassFindsWhatTheSearchesFind) {
  const std::string pieces[] = {"Class=", "End Actor", "End Acto", "EzzzA", "Classy=", "\n", "\r\n", "=", "x"};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 140, ' ');
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)] + std::string(rng() % 70, 'a');
    if (rng() % 2) text += pieces[rng() % 2];  // at the very end
    const T3DDocument d = Indexed(text);
    std::vector<Pos> classes, ends;
    std::vector<std::int64_t> lines;
    for (Pos p = FindFrom(text, "Class=", 1); p != 0; p = FindFrom(text, "Class=", p + 1)) {
      classes.push_back(p);
      lines.push_back(1 + std::count(text.begin(), text.begin() + (p - 1), '\n'));
    }
    for (Pos p = FindFrom(text, "End Actor", 1); p != 0; p = FindFrom(text, "End Actor", p + 1)) ends.push_back(p);
    ASSERT_EQ(d.Index.ClassAt, classes) << round;
    ASSERT_EQ(d.Index.ClassLine, lines) << round;
    ASSERT_EQ(d.Index.EndActorAt, ends) << round;
    const auto signs = static_cast<size_t>(std::count(text.begin() + std::min<size_t>(3, text.size()), text.end(), '='));
    ASSERT_EQ(d.Index.SignAt.size(), signs) << round;
  }
}

// The index's own pass tells plain ASCII text as the decoding does: a byte that is not plain at every
// place of a vector, at the edges of its 64-byte chunks and 4 KB runs and in the last bytes that
// are read one by one. A plain text is indexed as IndexDocument indexes it.
TEST(DocumentIndex, ThePlainIndexTellsPlainTextAsTheDecodingDoes) {
  std::string base;
  while (base.size() < 8300)
    base += "Begin Actor Class=Light Name=L" + std::to_string(base.size()) + "\r\n  X=1\r\nEnd Actor\r\n";
  const std::string odd[] = {"\n", "\r", "\r\r", "\n\r", std::string(1, '\0'), "\x80", "\xC3\xA9", "\xFF", "\x1F"};
  const size_t places[] = {0, 1, 2, 31, 32, 62, 63, 64, 65, 127, 4031, 4032, 4033, 8000};
  for (const size_t size : {size_t{0}, size_t{5}, size_t{70}, size_t{200}, size_t{4100}, base.size()}) {
    const std::string text = base.substr(0, size);
    for (const std::string& o : odd) {
      for (size_t place : places) {
        for (const size_t from : {place, size >= place + 1 ? size - 1 - place : size_t{0}}) {
          if (from > text.size()) continue;
          std::string t = text;
          t.insert(from, o);
          T3DDocument d;
          d.Text = t;
          const bool plain = IndexPlainDocument(d);
          // UTF-8 that the decoding keeps is left to it.
          const bool ascii =
              std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
          ASSERT_EQ(plain, ascii && DecodeLevelText(t) == t) << size << " " << from << " " << static_cast<int>(o[0]);
          if (!plain) {
            ASSERT_TRUE(d.Index.ClassAt.empty() && d.Index.SignAt.empty() && d.Index.Data == nullptr);
            continue;
          }
          const T3DDocument full = Indexed(t);
          ASSERT_EQ(d.Index.ClassAt, full.Index.ClassAt);
          ASSERT_EQ(d.Index.ClassLine, full.Index.ClassLine);
          ASSERT_EQ(d.Index.EndActorAt, full.Index.EndActorAt);
          ASSERT_EQ(d.Index.SignAt, full.Index.SignAt);
          ASSERT_EQ(d.Index.SignFirst, full.Index.SignFirst);
          ASSERT_EQ(d.Index.HeaderKeyAfterClass, full.Index.HeaderKeyAfterClass);
          ASSERT_EQ(d.Index.Data, d.Text.data());
        }
      }
    }
  }
}

TEST(DocumentIndex, PackageQualifiedClassesReadAsThePlainClass) {
  const T3DDocument d = Indexed(kLevel);
  std::vector<std::pair<std::string, std::string>> found;
  Pos pos = 1;
  ActorBlock block;
  while (FindNextActorBlock(d, pos, "Class=", block)) found.emplace_back(block.Header.Class, block.Header.Name);
  // Values inside a block, such as "Class=Class'Engine.Light'" or "Class=Polys", give no entries
  // because each search resumes after the block. "Light." keeps its dot as no name follows it, and
  // its empty name shows that nothing lingers from Brush1 in the reused block. The last entry is
  // the bare "Class=Light" after "End Map", which has no "End Actor" at all.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Light", "Light0"}, {"LightBox", "Box0"}, {"Light", "Light1"},  {"Brush", "Brush0"},
      {"Spotlight", "Spot0"}, {"Brush", "Brush1"}, {"Light.", ""}, {"Light", ""}};
  EXPECT_EQ(found, expected);

  std::vector<std::string> lights;
  pos = 1;
  while (FindNextActorBlock(d, pos, "Class=Light ", block)) lights.push_back(block.Header.Name);
  // The search pattern names the plain class, yet Light1, written as Engine.Light, is found.
  // LightBox is kept out by the space that ends the pattern.
  EXPECT_EQ(lights, (std::vector<std::string>{"Light0", "Light1"}));
  EXPECT_EQ(PlainClassName("Engine.Brush"), "Brush");
  // The dot lies inside a quoted reference, so it does not separate a package from a class and the
  // value stays whole.
  EXPECT_EQ(PlainClassName("Class'Engine.Light'"), "Class'Engine.Light'");
  EXPECT_EQ(PlainClassName("Brush"), "Brush");
}

TEST(DocumentIndex, AChangedTextIsSearchedAgainNotThroughTheOldIndex) {
  T3DDocument d = Indexed("Begin Actor Class=Light Name=A\r\nEnd Actor\r\n");
  // The text is replaced without indexing it again. Offsets from the old text would point into the
  // run of x characters, so the search has to notice the change.
  d.Text = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx Class=Brush Name=B\r\nEnd Actor\r\n";
  EXPECT_EQ(FindActorClass(d, "Class=Light", 1), 0);
  EXPECT_EQ(FindActorClass(d, "Class=Brush", 1), FindFrom(d.Text, "Class=Brush", 1));
}

// Headers read through the index's key positions are those the walk over a block's signs reads,
// for every start and end: keys at the block's edges, keys inside longer names, keys left out.
TEST(ActorHeaders, TheIndexReadsWhatTheWalkReads) {
  const std::string text = kLevel +
                           "Begin Actor Class=Mover Name=M1 AttachTag=x\r\n Tag=door\r\n ItemName=i Event=\"e v\"\r\n"
                           " Region=(Zone=Z)\r\nEnd Actor\r\nName=end Tag= Event=";
  const T3DDocument indexed = Indexed(text);
  T3DDocument plain;
  plain.Text = text;
  const auto size = static_cast<Pos>(text.size());
  // Starts every few bytes and at every "Class=", where the header positions recorded for it answer.
  std::vector<std::pair<Pos, Pos>> starts;  // a start and the step of the ends tried with it
  for (Pos s = 0; s <= size + 1; s += 3) starts.emplace_back(s, 5);
  for (Pos p = FindFrom(text, "Class=", 1); p != 0; p = FindFrom(text, "Class=", p + 1)) starts.emplace_back(p, 1);
  for (const auto& [s, step] : starts) {
    for (Pos e = s - 2; e <= size + 2; e += step) {
      ActorHeader a, b;
      ReadActorHeader(indexed, s, e, a);
      ReadActorHeader(plain, s, e, b);
      ASSERT_EQ(a.Class, b.Class) << s << " " << e;
      ASSERT_EQ(a.Tag, b.Tag) << s << " " << e;
      ASSERT_EQ(a.Name, b.Name) << s << " " << e;
      ASSERT_EQ(a.Event, b.Event) << s << " " << e;
      ASSERT_EQ(a.Region, b.Region) << s << " " << e;
    }
  }
}

// Header keys found in one walk give what the key readers give one by one.
TEST(ActorHeaders, OneWalkReadsWhatTheKeyReadersRead) {
  // The blocks hold the awkward cases: keys that end in another key (AttachTag, bTag, xClass), an
  // empty value, a repeated key, an unclosed quote, and values that end without a line break.
  const std::vector<std::string> blocks{
      "Begin Actor Class=Mover Name=M1\r\n AttachTag=MyTag\r\n Tag=door\r\n Event=\"quoted event\"\r\n",
      "Begin Actor Class=Brush\r\n Begin Polygon Texture=Rock Flags=0 Link=3\r\n Region=(Zone=SkyZoneInfo'x')\r\n",
      "Begin Actor Class=Trigger Name=\"T 1\"\r\n bTag=1\r\n Tag=\r\n Event=go",
      "Class=Light Name=L",
      "Begin Actor Class=X Name=A Name=B\r\n Region=\"unclosed\r\n",
      "Begin Actor xClass=Fake Class=Real\r\n",
  };
  for (const std::string& b : blocks) {
    T3DDocument d;
    // For blocks without a final line break this gives text such as "Event=goEnd Actor", where
    // only the end position e separates the value from what follows.
    d.Text = b + "End Actor\r\n";
    const Pos s = 1, e = FindFrom(d.Text, "End Actor", 1);
    ActorHeader h;
    ReadActorHeader(d, s, e, h);
    std::string cls;
    ReadKey(d, "Class=", s, e, cls);
    // ReadKey returns the class as written while the header holds it without its package, so the
    // expected value is reduced first.
    EXPECT_EQ(h.Class, PlainClassName(cls)) << b;
    EXPECT_EQ(h.Tag, ReadStringValue(d, " Tag=", s, e)) << b;
    EXPECT_EQ(h.Name, ReadStringValue(d, "Name=", s, e)) << b;
    EXPECT_EQ(h.Event, ReadStringValue(d, "Event=", s, e)) << b;
    EXPECT_EQ(h.Region, ReadStringValue(d, "Region=", s, e)) << b;
    EXPECT_FALSE(h.NameCut);
  }
}

TEST(ActorHeaders, NamesLongerThanTheLimitAreCutAtAWholeCharacter) {
  std::string name(kMaxActorNameLength - 1, 'a');
  name += "\xC3\xA9\xC3\xA9";  // "é" twice: the first straddles the limit
  T3DDocument d;
  d.Text = "Begin Actor Class=Brush Name=" + name + "\r\n Tag=" + std::string(5000, 't') +
           "\r\n Event=short\r\nEnd Actor\r\n";
  ActorHeader h;
  ReadActorHeader(d, 1, FindFrom(d.Text, "End Actor", 1), h);
  EXPECT_TRUE(h.NameCut);
  EXPECT_EQ(h.Name, std::string(kMaxActorNameLength - 1, 'a'));
  EXPECT_EQ(h.Tag, std::string(kMaxActorNameLength, 't'));
  EXPECT_EQ(h.Event, "short");
}

// Without event and region a block search finds the same blocks, class, name and tag, and tells a
// cut name as the whole header does, an overlong event among them.
TEST(ActorHeaders, WithoutEventAndRegionTheRestIsRead) {
  T3DDocument d;
  d.Text = "Begin Map\r\nBegin Actor Class=Engine.Light Name=L1\r\n Tag=t Event=e\r\n"
           " Region=(Zone=SkyZoneInfo'x')\r\nEnd Actor\r\n"
           "Begin Actor Class=Trigger Name=T1\r\n Event=" + std::string(3000, 'e') + "\r\nEnd Actor\r\n"
           "Begin Actor Class=Brush Name=" + std::string(2000, 'n') + "\r\nEnd Actor\r\n"
           "Begin Actor Class=Mover Name=\"M 1\" Tag=\"door\"\r\n Region=(iLeaf=1)";
  IndexDocument(d);
  Pos a = 1, b = 1;
  int blocks = 0, cut = 0;
  while (true) {
    ActorBlock all, some;
    const bool found = FindNextActorBlock(d, a, "Class=", all);
    ASSERT_EQ(FindNextActorBlock(d, b, "Class=", some, HeaderTexts::WithoutEventAndRegion), found);
    if (!found) break;
    ++blocks;
    EXPECT_EQ(a, b);
    EXPECT_EQ(some.Start, all.Start);
    EXPECT_EQ(some.End, all.End);
    EXPECT_EQ(some.Header.Class, all.Header.Class);
    EXPECT_EQ(some.Header.Name, all.Header.Name);
    EXPECT_EQ(some.Header.Tag, all.Header.Tag);
    EXPECT_EQ(some.Header.NameCut, all.Header.NameCut) << blocks;
    cut += some.Header.NameCut;
    EXPECT_EQ(some.Header.Event, "");
    EXPECT_EQ(some.Header.Region, "");
    EXPECT_FALSE(some.Header.InSkyZone);
  }
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(cut, 2);  // the trigger's event and the brush's name
}

TEST(NextKeyMemo, AnswersAsTheSearchFromEveryPositionInAnyOrder) {
  std::string text;
  std::mt19937 rng(7);
  // Each word takes seven characters, so keys can start only at 1, 8, 15 and so on. TextureU never
  // occurs, which makes the memo answer for a missing key as well. The fixed seed repeats the same
  // text on every run.
  for (int i = 0; i < 400; ++i) text += (rng() % 5 == 0) ? "Normal " : (rng() % 3 == 0 ? "Origin " : "Vertex ");
  NextKeyMemo memo;
  std::vector<Pos> order;
  for (Pos p = 0; p <= static_cast<Pos>(text.size()) + 1; ++p) order.push_back(p);
  // The first round asks in ascending order, the second in shuffled order, where a remembered
  // answer may lie before or far beyond the new start.
  for (int round = 0; round < 2; ++round) {
    for (Pos p : order)
      for (std::string_view key : {"Normal", "Origin", "TextureU"})
        ASSERT_EQ(FindFromMemo(text, key, p, memo), FindFrom(text, key, p)) << key << " from " << p;
    std::shuffle(order.begin(), order.end(), rng);
  }
  // Another text of the same memo is searched afresh.
  const std::string other = "TextureU Normal";
  // "TextureU" fills positions 1 to 8 and the space is 9, so "Normal" starts at 10. An answer kept
  // from the earlier text would be wrong here.
  EXPECT_EQ(FindFromMemo(other, "Normal", 1, memo), 10);
}

TEST(ScratchPages, KeepsEveryValueThroughGrowing) {
  // From no room, from a small reserve and from a large one, one value at a time or in batches
  // (none, a few, more than the room): the values stay where they were put when the pages move.
  for (size_t reserve : {size_t{0}, size_t{3}, size_t{1} << 16}) {
    for (size_t batch : {size_t{1}, size_t{5}, size_t{40000}}) {
      ScratchPages<std::uint32_t> a;
      a.reserve(reserve);
      std::vector<std::uint32_t> values(batch);
      for (std::uint32_t i = 0; i < 300000;) {
        const size_t n = std::min<size_t>(batch, 300000 - i);
        if (batch == 1) {
          a.push_back(i * 7u);
        } else {
          for (size_t k = 0; k < n; ++k) values[k] = (i + static_cast<std::uint32_t>(k)) * 7u;
          a.append(values.data(), n);
          a.append(values.data(), 0);
        }
        i += static_cast<std::uint32_t>(n);
      }
      ASSERT_EQ(a.size(), 300000u);
      bool same = true;
      for (std::uint32_t i = 0; i < 300000; ++i) same = same && a[i] == i * 7u;
      EXPECT_TRUE(same) << reserve << " " << batch;
    }
  }
}

}  // namespace
}  // namespace marovin
