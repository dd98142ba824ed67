#pragma once
// The loaded level text and the readers that find actor blocks and read property values.
// Positions are 1-based character indexes; 0 means "not found" where a reader says so.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Progress.h"
#include "core/Vector.h"

namespace marovin {

using Pos = int64_t;

// Where every "Class=" and "End Actor" of a text stands (1-based, ascending), so that an actor
// search is a binary search. It belongs to the text it was built for and is used only while
// that text is unchanged.
struct DocumentIndex {
  std::vector<Pos> ClassAt;
  std::vector<std::uint32_t> ClassNameAt;  // from ClassAt to the class name without its package
  // The first 8 bytes after each "Class=" and at its class name without the package (0 past the
  // text's end): most class patterns are decided by one compare of these.
  std::vector<std::uint64_t> ClassWord;
  std::vector<std::uint64_t> NameWord;
  std::vector<std::int64_t> ClassLine;      // the line of each ClassAt
  std::vector<Pos> EndActorAt;
  std::vector<Pos> EndAfterClass;  // for each ClassAt entry, the first EndActorAt at or after it (0: none)
  // Every "=" from the text's fourth byte on (0-based offsets, texts below 4 GB), grouped by a hash
  // of the three bytes before it, ascending in each group: group h is SignAt[SignFirst[h],
  // SignFirst[h + 1]). A key ending in "=" is found among its group's signs.
  std::vector<std::uint32_t> SignFirst;
  std::vector<std::uint32_t> SignAt;
  // For each ClassAt entry, where " Tag=", "Name=", "Event=" and "Region=" next start at or after
  // it (0: nowhere): the header of a block found by its class is read from them.
  std::array<std::vector<std::uint32_t>, 4> HeaderKeyAfterClass;
  const char* Data = nullptr;
  size_t Size = 0;
};
// Where every actor block ends.
inline constexpr std::string_view kEndActor = "End Actor";

struct T3DDocument {
  std::string Text;
  bool HasActors = false;
  DocumentIndex Index;
  // The 1-based line of a 1-based position (counted on demand: only messages ask).
  std::int64_t LineOf(Pos p) const;
};

// Records the offsets of doc.Text in doc.Index; call again after changing the text.
void IndexDocument(T3DDocument& doc);
// When doc.Text is already what the readers expect (no high byte, no NUL, every CR and LF a CR LF
// pair: text that decoding leaves as it is), indexes it as IndexDocument does and returns true.
// Else returns false with the index empty, having read a few kilobytes past the first byte that is
// not so.
bool IndexPlainDocument(T3DDocument& doc);
// FindNoCase(doc.Text, key), from the index's signs when key ends in "=" (four characters or more).
size_t FindKeyNoCase(const T3DDocument& doc, std::string_view key);
// A class name read as the plain class: "Engine.Brush" -> "Brush".
std::string_view PlainClassName(std::string_view name);

// No editor writes longer names; a longer one would be repeated into every DEF made from it.
inline constexpr size_t kMaxActorNameLength = 1024;

struct ActorHeader {
  Pos Start = 0;  // where its block was found (0: not from a block); failures name its line
  std::string Class;
  std::string Name;  // Name, Tag and Event are cut to kMaxActorNameLength bytes (whole characters)
  std::string Tag;
  std::string Event;
  std::string Region;
  bool InSkyZone = false;
  bool NameCut = false;  // one of them was longer
};

struct ActorBlock {
  Pos Start = 0;
  Pos End = 0;
  ActorHeader Header;
  // The index's class entry at Start (~0: none): the next block search from past its end starts
  // after it when that is where the search would start.
  size_t Entry = ~size_t{0};
};

struct ActorIndexEntry {
  ActorHeader Header;
  Pos Start = 0;
};

struct Colour {
  uint8_t R = 0, G = 0, B = 0;
};

// For each key searched to the end of the text, the last answer: the first occurrence at or
// after From (0: none). Positions that only move forward then find each key in one walk.
struct NextKeyMemo {
  struct Entry {
    std::string Key;
    Pos From = 0;
    Pos Hit = 0;
  };
  std::vector<Entry> Entries;
  const char* Data = nullptr;
  size_t Size = 0;
};
// First occurrence of key at or after pos, as FindFrom, remembered in memo.
Pos FindFromMemo(const std::string& text, std::string_view key, Pos pos, NextKeyMemo& memo);

// The once-per-conversion notice of badly formatted polygon numbers, with where the polygon
// keys occur next.
struct BadNumberNotice {
  bool Shown = false;
  ConversionProgress* Progress = nullptr;
  std::string File;
  NextKeyMemo Keys;
};

// First occurrence of key at or after pos (1-based), or 0.
Pos FindFrom(const std::string& text, std::string_view key, Pos pos);
// Same, but only occurrences that start at or before last; a miss never scans past it.
Pos FindWithin(const std::string& text, std::string_view key, Pos pos, Pos last);

// Reads the whole file in pieces; stops early when a cancel is requested. Returns false with error
// set when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   const ConversionProgress* progress);

// First occurrence of an actor class pattern ("Class=Light ", "Class=") at or after pos, or 0.
// A package-qualified class ("Class=Engine.Light ") matches as its plain class; the position is
// that of "Class=".
Pos FindActorClass(const T3DDocument& doc, std::string_view pattern, Pos pos);
// First "End Actor" at or after pos, or 0.
Pos FindEndActor(const T3DDocument& doc, Pos pos);

bool FindNextActor(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorHeader& header,
                   Pos& start);
// Which texts of a header are read: the pre-scan keeps class, name and tag only.
enum class HeaderTexts { All, WithoutEventAndRegion };
// Variant that also reports the block end. WithoutEventAndRegion leaves Event and Region empty and
// InSkyZone false; NameCut still tells whether the name, tag or event was longer than the limit.
bool FindNextActorBlock(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorBlock& block,
                        HeaderTexts texts = HeaderTexts::All);
void ReadActorHeader(const T3DDocument& doc, Pos s, Pos e, ActorHeader& header);
bool KeyPresent(const T3DDocument& doc, std::string_view key, Pos s, Pos e);
std::string ReadValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e);
bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, bool& target);
bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, double& target);
bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, int32_t& target);
bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, std::string& target);
// The value text, or "0" when the value is "".
std::string ReadNumberValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e);
std::string ReadStringValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e);
std::string ReadQuoted(const T3DDocument& doc, std::string_view key, Pos s, Pos e);
Vec3 ReadVector(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, double dflt = 0);
Rotator ReadRotator(Pos pos, const T3DDocument& doc, Pos e, std::string_view key);
void ReadColor(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, Colour& colour);
Vec3 ReadCommaVector(const T3DDocument& doc, Pos& pos, std::string_view key, BadNumberNotice& notice);
std::string NextToken(const T3DDocument& doc, std::string_view delimiter, Pos& pos);
// The same for a one-character delimiter, as a view into doc.Text.
std::string_view NextTokenView(const T3DDocument& doc, char delimiter, Pos& pos);
std::string ReadLine(const T3DDocument& doc, Pos& pos);
std::string ReadWord(const T3DDocument& doc, Pos& pos);
std::string ExtractBetween(const T3DDocument& doc, Pos s, std::string_view open, std::string_view close);
std::string ExtractNthBetween(const T3DDocument& doc, std::string_view open, std::string_view close, int n);
bool TryExtractBetween(const T3DDocument& doc, std::string_view open, std::string_view close,
                       std::string& out);

