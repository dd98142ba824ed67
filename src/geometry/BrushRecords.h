#pragma once
// Brush-like actors (CSG brushes, movers, bare polygon lists) with their polygons, and the
// readers that fill them from the level text.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Unreal.h"
#include "environment/SoundNode.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// Polygon flag bits the brush conversion reads besides those of the appearances.
inline constexpr std::int32_t kPolyInvisible = 0x001;
inline constexpr std::int32_t kPolyFakeBackdrop = 0x080;
inline constexpr std::int32_t kPolyTwoSided = 0x100;

struct BrushPolygon {
  std::vector<Vec3> Vertices;  // file order, Unreal units, brush-local
  Vec3 Normal;
  Vec3 Origin;          // texture origin
  std::string Texture;  // "" when the polygon names none
  Vec3 TextureU;
  Vec3 TextureV;
  Vec3 Pan;  // x = U, y = V, z = 0
  std::int32_t Flags = 0;
  bool Valid = false;
};

inline constexpr int kMaxMoverKeys = 150;

// The key path of a mover (or of the fly-through's camera).
struct MoverKeys {
  bool Enabled = true;
  std::int32_t PosKeyCount = 2;  // 16-bit in the level's data; checked when read
  std::int32_t RotKeyCount = 0;
  std::int32_t KeyNum = 0;
  double MoveTime = 1.0;
  bool HasPosKeys = false;
  bool HasRotKeys = false;
  bool PosTimesGiven = false;
  bool RotTimesGiven = false;
  Vec3 BasePos;
  Rotator BaseRot;
  std::array<double, kMaxMoverKeys> PosTimes{};
  std::array<double, kMaxMoverKeys> RotTimes{};
  std::array<Vec3, kMaxMoverKeys> KeyPos{};
  std::array<Rotator, kMaxMoverKeys> KeyRot{};
  double StayOpenTime = 4.0;
  double DelayTime = 0;
  std::string MoverGlideType = "MV_GlideByTime";
  bool Loop = false;
  bool ReturnTrip = true;
  bool bUseTriggered = false;
  std::string BumpEvent;
};

// A brush's CSG operation. None: the text names none (the editor's builder brush); Other: one
// that neither adds nor subtracts (CSG_Active, CSG_Intersect, ...).
enum class CsgOper : std::uint8_t { None, Add, Subtract, Other };

// The operation a CsgOper value names, ignoring case.
CsgOper ParseCsgOper(std::string_view value);

// Brush flags (the actor's PolyFlags) that keep a brush out of the carving.
inline constexpr std::int32_t kBrushNonSolid = 0x008;
inline constexpr std::int32_t kBrushSemiSolid = 0x020;

struct BrushActor {
  ActorHeader Header;
  Pos Start = 0;  // where its block (or polygon list) starts
  Vec3 MainScale{1, 1, 1};
  Vec3 PostScale{1, 1, 1};
  std::string Group;
  CsgOper Csg = CsgOper::None;  // movers and bare polygon lists add
  std::int32_t PolyFlags = 0;    // the actor's own flags
  bool bDynamicLight = false;
  Vec3 Location;
  Vec3 PrePivot;
  Rotator Rotation;
  std::string InitialState = "BumpOpenTimed";
  bool IsMover = false;
  bool NoCsgOper = false;
  SoundProps Sound;
  double Mass = 0;
  std::string Physics = "PHYS_MovingBrush";
  bool bBounce = false;
  bool bRotateToDesired = false;
  Rotator RotationRate;
  Rotator DesiredRotation;
  MoverKeys Keys;
  std::string AttachTag;
  std::string url;
  // A brush without polygons keeps one element with Valid false.
  std::vector<BrushPolygon> Polygons = std::vector<BrushPolygon>(1);
};

// A record's polygons in a flat store, for a brush converted as soon as it is read: no heap block
// per polygon, the texture names kept once, and blocks of many polygons that are filled in place
// rather than copied as they grow.
class PolygonStore {
 public:
  std::size_t size() const { return count_; }
  // Polygon i as the record would hold it, built in scratch (whose buffers are reused).
  const BrushPolygon& At(std::size_t i, BrushPolygon& scratch) const;
  // At for polygons taken in order: the blocks of the polygons before i are given back, and At
  // throws for those polygons from then on.
  const BrushPolygon& Take(std::size_t i, BrushPolygon& scratch);
  void Add(const BrushPolygon& poly);
  // Empties the store and gives its memory back, but for the first blocks and texture names of a small store.
  void Release();
  // BrushBounds of a record holding these polygons; before any is taken.
  Bounds3 Bounds() const;

