#pragma once
// The conversion-wide texture registry and the appearance writer: one entry per texture name
// and polygon-flag combination; the first shape using an entry defines its nodes, later shapes
// reuse them by name.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TextRoutines.h"
#include "core/XMLutils.h"

namespace marovin {

struct ConversionRun;

// Polygon flag bits the appearance depends on (Unreal's polygon flags).
inline constexpr std::int32_t kPolyMasked = 0x002;
inline constexpr std::int32_t kPolyTranslucent = 0x004;
inline constexpr std::int32_t kPolyAutoUPan = 0x200;
inline constexpr std::int32_t kPolyAutoVPan = 0x400;
inline constexpr std::int32_t kPolySmallWavy = 0x2000;
inline constexpr std::int32_t kPolyUnlit = 0x400000;
inline constexpr std::int32_t kPolySpecular = 0x8000000;

struct TextureEntry {
  std::string Name;  // as in the level, surrounding single quotes removed
  std::string Ext;   // image type chosen for it
  std::int16_t Width = 0;  // pixels; 0 when no size was found
  std::int16_t Height = 0;
  std::int32_t Flags = 0;  // polygon flags of the polygon that registered it
  bool AppearanceWritten = false;  // its appearance has been written with DEF
  std::string AppearanceId;        // the identifier it was written under, for each later USE
};

// Also the list type of the brushes' per-brush mesh keys.
using TextureList = std::vector<TextureEntry>;

// Per-run state: texture registry, appearance counters and written-name lists.
struct TextureRegistry {
  // A fresh registry holds one entry with an empty name; the first registration reuses it.
  TextureList Entries = TextureList(1);
  NameList WrittenMaterials;  // material names already written with DEF (case ignored)
  int AppearanceCount = 0;    // distinct appearances, for the unique-materials caption
  // Appearances using each panned transform; wide, so a large level never wraps to a second DEF.
  int TexTransUCount = 0;
  int TexTransVCount = 0;
  int TexTransSmallWavyCount = 0;
  bool TexTransWritten = false;  // TEXTRANS has been defined
  // The ImageTexture node defined for each image URL (lower-cased): a later use of the same URL,
  // found without regard to letter case, must name that node, not one spelled from its own name.
  std::unordered_map<std::string, std::string> ImageTextureNames;
  // Entry indexes by lower-cased name, ascending; empty until the first registration.
  std::unordered_map<std::string, std::vector<int>> ByName;
};

// FindTexture on the registry's entries through its name index.
int FindRegisteredTexture(const TextureRegistry& reg, const std::string& name, std::int32_t flags);

// Index of the first entry whose name equals name (case ignored) and whose flags equal flags,
// else -1.
int FindTexture(const TextureList& list, const std::string& name, std::int32_t flags);
// Same, matching the name only.
int FindTextureByName(const TextureList& list, const std::string& name);
// Index of the new entry; a list holding only one entry with an empty name has it reused.
int AddTextureEntry(TextureList& list, const std::string& name, const std::string& ext, std::int16_t width,
                    std::int16_t height, std::int32_t flags);
// -1 when (name, flags) is already there, else AddTextureEntry's index.
int AddTextureIfMissing(TextureList& list, const std::string& name, const std::string& ext, std::int16_t width,
                        std::int16_t height, std::int32_t flags);

// Registry index of a texture, registering it (and placing its image file) first when needed.
// Surrounding single quotes are removed from name.
int AddTexture(ConversionRun& run, std::string& name, std::int32_t flags, bool terrain);

// Folder part of folderSource + name + "." + the selected image type.
std::string TexturePathFile(const ConversionRun& run, const std::string& folderSource, const std::string& name);
std::string MaskedTexturePathFile(const ConversionRun& run, const std::string& folderSource,
                                  const std::string& name);
std::string TerrainTexturePathFile(const ConversionRun& run, const std::string& folderSource,
                                   const std::string& name);

// Writes the appearance of registry entry index: returns the text-scene lines and appends the
// Appearance element to shape. A negative index gives "" and adds nothing.
std::string WriteAppearance(ConversionRun& run, int index, XmlElement shape);
// The same lines appended to out.
void AppendAppearance(ConversionRun& run, int index, XmlElement shape, std::string& out);

}  // namespace marovin
