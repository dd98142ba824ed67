#pragma once
// The loaded level text and the readers that find actor blocks and read property values.
// Positions are 1-based character indexes; 0 means "not found" where a reader says so.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Progress.h"
#include "core/Vector.h"

namespace marovin {

using Pos = int64_t;

// Where every actor block ends.
inline constexpr std::string_view kEndActor = "End Actor";

struct T3DDocument {
  std::string Text;
  bool HasActors = false;
  // The 1-based line of a 1-based position (counted on demand: only messages ask).
  std::int64_t LineOf(Pos p) const;
};

struct ActorHeader {
  Pos Start = 0;  // where its block was found (0: not from a block); failures name its line
  std::string Class;
  std::string Name;
  std::string Tag;
  std::string Event;
  std::string Region;
  bool InSkyZone = false;
};

struct ActorBlock {
  Pos Start = 0;
  Pos End = 0;
  ActorHeader Header;
};

struct ActorIndexEntry {
  ActorHeader Header;
  Pos Start = 0;
};

struct Colour {
  uint8_t R = 0, G = 0, B = 0;
};

// The once-per-conversion notice of badly formatted polygon numbers.
struct BadNumberNotice {
  bool Shown = false;
  ConversionProgress* Progress = nullptr;
  std::string File;
};

// First occurrence of key at or after pos (1-based), or 0.
Pos FindFrom(const std::string& text, std::string_view key, Pos pos);
// Same, but only occurrences that start at or before last; a miss never scans past it.
Pos FindWithin(const std::string& text, std::string_view key, Pos pos, Pos last);

// Reads the whole file in pieces; stops early when a cancel is requested. Returns false with error
// set when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   const ConversionProgress* progress);

bool FindNextActor(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorHeader& header,
                   Pos& start);
// Variant that also reports the block end.
bool FindNextActorBlock(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorBlock& block);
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
std::string ReadLine(const T3DDocument& doc, Pos& pos);
std::string ReadWord(const T3DDocument& doc, Pos& pos);
std::string ExtractBetween(const T3DDocument& doc, Pos s, std::string_view open, std::string_view close);
std::string ExtractNthBetween(const T3DDocument& doc, std::string_view open, std::string_view close, int n);
bool TryExtractBetween(const T3DDocument& doc, std::string_view open, std::string_view close,
                       std::string& out);

// A whole value text read as a number; anything that is not a number gives 0.
double ParseNumber(std::string_view text);

}  // namespace marovin
