#pragma once
// Level geometry: the brush pass and the conversion of one brush-like actor into a Transform
// holding its face sets. Movers use the same pieces with their own placement and animation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Progress.h"
#include "core/XMLutils.h"
#include "geometry/BrushRecords.h"
#include "geometry/FaceSets.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// Texture matrices of polygons worked out before, by the bits of their normal and texture axes,
// for the whole run: the same axes (through the same mirror) give the same matrices. Only polygons
// whose texture basis comes from their own axes are kept; the others take the basis of the polygon
// before them.
struct TextureMatrices {
  struct Entry {
    std::array<std::uint64_t, 9> Key{};
    bool Used = false;
    Matrix4 Basis;
    Matrix4 ToTexture;
  };
  static constexpr unsigned kBits = 8;
  Matrix4 Mirror;               // the one the entries were worked out through
  std::vector<Entry> Entries;  // 2^kBits once used
};

// Per-run state: brush conversion state.
struct BrushState {
  // The texture of the last looked-up polygon. Every brush starts with Flags -1, which no
  // polygon's flags equal, so the cache only serves consecutive polygons of one brush.
  std::string CachedTextureName;
  std::int32_t CachedTextureFlags = -1;
  int CachedTextureIndex = -1;
  int CachedTextureWidth = 0;
  int CachedTextureHeight = 0;
  int ConvertedBrushes = 0;  // by the brush pass
  NumberTexts Texts;         // of the shapes' points
  TokenNumbers Numbers;      // of the polygons read
  BrushPolygon ReadPolygon;  // the scratch record of the polygons read into a store
  TextureMatrices Matrices;  // of the polygons converted
  // The keys of the meshes' coordinates, apart for points and texture points (which share few values):
  // a level's coordinates repeat from texture to texture and from brush to brush.
  CoordKeyMemo PointKeys;
  CoordKeyMemo TexKeys;
  // The meshes of the brush being converted whole: emptied, not freed, from brush to brush.
  struct Meshes;
  struct MeshesDelete {
    void operator()(Meshes* m) const;
  };
  std::unique_ptr<Meshes, MeshesDelete> WholeMeshes;
  // The registry index AddTexture gave for a polygon's texture text, by flags. Kept only once the
  // registry holds more than its fresh entry: from then on entries are only appended, and a
  // texture found keeps its index.
  std::unordered_map<std::string, std::vector<std::pair<std::int32_t, int>>> Registered;
  // The buffers of the polygon walk's corners, kept from one brush's walk to the next.
  std::vector<Vec3> WalkPoints;
  std::vector<Vec3> WalkTexPoints;
};

// The Transform one brush's shapes go into.
struct BrushTransform {
  std::string Name;     // its DEF name
  std::string LinkUrl;  // "" when the brush has no Anchor
  XmlElement Transform;
  XmlElement ShapeParent;  // the Transform, or the Anchor inside it
};

// "Processing Brushes": converts the level's selected brushes and leaves SceneBounds at the box
// of the last converted one.
void PassBrushes(ConversionRun& run);

// Which brushes the pass converts.
bool BrushSelected(const ConversionRun& run, const BrushActor& brush);

// Converts one brush: its Transform, its polygons' shapes and the closing lines.
void ConvertBrush(ConversionRun& run, const BrushActor& brush, XmlElement parent);

// The pieces of ConvertBrush, in the order they run.
// The DEF name: Name ("B_" before a leading digit, "BuildBrush" when empty), then "_" + Tag
// unless the Tag is Brush.
std::string BrushTransformName(const ActorHeader& header);
// The Anchor url of an Event such as http---www--example--com, or "".
std::string BrushLinkUrl(const std::string& event);
// The rotator a brush's Rotation is turned into before RotatorToRotationText.
Rotator BrushSceneRotator(const Rotator& rotation);
// Writes the Transform's opening lines (and the Anchor's, when the Event is a link) and appends
// the elements to parent. location is Location for brushes (movers pass BasePos); rotation
// is what RotatorToRotationText receives.
BrushTransform OpenBrushTransform(ConversionRun& run, const BrushActor& brush, const Vec3& location,
                                  const Rotator& rotation, XmlElement parent);
// The numbers a brush's Transform writes: translation, scale (when there is one), rotation.
struct BrushPlacement {
  Vec3 Translation;
  bool HasScale = false;
  Vec3 Scale{1, 1, 1};
  AxisAngle Rotation;
};
BrushPlacement PlaceBrush(const ConversionRun& run, const BrushActor& brush, const Vec3& location,
                          const Rotator& rotation);