// The first occurrence of each of a few keys in one block (from s, starting at or before e), found
// among the index's signs of each key's group, or in one walk over the block's "=" when the block
// is short or the text has no index: every key must end in "=". Its readers answer as KeyPresent,
// ReadKey, ReadStringValue, ReadVector and ReadRotator over (s, e) do; a key not given is searched.
class BlockKeys {
 public:
  BlockKeys(const T3DDocument& doc, Pos s, Pos e, std::initializer_list<std::string_view> keys);
  Pos At(std::string_view key) const;
  bool Present(std::string_view key) const;
  bool Read(std::string_view key, bool& target) const;
  bool Read(std::string_view key, double& target) const;
  bool Read(std::string_view key, int32_t& target) const;
  bool Read(std::string_view key, std::string& target) const;
  std::string StringValue(std::string_view key) const;
  Vec3 Vector(std::string_view key, double dflt = 0) const;
  Rotator Rotation(std::string_view key) const;

 private:
  // Up to kInlineKeys keys and their positions are kept inside the object: a block's readers
  // make one for every block, and most ask a few keys.
  static constexpr size_t kInlineKeys = 20;
  std::span<const std::string_view> Keys() const {
    return count_ <= kInlineKeys ? std::span<const std::string_view>(keysInline_.data(), count_) : keysMore_;
  }
  std::span<const Pos> Slots() const {
    return count_ <= kInlineKeys ? std::span<const Pos>(atInline_.data(), count_) : atMore_;
  }
  std::span<Pos> Slots() { return count_ <= kInlineKeys ? std::span<Pos>(atInline_.data(), count_) : atMore_; }

  const T3DDocument& doc_;
  Pos s_;
  Pos e_;
  size_t count_;
  std::array<std::string_view, kInlineKeys> keysInline_{};
  std::array<Pos, kInlineKeys> atInline_{};
  std::vector<std::string_view> keysMore_;
  std::vector<Pos> atMore_;
  // Readers mostly ask the keys in the order they were given: a search starts after the key last
  // asked.
  mutable size_t next_ = 0;
};

// A whole value text read as a number; anything that is not a number gives 0.
double ParseNumber(std::string_view text);

}  // namespace marovin
