#pragma once
// Brush geometry as Shape nodes holding an IndexedFaceSet, in both encodings: one shape per
// texture mesh pair, or one shape per polygon.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/XMLutils.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// The texts of the point indexes 0, 1, 2, ... up to the largest a run has needed: an index list
// copies a corner's text instead of converting its number again.
class IndexTexts {
 public:
  struct Entry {
    char Text[7];  // its digits; the rest of the field is not part of it
    std::uint8_t Length;
  };
  // Indexes from this one on are converted instead.
  static constexpr std::size_t kMax = 10000000;
  // The texts of the indexes below min(n, kMax), in order.
  const Entry* Upto(std::size_t n);

 private:
  std::vector<Entry> entries_;
};

// The texts of coordinate values a run has written: level coordinates repeat (a grid holds few
// distinct values), and a value always prints the same. The run's index texts are kept with them.
class NumberTexts {
 public:
  IndexTexts Indexes;  // of the index lists

  // AppendFlt(out, x), from the kept text when x was written before.
  void Append(std::string& out, double x);
  // The same text written at out, which has room for kRoom characters; returns its end. A kept
  // text is copied here, inline, as most values of a level are.
  static constexpr std::size_t kRoom = 64;  // WriteFlt's
  char* Write(char* out, double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if (!entries_.empty()) {
      const Entry& e = entries_[SlotOf(bits)];
      if (e.Length != 0 && e.Bits == bits) {
        std::memcpy(out, e.Text, sizeof e.Text);  // the whole field: a fixed copy
        return out + e.Length;
      }
    }
    return WriteNew(out, x, bits);
  }

 private:
  struct Entry {
    std::uint64_t Bits = 0;
    std::uint8_t Length = 0;  // 0: empty
    char Text[23] = {};
  };
  static constexpr unsigned kBits = 12;
  static std::size_t SlotOf(std::uint64_t bits) {
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  // x formatted and kept.
  char* WriteNew(char* out, double x, std::uint64_t bits);

  std::vector<Entry> entries_;  // filled on first use
};

// The Tag of a mesh whose faces carry no texture: no appearance, solid.
inline constexpr std::int32_t kNoTextureTag = 999999;

// Writes every mesh pair of one brush (meshes with a negative Tag are skipped) under the names
// prefix + i, or prefix + i + "_" + k per group of connected faces with CheckBreakUpBB. A pair's
// points and faces are given back once it is written unless the pair is small (MeshWorthKeeping), whose
// storage the caller may use again; its Tag stays.
void WriteMeshShapes(ConversionRun& run, const std::string& prefix, std::vector<PolyMesh>& coords,
                     std::vector<PolyMesh>& texCoords, XmlElement parent);
void WriteMeshShape(ConversionRun& run, const std::string& shapeName, const PolyMesh& coord, const PolyMesh& texCoord,
                    XmlElement parent);
// The Coordinate (or, with texture, TextureCoordinate) block; sets DEF and point on element.
std::string WritePointList(ConversionRun& run, const PolyMesh& mesh, const std::string& name, XmlElement element,
                           bool texture);
// The coordIndex (or texCoordIndex) block; sets the same-named attribute on element. kept: the
// index texts to use and add to (none: new ones).
std::string WriteIndexList(const PolyMesh& mesh, XmlElement element, bool texture, IndexTexts* kept = nullptr);

// One Unreal polygon as its own shape. points and texPoints hold one "x y z" and one "s t" text
// per corner, in output order; textureIndex is the registry index (-1: no appearance).
struct PolygonShape {
  std::string BrushName;  // the brush's Name field
  int Number = 0;         // the polygon's index in the brush
  int TextureIndex = -1;
  std::int32_t Flags = 0;
  bool Wrapped = false;  // inside a non-colliding Collision
  std::vector<std::string> Points;
  std::vector<std::string> TexPoints;
};
void WritePolygonShape(ConversionRun& run, const PolygonShape& shape, XmlElement parent);

// The creaseAngle value in radians, as written.
std::string CreaseAngleText(const ConversionRun& run);

}  // namespace marovin