// Brush-local level units to the points a brush's shapes list (map scale, mirror, scene axes).
Matrix4 BrushLocalToShape(const ConversionRun& run);
// Where a browser shows a brush's shape points: translation * rotation * scale of its Transform
// after localToShape.
Matrix4 BrushPlacementMatrix(const BrushPlacement& placement, const Matrix4& localToShape);
// Where the editor puts a brush's vertices, in scene coordinates: Location + PostScale *
// Rotation * MainScale * (vertex - PrePivot). Unlike the Transform a brush is written with, the
// pivot turns and scales with the brush.
Matrix4 BrushToWorld(const ConversionRun& run, const BrushActor& brush);
// The placement of a brush's Transform that puts it where BrushToWorld does: the pivot turned and
// scaled with the brush. Exact unless a PostScale is set (a Transform scales before it turns);
// then, and for a brush whose pivot changes nothing, the placement of PlaceBrush.
BrushPlacement PlaceBrushAsEditor(const ConversionRun& run, const BrushActor& brush);
// OpenBrushTransform with the placement given.
BrushTransform OpenBrushTransformAt(ConversionRun& run, const BrushActor& brush, const BrushPlacement& placement,
                                    XmlElement parent);

// One polygon as numbers: what its shape lists, and its texture formula.
struct PolygonGeometry {
  std::size_t Index = 0;  // in the record
  std::int32_t Flags = 0;
  int TextureIndex = -1;  // registry index, -1 for none
  std::string MeshName;   // registry name, or "default"
  int Width = 0;          // the texture size its coordinates count in
  int Height = 0;
  Matrix4 ToTexture;  // plane alignment and texture basis
  Vec3 Origin;        // the texture origin, scaled and mirrored
  double PanU = 0;
  double PanV = 0;
  std::vector<Vec3> Points;     // corners in output order, brush-local, as the shape lists them
  std::vector<Vec3> TexPoints;  // (s, t, 0) per corner
};

struct BrushGeometry {
  std::vector<PolygonGeometry> Polygons;  // the polygons shown, in record order
  std::vector<PreviewLine> Outline;       // their texture-space outlines
};

// Whether a polygon is written (not invisible, no fake backdrop, not ignored as untextured).
bool PolygonShown(const ConversionRun& run, const BrushPolygon& poly);
// Whether its shape goes into a non-colliding Collision.
bool PolygonWrapped(const ConversionRun& run, std::int32_t flags);
// The numeric step: registers the polygons' textures and works out the corners and texture
// coordinates of every polygon shown (none without CheckDoGeometry).
BrushGeometry ComputeBrushGeometry(ConversionRun& run, const BrushActor& brush);
// ComputeBrushGeometry without the corners (Points and TexPoints stay empty): the texture formulas
// of the polygons shown, for pieces cut from them.
BrushGeometry ComputeBrushFormulas(ConversionRun& run, const BrushActor& brush);
// ComputeBrushFormulas appended to polygons and outline, which serve one brush after another.
void AppendBrushFormulas(ConversionRun& run, const BrushActor& brush, std::vector<PolygonGeometry>& polygons,
                         std::vector<PreviewLine>& outline);
// A polygon's texture coordinates (s, t, 0) at a brush-local point in level units.
Vec3 PolygonTexCoord(const ConversionRun& run, const PolygonGeometry& polygon, const Vec3& local);
// PolygonTexCoord at MatTransformPoint(toLocal, point) for each of the points, into out.
void PolygonTexCoordsAt(const ConversionRun& run, const PolygonGeometry& polygon, const Matrix4& toLocal,
                        const std::vector<Vec3>& points, std::vector<Vec3>& out);
// The emitting step: one shape per polygon (OptionIFSs) or per texture (OptionMeshes).
void WriteBrushGeometry(ConversionRun& run, const BrushActor& brush, const BrushGeometry& geometry,
                        const BrushTransform& transform);
// The emitting step polygon by polygon, for polygons whose corners are worked out as they are
// written: Add as WriteBrushGeometry takes each polygon, then Finish.
class BrushShapes {
 public:
  BrushShapes(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform);
  ~BrushShapes();
  BrushShapes(const BrushShapes&) = delete;
  BrushShapes& operator=(const BrushShapes&) = delete;
  // Flags, texture and mesh name come from formula, the corners from points and texPoints;
  // number is the shape's polygon number.
  void Add(const PolygonGeometry& formula, std::size_t number, const std::vector<Vec3>& points,
           const std::vector<Vec3>& texPoints);
  // The outline shown, then the shapes of the meshes.
  void Finish(const std::vector<PreviewLine>& outline);

 private:
  struct Meshes;
  ConversionRun& run_;
  const BrushActor& brush_;
  const BrushTransform& transform_;
  bool meshes_;
  bool polygonShapes_;
  std::unique_ptr<Meshes> mesh_;
};
// Both steps. The record's vertices are not changed.
void ConvertBrushPolygons(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform);
// The closing lines: the brush's Sound node (when it has an AmbientSound), the Anchor's lines,
// "  ]", the deferred text (a mover's routes) and "}".
void CloseBrushTransform(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform,
                         const std::string& deferred);

}  // namespace marovin