 private:
  struct Entry {
    Vec3 Normal;
    Vec3 Origin;
    Vec3 TextureU;
    Vec3 TextureV;
    Vec3 Pan;
    std::int32_t Flags = 0;
    std::uint32_t Texture = 0;      // in textures_
    std::uint32_t VertexBlock = 0;  // its vertices are vertices_[VertexBlock][VertexFrom, + VertexCount)
    std::uint32_t VertexCount = 0;
    std::size_t VertexFrom = 0;
  };
  static constexpr std::size_t kEntriesPerBlock = 4096;
  static constexpr std::size_t kVerticesPerBlock = 16384;
  static constexpr std::size_t kKeptTextures = 64;  // texture names kept from brush to brush, at most
  std::size_t count_ = 0;
  std::size_t entriesGone_ = 0;   // the blocks before these were given back
  std::size_t verticesGone_ = 0;
  std::vector<std::vector<Entry>> entries_;
  std::vector<std::vector<Vec3>> vertices_;
  std::vector<std::string> textures_;
  std::unordered_map<std::string, std::uint32_t> textureIndex_;
  std::uint32_t lastTexture_ = 0;
  Bounds3 box_ = EmptyBox();  // widened as polygons are added, while their vertices are at hand
  static Bounds3 EmptyBox();
};

// Word masks that keep the first n (0 to 16) bytes of 16 read from memory as two words, in the
// machine's byte order.
struct TokenMask {
  std::uint64_t Low;
  std::uint64_t High;
};
inline constexpr std::array<TokenMask, 17> kTokenMasks = [] {
  const auto word = [](std::size_t n) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < n && i < 8; ++i) bytes[i] = 0xFF;
    return std::bit_cast<std::uint64_t>(bytes);
  };
  std::array<TokenMask, 17> m{};
  for (std::size_t n = 0; n <= 16; ++n) m[n] = TokenMask{word(n), word(n > 8 ? n - 8 : 0)};
  return m;
}();

// The numbers of short tokens read before, by their text: a text always reads as the same
// number (LeadingNumber), and a level's coordinates repeat.
class TokenNumbers {
 public:
  TokenNumbers() : entries_(std::size_t{1} << kBits) {}
  // LeadingNumber of the length (at most 16) bytes at text; 16 bytes from text can be read.
  [[gnu::always_inline]] double Read(const char* text, std::size_t length) {
    bool plain = false;
    return Read(text, length, plain);
  }
  // The same, telling whether the bytes are all blanks, signs, digits and points.
  [[gnu::always_inline]] double Read(const char* text, std::size_t length, bool& plain) {
    if (length > 16) {
      plain = IsPlain(text, length);
      return Parse(text, length);
    }
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, text, 8);
    std::memcpy(&high, text + 8, 8);
    // The bytes past the token are masked off.
    low &= kTokenMasks[length].Low;
    high &= kTokenMasks[length].High;
    const std::uint64_t h = (low * 0x9E3779B97F4A7C15ull) ^ (std::rotl(high, 29) * 0xC2B2AE3D27D4EB4Full) ^ length;
    Entry& e = entries_[static_cast<std::size_t>((h * 0xD6E8FEB86659FD93ull) >> (64 - kBits))];
    if (e.Length == length + 1 && e.Low == low && e.High == high) {
      plain = e.Plain;
      return e.Value;
    }
    return Keep(e, text, length, low, high, plain);
  }
  // Whether the length bytes at text are all blanks, signs, digits and points.
  static bool IsPlain(const char* text, std::size_t length);

 private:
  static constexpr unsigned kBits = 12;
  struct Entry {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
    double Value = 0;
    std::uint32_t Length = 0;  // the token's length + 1; 0: empty
    bool Plain = false;        // IsPlain of the token
  };
  static double Parse(const char* text, std::size_t length);
  double Keep(Entry& e, const char* text, std::size_t length, std::uint64_t low, std::uint64_t high, bool& plain);
  std::vector<Entry> entries_;
};

// Reads the next actor of the class pattern (or, in a level without actors, the next polygon
// list) at or after pos; pos moves past it. False when there is none.
bool ReadBrushActor(ConversionRun& run, Pos& pos, std::string_view classPattern, BrushActor& record);
// The same with the polygons put into store (emptied first) instead: the record's Polygons keeps its
// one invalid element.
bool ReadBrushActor(ConversionRun& run, Pos& pos, std::string_view classPattern, BrushActor& record,
                    PolygonStore& store);
// The same without a run: perPolygon (when set) is called after every polygon read.
bool ReadBrushActor(const T3DDocument& doc, Pos& pos, std::string_view classPattern, BrushActor& record,
                    BadNumberNotice& notice, const std::function<void()>& perPolygon = {});
// Every actor of the class pattern (or every polygon list), in file order.
std::vector<BrushActor> ReadBrushRecords(const T3DDocument& doc, std::string_view classPattern,
                                         BadNumberNotice& notice, const std::function<void()>& perPolygon = {});

// Reads one polygon at or after pos into poly. Texture and Flags come from the "Begin Polygon"
// line; a polygon without "Texture=" gets "" and keeps poly's Flags. Searches stop at limit
// (a block end; 0 means the end of the text). False when no further vertex is found.
bool ReadPolygon(const T3DDocument& doc, Pos& pos, BrushPolygon& poly, bool skip, BadNumberNotice& notice,
                 Pos limit = 0);

// Reads the "Vertex" lines of one polygon; pos ends past its "End Polygon".
bool ReadVertexList(const T3DDocument& doc, Pos& pos, std::vector<Vec3>& vertices, Pos limit = 0);

// The box of the raw, brush-local vertices.
Bounds3 BrushBounds(const BrushActor& record);

}  // namespace marovin
