#include "geometry/Brushes.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "environment/SoundNode.h"
#include "geometry/CsgLevel.h"
#include "geometry/FaceSets.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);
// Keys of the prototypes of a brush's Transform: without a scale and with one.
constexpr char kBrushTransformShapes[2] = {};

// Exact comparison: a scale of 1.0001 still counts as a scale and is written.
bool IsUnitScale(const Vec3& s) { return s.x == 1 && s.y == 1 && s.z == 1; }

// The pan rounded to an integer (ties to even), remainder with the sign of the dividend. fmod is
// exact and takes any pan a level holds, where a conversion to a 64-bit integer would overflow; + 0
// keeps a negative zero out of the sums.
// A pan within 2^31 (about every one) is rounded and divided as an integer, without the library
// calls: the remainder of integers is exact, with the dividend's sign, as fmod's.
double PanRemainder(double pan, int size) {
  if (std::fabs(pan) < 2147483648.0) {
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: added and taken away, rounds ties to even
    const auto whole = static_cast<std::int64_t>((pan + kRound) - kRound);
    return static_cast<double>(whole % size) + 0.0;
  }
  return std::fmod(std::nearbyint(pan), static_cast<double>(size)) + 0.0;
}

// LimitFloat(v, 32000), then nearbyint, without a library call for either: 1.5 * 2^52 added and
// taken away leaves a number this small rounded to the nearest integer, ties to even.
std::int16_t PreviewCoordinate(double v) {
  const double limited = std::fabs(v) <= 32000 ? v : v < 0 ? -32000.0 : 32000.0;
  constexpr double kRound = 6755399441055744.0;
  return static_cast<std::int16_t>((limited + kRound) - kRound);
}

// The per-brush mesh keys (texture name, flags) with their mesh pairs. The key list behaves as
// a texture list (a fresh one holds one empty entry that the first key replaces); a key is found
// by name (letter case aside) and flags, through Index once there are many.
struct BrushMeshes {
  TextureList Keys;
  std::vector<PolyMesh> Coords;
  std::vector<PolyMesh> TexCoords;
  // KeyText -> key, filled only beyond kListedKeys keys: up to there the list is searched.
  std::unordered_map<std::string, int> Index;
  static constexpr std::size_t kListedKeys = 8;
  // With keep set, meshes written and small enough wait in Spare for the next brush's.
  bool Keep = false;
  std::vector<PolyMesh> Spare;

  explicit BrushMeshes(bool keep = false) : Keep(keep) { Start(); }
  BrushMeshes(const BrushMeshes&) = delete;
  BrushMeshes& operator=(const BrushMeshes&) = delete;

  // Back to a fresh brush's meshes, storage kept.
  void Start() {
    // A few brushes' worth: a brush of many textures does not keep its meshes for the whole run.
    constexpr std::size_t kSpares = 64;
    // The first pair is emptied where it is; the others wait in Spare.
    const bool first = Keep && !Coords.empty() && !TexCoords.empty() && MeshWorthKeeping(Coords[0]) &&
                       MeshWorthKeeping(TexCoords[0]);
    if (Keep)
      for (std::vector<PolyMesh>* list : {&Coords, &TexCoords})
        for (size_t i = first ? 1 : 0; i < list->size(); ++i)
          if (Spare.size() < kSpares && MeshWorthKeeping((*list)[i])) Spare.push_back(std::move((*list)[i]));
    Keys.resize(1);
    Keys[0] = TextureEntry{};
    if (!Index.empty()) Index.clear();
    LastFound = -1;
    if (first) {
      Coords.resize(1);
      TexCoords.resize(1);
      ResetMesh(Coords[0]);
      ResetMesh(TexCoords[0]);
    } else {
      Coords.clear();
      TexCoords.clear();
      Coords.push_back(NewMesh());
      TexCoords.push_back(NewMesh());
    }
    Coords[0].Tag = -1;
  }

  PolyMesh NewMesh() {
    if (Spare.empty()) return MakeEmptyMesh();
    PolyMesh m = std::move(Spare.back());
    Spare.pop_back();
    ResetMesh(m);
    return m;
  }

  // The flags come first because a number cannot contain the bar, so two different pairs never
  // give the same text, even if a name holds a bar: flags 4 and "Wall" give "4|wall". Lower case
  // makes the lookup ignore case.
  static std::string KeyText(const std::string& name, std::int32_t flags) {
    return std::to_string(flags) + '|' + ToLower(name);
  }

  // The last key found, good while no key is added.
  std::string LastName;
  std::int32_t LastFlags = 0;
  int LastFound = -1;
  // The key last found for each registry index (-1: none), kept from brush to brush. A key whose
  // own name and flags are the ones asked for is the one a search finds for them.
  std::vector<int> ByRegistry;

  int Found(int k, size_t& face) {
    const auto uk = static_cast<size_t>(k);
    Coords[uk].Faces.emplace_back();
    TexCoords[uk].Faces.emplace_back();
    face = Coords[uk].Faces.size() - 1;
    return k;
  }
  void Remember(int registryIndex, int k) {
    if (registryIndex < 0) return;
    const auto r = static_cast<size_t>(registryIndex);
    if (r >= ByRegistry.size()) ByRegistry.resize(r + 1, -1);
    ByRegistry[r] = k;
  }
  // The key for name and flags, or -1. Keys are unique by name (letter case aside) and flags.
  int Search(const std::string& name, std::int32_t flags) const {
    if (Index.empty()) {
      for (size_t k = 0; k < Keys.size(); ++k)
        if (Keys[k].Flags == flags && EqualsNoCase(Keys[k].Name, name)) return static_cast<int>(k);
      return -1;
    }
    const auto found = Index.find(KeyText(name, flags));
    return found != Index.end() ? found->second : -1;
  }

  // The mesh pair for the key and the number of the new face in both meshes.
  int Select(const std::string& name, std::int32_t flags, int registryIndex, size_t& face) {
    if (LastFound >= 0 && flags == LastFlags && name == LastName) return Found(LastFound, face);
    if (registryIndex >= 0 && static_cast<size_t>(registryIndex) < ByRegistry.size()) {
      const int k = ByRegistry[static_cast<size_t>(registryIndex)];
      if (k >= 0 && static_cast<size_t>(k) < Keys.size() && Keys[static_cast<size_t>(k)].Flags == flags &&
          Keys[static_cast<size_t>(k)].Name == name)
        return Found(k, face);
    }
    if (const int found = Search(name, flags); found >= 0) {
      LastName = name;
      LastFlags = flags;
      LastFound = found;
      Remember(registryIndex, found);
      return Found(found, face);
    }
    LastFound = -1;
    const bool reuses = Keys.size() == 1 && Keys[0].Name.empty();
    if (reuses && !Index.empty()) Index.erase(KeyText(Keys[0].Name, Keys[0].Flags));
    const int k = AddTextureEntry(Keys, name, "", 0, 0, flags);
    if (!Index.empty()) {
      Index.emplace(KeyText(name, flags), k);
    } else if (Keys.size() > kListedKeys) {
      for (size_t i = 0; i < Keys.size(); ++i) Index.emplace(KeyText(Keys[i].Name, Keys[i].Flags), static_cast<int>(i));
    }
    const auto uk = static_cast<size_t>(k);
    if (uk < Coords.size()) {
      // The fresh pair the first key takes over, emptied where it is.
      ResetMesh(Coords[uk]);
      ResetMesh(TexCoords[uk]);
    } else {
      while (Coords.size() <= uk) Coords.push_back(NewMesh());
      while (TexCoords.size() <= uk) TexCoords.push_back(NewMesh());
    }
    Coords[uk].Tag = registryIndex >= 0 ? registryIndex : kNoTextureTag;
    Remember(registryIndex, k);
    face = 0;
    return k;
  }
};

}  // namespace

// Name "12" with Tag "Door" gives "B_12_Door"; "Brush7" with Tag "brush" stays "Brush7". The
// prefix is needed because a VRML identifier may not start with a digit.
std::string BrushTransformName(const ActorHeader& header) {
  std::string name = header.Name;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "B_" + name;
  if (name.empty()) name = "BuildBrush";
  if (!EqualsNoCase(header.Tag, "Brush")) name += "_" + header.Tag;
  return name;
}

// The prefix test ignores case, but the replacements run on the original text and keep its case.
// Triple dashes must be replaced before double ones: the other way round, "http---" would turn
// into "http.-" and the scheme separator would be lost.
std::string BrushLinkUrl(const std::string& event) {
  const std::string lower = ToLower(event);
  if (lower.rfind("http---", 0) != 0 && lower.rfind("https---", 0) != 0) return std::string();
  return ReplaceAll(ReplaceAll(event, "---", "://"), "--", ".");
}

// 16384 is a quarter turn in Unreal's 65536 units per turn. Pitch 100, Yaw 16384, Roll 50 becomes
// {50, 0, -100}.
Rotator BrushSceneRotator(const Rotator& r) { return Rotator{r.Roll, r.Yaw - 16384, -r.Pitch}; }

// The rotation is used as given, so callers apply BrushSceneRotator first. The pivot is subtracted
// without turning or scaling it: Location (100,0,0) with PrePivot (10,0,0) gives (90,0,0) before
// mirror and map scale, whatever the rotation.
BrushPlacement PlaceBrush(const ConversionRun& run, const BrushActor& brush, const Vec3& location,
                          const Rotator& rotation) {
  const bool vrml = run.Settings.SceneAxes;
  BrushPlacement p;
  p.Translation =
      PointToSceneVec(MatTransformPoint(run.MirrorMatrix, VecSub(location, brush.PrePivot)), run.Settings.MapScale, vrml);
  // A Transform has one scale field, and PostScale takes precedence: with PostScale (2,1,1) and
  // MainScale (3,1,1), the scale comes from (2,1,1). When both are 1, HasScale stays false and no
  // scale is written.
  if (!IsUnitScale(brush.PostScale)) {
    p.HasScale = true;
    p.Scale = ScaleToSceneVec(brush.PostScale, vrml);
  } else if (!IsUnitScale(brush.MainScale)) {
    p.HasScale = true;
    p.Scale = ScaleToSceneVec(brush.MainScale, vrml);
  }
  p.Rotation = RotatorToSceneRotation(rotation);
  return p;
}

// The rightmost matrix acts first: map scale, mirror, then the scene axes if set.
// ComputeBrushGeometry applies the same steps to its corners, so a change to one must be made in
// the other.
Matrix4 BrushLocalToShape(const ConversionRun& run) {
  const double s = run.Settings.MapScale;
  const Matrix4 mirrored = MatMultiply(run.MirrorMatrix, MatScale(s, s, s));
  return run.Settings.SceneAxes ? MatMultiply(AxisMatrix(), mirrored) : mirrored;
}

// Follows the order in which a Transform acts: scale, rotation, translation. HasScale need not be
// checked, as an unset Scale is (1,1,1).
Matrix4 BrushPlacementMatrix(const BrushPlacement& p, const Matrix4& localToShape) {
  const Matrix4 scale = MatScale(p.Scale.x, p.Scale.y, p.Scale.z);
  const Matrix4 turn = MatRotateAxisAngle(p.Rotation.Axis, p.Rotation.Angle);
  return MatMultiply(MatMultiply(MatMultiply(MatTranslate(p.Translation), turn), scale), localToShape);
}

Matrix4 BrushToWorld(const ConversionRun& run, const BrushActor& brush) {
  // The rotation in level axes is the scene rotation seen through the change of axes.
  const Matrix4 axes = MatMultiply(AxisMatrix(), run.MirrorMatrix);
  const AxisAngle r = RotatorToSceneRotation(BrushSceneRotator(brush.Rotation));
  // Read from the right: into scene axes, turn there, and back into level axes, so that the turn
  // can sit between the two scales, which are in level axes.
  const Matrix4 turn =
      MatMultiply(MatMultiply(MatInverseAffine(axes), MatRotateAxisAngle(r.Axis, r.Angle)), axes);
  const Vec3& post = brush.PostScale;
  const Vec3& main = brush.MainScale;
  // Also read from the right: pivot to the origin, MainScale, turn, PostScale, Location. A vertex
  // equal to PrePivot becomes the origin, which scales and turns leave alone, and so ends exactly
  // at Location.
  const Matrix4 inLevel = MatMultiply(
      MatMultiply(MatMultiply(MatMultiply(MatTranslate(brush.Location), MatScale(post.x, post.y, post.z)), turn),
                  MatScale(main.x, main.y, main.z)),
      MatTranslate(VecScale(brush.PrePivot, -1)));
  const double s = run.Settings.MapScale;
  const Matrix4 toScene = MatMultiply(
      MatScale(s, s, s), run.Settings.SceneAxes ? axes : run.MirrorMatrix);
  return MatMultiply(toScene, inLevel);
}

BrushPlacement PlaceBrushAsEditor(const ConversionRun& run, const BrushActor& brush) {
  BrushPlacement p = PlaceBrush(run, brush, brush.Location, BrushSceneRotator(brush.Rotation));
  const Rotator& r = brush.Rotation;
  const bool turned = r.Pitch != 0 || r.Yaw != 0 || r.Roll != 0;
  const bool pivot = brush.PrePivot.x != 0 || brush.PrePivot.y != 0 || brush.PrePivot.z != 0;
  // Scale and rotation leave a Transform's local origin in place, so its translation must be the
  // point where BrushToWorld sends that origin. With MainScale 2 on x, no turn, Location (100,0,0)
  // and PrePivot (10,0,0), that is 80 on x before mirror and map scale, where PlaceBrush gives 90.
  if (pivot && IsUnitScale(brush.PostScale) && (turned || !IsUnitScale(brush.MainScale)))
    p.Translation = MatTransformPoint(BrushToWorld(run, brush), Vec3{});
  return p;
}

BrushTransform OpenBrushTransform(ConversionRun& run, const BrushActor& brush, const Vec3& location,
                                  const Rotator& rotation, XmlElement parent) {
  return OpenBrushTransformAt(run, brush, PlaceBrush(run, brush, location, rotation), parent);
}

BrushTransform OpenBrushTransformAt(ConversionRun& run, const BrushActor& brush, const BrushPlacement& placement,
                                    XmlElement parent) {
  SceneWriter& w = run.Writer;
  BrushTransform bt;
  bt.Name = BrushTransformName(brush.Header);
  bt.LinkUrl = BrushLinkUrl(brush.Header.Event);

  const std::string translation = VecToText(placement.Translation);
  const std::string scale = placement.HasScale ? VecToText(placement.Scale) : std::string();
  const std::string rotationText = RotationText(placement.Rotation);

  const std::string id = w.Id(bt.Name);
  std::string text;
  text.reserve(id.size() + translation.size() + scale.size() + rotationText.size() + 80);
  text.append("DEF ").append(id).append(" Transform {").append(kNl);
  text.append("  translation ").append(translation).append(kNl);
  if (!scale.empty()) text.append("  scale ").append(scale).append(kNl);
  text.append("  rotation ").append(rotationText).append(kNl);
  text.append("  children [").append(kNl);
  AppendToOutput(w, text, true);

  // One Transform shape without a scale and one with.
  const bool scaled = !scale.empty();
  bt.Transform = XmlAppendPrototype(w, &kBrushTransformShapes[scaled ? 1 : 0], parent, [&](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Transform");
    XmlSetAttribute(sw, made, "DEF", "");
    XmlSetAttribute(sw, made, "translation", "");
    if (scaled) XmlSetAttribute(sw, made, "scale", "");
    XmlSetAttribute(sw, made, "rotation", "");
    return made;
  });
  if (scaled)
    XmlSetValuesInOrder(bt.Transform, {id, translation, scale, rotationText});
  else
    XmlSetValuesInOrder(bt.Transform, {id, translation, rotationText});
  bt.ShapeParent = bt.Transform;

  if (!bt.LinkUrl.empty()) {
    AppendToOutput(w, " Anchor {" + kNl + "  url " + QuoteText(bt.LinkUrl) + kNl + "  children [" + kNl, true);
    XmlElement anchor = XmlCreateElement(w, "Anchor");
    XmlSetAttribute(anchor, "url", bt.LinkUrl);
    XmlAppendChild(bt.Transform, anchor);
    bt.ShapeParent = anchor;
  }
  return bt;
}

// One hiding bit is enough: flags 0x101 (two-sided and invisible) are hidden, 0x100 alone is
// shown. An empty texture name and DefaultTexture count as untextured, which matters only with
// IgnoreUntextured.
bool PolygonShown(const ConversionRun& run, const BrushPolygon& poly) {
  if ((poly.Flags & (kPolyInvisible | kPolyFakeBackdrop)) != 0) return false;
  return !(run.Settings.IgnoreUntextured && (poly.Texture.empty() || EqualsNoCase(poly.Texture, "DefaultTexture")));
}

namespace {

// PolygonTexCoord of a point already scaled and mirrored.
Vec3 TexCoordOfMirrored(const PolygonGeometry& g, const Vec3& mirrored, double scale) {
  const Vec3 q = MatTransformPoint(g.ToTexture, VecSub(mirrored, g.Origin));
  const double s = g.Width == 0 ? 1 : (q.x / scale + g.PanU) / g.Width;
  const double t = g.Height == 0 ? 1 : (q.y / scale + g.Height - g.PanV) / g.Height;
  return Vec3{s, t, 0};
}

// Makes the entries, or empties them when the mirror is not theirs.
void MatricesFor(TextureMatrices& matrices, const Matrix4& mirror) {
  if (matrices.Entries.empty() || !(matrices.Mirror == mirror)) {
    matrices.Entries.assign(std::size_t{1} << TextureMatrices::kBits, TextureMatrices::Entry{});
    matrices.Mirror = mirror;
  }
}

// The entry of matrices (made for the mirror) for the polygon's axes (key set to them): hit tells
// whether it holds them.
TextureMatrices::Entry& MatrixSlot(TextureMatrices& matrices, const BrushPolygon& poly,
                                   std::array<std::uint64_t, 9>& key, bool& hit) {
  const Vec3* axes[3] = {&poly.Normal, &poly.TextureU, &poly.TextureV};
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    key[3 * i] = std::bit_cast<std::uint64_t>(axes[i]->x);
    key[3 * i + 1] = std::bit_cast<std::uint64_t>(axes[i]->y);
    key[3 * i + 2] = std::bit_cast<std::uint64_t>(axes[i]->z);
  }
  for (std::uint64_t k : key) h = (h ^ k) * 0x9E3779B97F4A7C15ull;
  TextureMatrices::Entry& e = matrices.Entries[static_cast<std::size_t>(h >> (64 - TextureMatrices::kBits))];
  std::uint64_t differ = 0;  // the words compared without a branch each
  for (std::size_t i = 0; i < key.size(); ++i) differ |= e.Key[i] ^ key[i];
  hit = e.Used && differ == 0;
  return e;
}

}  // namespace

Vec3 PolygonTexCoord(const ConversionRun& run, const PolygonGeometry& g, const Vec3& local) {
  const double scale = run.Settings.MapScale;
  return TexCoordOfMirrored(g, MatTransformPoint(run.MirrorMatrix, VecScale(local, scale)), scale);
}

void PolygonTexCoordsAt(const ConversionRun& run, const PolygonGeometry& g, const Matrix4& toLocal,
                        const std::vector<Vec3>& points, std::vector<Vec3>& out) {
  const double scale = run.Settings.MapScale;
  const Matrix4& mirror = run.MirrorMatrix;
  out.clear();
  for (const Vec3& p : points)
    out.push_back(TexCoordOfMirrored(g, MatTransformPoint(mirror, VecScale(MatTransformPoint(toLocal, p), scale)), scale));
}

namespace {

// AddTexture of a polygon's texture, looked up in BrushState::Registered first.
int RegisteredTexture(ConversionRun& run, const std::string& texture, std::int32_t flags) {
  auto& registered = run.Brushes.Registered;
  if (run.Textures.Entries.size() > 1) {
    const auto found = registered.find(texture);
    if (found != registered.end())
      for (const auto& [f, index] : found->second)
        if (f == flags) return index;
  }
  std::string name = texture;
  const int index = AddTexture(run, name, flags, false);
  if (run.Textures.Entries.size() > 1) registered[texture].emplace_back(flags, index);
  return index;
}

// Works out the polygons shown one at a time: g (reused from one polygon to the next) is filled and
// handed to take, and the texture-space outline grows as it goes.
// polygonAt(p) gives polygon p of count. Without points, g.Points stays empty: a taker that keeps
// only the formulas does not pay for the scene corners.
template <bool points = true, class PolygonAt, class Take>
void WalkPolygons(ConversionRun& run, size_t count, PolygonAt&& polygonAt, std::vector<PreviewLine>& outline,
                  Take&& take) {
  ConversionProgress& progress = run.Progress;
  const Matrix4& mirror = run.MirrorMatrix;
  const double scale = run.Settings.MapScale;
  const bool vrml = run.Settings.SceneAxes;
  const bool geometry = run.Settings.Geometry;

  BrushState& cache = run.Brushes;
  cache.CachedTextureFlags = -1;
  int width = 0;
  int height = 0;
  Matrix4 basis;  // zeros until the first polygon sets it
  TextureMatrices& matrices = run.Brushes.Matrices;
  if (geometry && count > 0) MatricesFor(matrices, mirror);
  const Matrix4& axis = AxisMatrix();
  PolygonGeometry g;
  g.Points.swap(cache.WalkPoints);
  g.TexPoints.swap(cache.WalkTexPoints);

  for (size_t p = 0; p < count; ++p) {
    const BrushPolygon& poly = polygonAt(p);
    // A record without polygons holds one invalid placeholder, not a polygon: converted, it
    // would give a shape around the empty mesh's 9e11 marker point.
    if (!poly.Valid) continue;
    progress.Item(static_cast<std::int64_t>(p) + 1, static_cast<std::int64_t>(count), "face");
    run.CheckCancel();
    if (!PolygonShown(run, poly)) continue;
    const std::int32_t flags = poly.Flags;

    int textureIndex = -1;
    if (!poly.Texture.empty() && flags == cache.CachedTextureFlags &&
        (poly.Texture == cache.CachedTextureName || EqualsNoCase(poly.Texture, cache.CachedTextureName))) {
      textureIndex = cache.CachedTextureIndex;
      width = cache.CachedTextureWidth;
      height = cache.CachedTextureHeight;
    } else if (!poly.Texture.empty()) {
      progress.TextureShown(poly.Texture, run.Textures.AppearanceCount);
      width = 256;
      height = 256;
      textureIndex = RegisteredTexture(run, poly.Texture, flags);
      if (textureIndex >= 0) {
        const TextureEntry& entry = run.Textures.Entries.at(static_cast<size_t>(textureIndex));
        if (entry.Width != 0) width = entry.Width;
        if (entry.Height != 0) height = entry.Height;
      }
      cache.CachedTextureName = poly.Texture;
      cache.CachedTextureFlags = flags;
      cache.CachedTextureIndex = textureIndex;
      cache.CachedTextureWidth = width;
      cache.CachedTextureHeight = height;
    }
    if (!geometry) continue;

    g.Index = p;
    g.Flags = flags;
    g.TextureIndex = textureIndex;
    // Assigned in place: the name's buffer serves the next polygon when g keeps it.
    if (textureIndex >= 0)
      g.MeshName = run.Textures.Entries[static_cast<size_t>(textureIndex)].Name;
    else
      g.MeshName = "default";
    g.Width = width;
    g.Height = height;
    g.Origin = MatTransformPoint(mirror, VecScale(poly.Origin, scale));

    // The same axes give the same matrices.
    std::array<std::uint64_t, 9> axesKey;
    bool cached = false;
    TextureMatrices::Entry& slot = MatrixSlot(matrices, poly, axesKey, cached);
    if (cached) {
      basis = slot.Basis;
      g.ToTexture = slot.ToTexture;
    } else {
      Matrix4 spin, tilt;
      PlaneAlignMatrices(MatTransformPoint(mirror, poly.Normal), spin, tilt);
      const Matrix4 tiltSpin = MatMultiply(tilt, spin);
      Vec3 u = MatTransformPoint(tiltSpin, MatTransformPoint(mirror, poly.TextureU));
      Vec3 v = MatTransformPoint(tiltSpin, MatTransformPoint(mirror, poly.TextureV));
      // The basis is the polygon's own exactly when u keeps a horizontal part.
      const bool ownBasis = std::sqrt(u.x * u.x + u.y * u.y) > 0;
      TextureBasisMatrix(u, v, basis);
      g.ToTexture = MatMultiply(MatMultiply(basis, tilt), spin);
      if (ownBasis) {
        slot.Key = axesKey;
        slot.Used = true;
        slot.Basis = basis;
        slot.ToTexture = g.ToTexture;
      }
    }

    const size_t n = poly.Vertices.size();
    if (scale == 0 && n > 0) throw std::runtime_error("the map scale is 0: texture coordinates cannot be computed");
    g.PanU = width != 0 ? PanRemainder(poly.Pan.x, width) : 0;
    g.PanV = height != 0 ? PanRemainder(poly.Pan.y, height) : 0;
    // Corners: vertex 0, then the others in reverse file order.
    g.Points.clear();
    g.TexPoints.clear();
    // g's lists mostly hold room already: the check is all a polygon pays.
    if constexpr (points)
      if (g.Points.capacity() < n) g.Points.reserve(n);
    if (g.TexPoints.capacity() < n) g.TexPoints.reserve(n);
    std::int16_t lastX = 0, lastY = 0;
    for (size_t j = n, c = 0; j-- > 0; ++c) {
      const Vec3 mirrored = MatTransformPoint(mirror, VecScale(poly.Vertices[j + 1 == n ? 0 : j + 1], scale));
      if constexpr (points) g.Points.push_back(vrml ? MatTransformPoint(axis, mirrored) : mirrored);
      const Vec3 st = TexCoordOfMirrored(g, mirrored, scale);
      g.TexPoints.push_back(st);
      // The texture-space outline in the preview box.
      const std::int16_t x = PreviewCoordinate(width * st.x);
      const std::int16_t y = PreviewCoordinate(height - height * st.y);
      if (c > 0) outline.push_back(PreviewLine{lastX, lastY, x, y});
      lastX = x;
      lastY = y;
    }
    take(g);
  }
  // What a taker left in g serves the next walk.
  cache.WalkPoints.swap(g.Points);
  cache.WalkTexPoints.swap(g.TexPoints);
}

// The scene corners of a polygon, as the walk with points makes them.
void ScenePointsOf(const ConversionRun& run, const BrushPolygon& poly, std::vector<Vec3>& points) {
  const Matrix4& mirror = run.MirrorMatrix;
  const double scale = run.Settings.MapScale;
  const bool vrml = run.Settings.SceneAxes;
  const Matrix4& axis = AxisMatrix();
  const size_t n = poly.Vertices.size();
  points.clear();
  points.reserve(n);
  for (size_t j = n; j-- > 0;) {
    const Vec3 mirrored = MatTransformPoint(mirror, VecScale(poly.Vertices[j + 1 == n ? 0 : j + 1], scale));
    points.push_back(vrml ? MatTransformPoint(axis, mirrored) : mirrored);
  }
}

template <bool points = true, class Take>
void WalkBrushGeometry(ConversionRun& run, const BrushActor& brush, std::vector<PreviewLine>& outline, Take&& take) {
  WalkPolygons<points>(
      run, brush.Polygons.size(), [&brush](size_t p) -> const BrushPolygon& { return brush.Polygons[p]; }, outline,
      std::forward<Take>(take));
}

// Adds one polygon's corners to the mesh pair of its texture and flags.
void AddToMeshes(BrushState& state, BrushMeshes& mesh, const PolygonGeometry& g, const std::vector<Vec3>& points,
                 const std::vector<Vec3>& texPoints) {
  size_t face = 0;
  const auto key = static_cast<size_t>(mesh.Select(g.MeshName, g.Flags, g.TextureIndex, face));
  MeshAddPointsToFaces(mesh.Coords[key], face, points, mesh.TexCoords[key], face, texPoints, state.PointKeys,
                       state.TexKeys);
}
void AddToMeshes(BrushState& state, BrushMeshes& mesh, const PolygonGeometry& g) {
  AddToMeshes(state, mesh, g, g.Points, g.TexPoints);
}

}  // namespace

namespace {

// One walk for both: without corners, they stay in g, whose buffers serve the next polygon.
void AppendGeometryOf(ConversionRun& run, const BrushActor& brush, bool corners, std::vector<PolygonGeometry>& polygons,
                      std::vector<PreviewLine>& outline) {
  WalkBrushGeometry<false>(run, brush, outline, [&run, &brush, &polygons, corners](PolygonGeometry& g) {
    if (corners) {
      ScenePointsOf(run, brush.Polygons[g.Index], g.Points);
      polygons.push_back(std::move(g));
      return;
    }
    PolygonGeometry& kept = polygons.emplace_back();
    kept.Index = g.Index;
    kept.Flags = g.Flags;
    kept.TextureIndex = g.TextureIndex;
    kept.MeshName.swap(g.MeshName);
    kept.Width = g.Width;
    kept.Height = g.Height;
    kept.ToTexture = g.ToTexture;
    kept.Origin = g.Origin;
    kept.PanU = g.PanU;
    kept.PanV = g.PanV;
  });
}

BrushGeometry ComputeGeometryOf(ConversionRun& run, const BrushActor& brush, bool corners) {
  BrushGeometry out;
  out.Polygons.reserve(brush.Polygons.size());
  AppendGeometryOf(run, brush, corners, out.Polygons, out.Outline);
  return out;
}

}  // namespace

BrushGeometry ComputeBrushGeometry(ConversionRun& run, const BrushActor& brush) {
  return ComputeGeometryOf(run, brush, true);
}

BrushGeometry ComputeBrushFormulas(ConversionRun& run, const BrushActor& brush) {
  return ComputeGeometryOf(run, brush, false);
}

void AppendBrushFormulas(ConversionRun& run, const BrushActor& brush, std::vector<PolygonGeometry>& polygons,
                         std::vector<PreviewLine>& outline) {
  AppendGeometryOf(run, brush, false, polygons, outline);
}

struct BrushShapes::Meshes {
  BrushMeshes Mesh;
};

struct BrushState::Meshes {
  BrushMeshes Mesh{true};
  std::vector<PreviewLine> Outline;
  BrushPolygon Scratch;  // the store's polygon being converted
};

void BrushState::MeshesDelete::operator()(Meshes* m) const { delete m; }

BrushShapes::BrushShapes(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform)
    : run_(run),
      brush_(brush),
      transform_(transform),
      meshes_(run.Settings.Layout == ShapeLayout::PerTexture),
      polygonShapes_(run.Settings.Layout == ShapeLayout::PerPolygon),
      mesh_(std::make_unique<Meshes>()) {}

BrushShapes::~BrushShapes() = default;

void BrushShapes::Add(const PolygonGeometry& formula, std::size_t number, const std::vector<Vec3>& points,
                      const std::vector<Vec3>& texPoints) {
  if (meshes_) AddToMeshes(run_.Brushes, mesh_->Mesh, formula, points, texPoints);
  if (!polygonShapes_) return;
  PolygonShape shape;
  NumberTexts& texts = run_.Brushes.Texts;
  for (const Vec3& p : points) {
    std::string& line = shape.Points.emplace_back();
    texts.Append(line, p.x);
    line += ' ';
    texts.Append(line, p.y);
    line += ' ';
    texts.Append(line, p.z);
  }
  for (const Vec3& st : texPoints) {
    std::string& line = shape.TexPoints.emplace_back();
    texts.Append(line, st.x);
    line += ' ';
    texts.Append(line, st.y);
  }
  shape.BrushName = brush_.Header.Name;
  shape.Number = static_cast<int>(number);
  shape.TextureIndex = formula.TextureIndex;
  shape.Flags = formula.Flags;
  shape.Wrapped = PolygonWrapped(run_, formula.Flags);
  WritePolygonShape(run_, shape, transform_.ShapeParent);
}

void BrushShapes::Finish(const std::vector<PreviewLine>& outline) {
  if (!outline.empty()) run_.Progress.PreviewLines(outline);
  if (meshes_) WriteMeshShapes(run_, transform_.Name, mesh_->Mesh.Coords, mesh_->Mesh.TexCoords, transform_.ShapeParent);
}

void WriteBrushGeometry(ConversionRun& run, const BrushActor& brush, const BrushGeometry& geometry,
                        const BrushTransform& bt) {
  BrushShapes shapes(run, brush, bt);
  for (const PolygonGeometry& g : geometry.Polygons) shapes.Add(g, g.Index, g.Points, g.TexPoints);
  shapes.Finish(geometry.Outline);
}

// TranslucentSolid overrides the other two bits: a two-sided translucent polygon is wrapped
// without it and not wrapped with it.
bool PolygonWrapped(const ConversionRun& run, std::int32_t flags) {
  return (flags & (kPolyMasked | kPolyTwoSided)) != 0 &&
         !(run.Settings.TranslucentSolid && (flags & kPolyTranslucent) != 0);
}

namespace {

// ConvertBrushPolygons; with store set, the polygons are the store's (the record holds none), and
// the store is emptied once the meshes hold them.
void ConvertPolygonsOf(ConversionRun& run, const BrushActor& brush, const BrushTransform& bt, PolygonStore* store) {
  if (run.Settings.Layout == ShapeLayout::PerPolygon && store == nullptr) {
    WriteBrushGeometry(run, brush, ComputeBrushGeometry(run, brush), bt);
    return;
  }
  if (run.Settings.Layout == ShapeLayout::PerPolygon) {
    // The shapes are written as the polygons are worked out; the record is built for them.
    BrushActor whole = brush;
    whole.Polygons.clear();
    BrushPolygon scratch;
    for (size_t p = 0; p < store->size(); ++p) whole.Polygons.push_back(store->At(p, scratch));
    if (whole.Polygons.empty()) whole.Polygons.resize(1);
    store->Release();
    WriteBrushGeometry(run, whole, ComputeBrushGeometry(run, whole), bt);
    return;
  }
  // Nothing is written before the meshes are complete, so each polygon goes into its mesh as soon
  // as it is worked out and the polygons' numbers are never all held.
  const bool meshes = run.Settings.Layout == ShapeLayout::PerTexture;
  if (!run.Brushes.WholeMeshes) run.Brushes.WholeMeshes.reset(new BrushState::Meshes);
  BrushState::Meshes& kept = *run.Brushes.WholeMeshes;
  BrushMeshes& mesh = kept.Mesh;
  mesh.Start();
  std::vector<PreviewLine>& outline = kept.Outline;
  outline.clear();
  auto add = [&](const PolygonGeometry& g) {
    if (meshes) AddToMeshes(run.Brushes, mesh, g);
  };
  if (store == nullptr) {
    WalkBrushGeometry(run, brush, outline, add);
  } else {
    BrushPolygon& scratch = kept.Scratch;
    WalkPolygons(run, store->size(), [&](size_t p) -> const BrushPolygon& { return store->Take(p, scratch); }, outline,
                 add);
    store->Release();
  }
  if (!outline.empty()) run.Progress.PreviewLines(outline);
  // A small brush's outline and polygon keep their room for the next brush's.
  constexpr size_t kKeptOutline = 4096;
  if (outline.capacity() > kKeptOutline) std::vector<PreviewLine>().swap(outline);
  if (kept.Scratch.Vertices.capacity() > kKeptOutline) kept.Scratch = BrushPolygon{};
  if (!meshes) return;
  // The welding tables are done with once every corner is in; a small mesh's go on to the next mesh.
  for (PolyMesh& m : mesh.Coords)
    if (!MeshWorthKeeping(m)) m.Index = PointIndex{};
  for (PolyMesh& m : mesh.TexCoords)
    if (!MeshWorthKeeping(m)) m.Index = PointIndex{};
  WriteMeshShapes(run, bt.Name, mesh.Coords, mesh.TexCoords, bt.ShapeParent);
}

}  // namespace

void ConvertBrushPolygons(ConversionRun& run, const BrushActor& brush, const BrushTransform& bt) {
  ConvertPolygonsOf(run, brush, bt, nullptr);
}

// The sound goes first, while the innermost children list is still open. Then the Anchor's
// brackets close before the Transform's. The deferred text lands after the children list but
// inside the Transform's braces, where VRML allows ROUTE statements.
void CloseBrushTransform(ConversionRun& run, const BrushActor& brush, const BrushTransform& bt,
                         const std::string& deferred) {
  if (!brush.Sound.AmbientSound.empty()) {
    // WriteSoundNode adds its own "S_": the node is S_S_Name, its clip S_Name.
    const std::string sound = WriteSoundNode(run, brush.Sound, "S_" + brush.Header.Name, bt.ShapeParent);
    AppendToOutput(run.Writer, sound, true);
  }
  std::string text;
  if (!bt.LinkUrl.empty()) text += " ]" + kNl + "}" + kNl;
  text += "  ]" + kNl + deferred + "}" + kNl;
  AppendToOutput(run.Writer, text, true);
}

void ConvertBrush(ConversionRun& run, const BrushActor& brush, XmlElement parent) {
  const BrushTransform bt = OpenBrushTransform(run, brush, brush.Location, BrushSceneRotator(brush.Rotation), parent);
  ConvertBrushPolygons(run, brush, bt);
  CloseBrushTransform(run, brush, bt, std::string());
}

// Bare polygon lists have no operation to choose by, so they all pass. Subtracting brushes are not
// converted here; with carving on they still reach WriteCarvedWorld, which gets the unfiltered
// list.
bool BrushSelected(const ConversionRun& run, const BrushActor& brush) {
  if (!run.Document.HasActors) return true;
  if (run.Settings.BuilderBrushOnly) return brush.Csg == CsgOper::None;
  return brush.Csg == CsgOper::Add;
}

void PassBrushes(ConversionRun& run) {
  run.CheckCancel();
  const bool builderOnly = run.Settings.BuilderBrushOnly;
  // Carving needs every brush first; otherwise the brushes are read one at a time, so that
  // reading stops after the builder brush.
  std::vector<BrushActor> all;
  std::vector<bool> carved;
  const bool carving = CarvingOn(run);
  if (carving) {
    all = ReadBrushRecords(run.Document, "Class=Brush ", run.BadNumbers, [&run] { run.CheckCancel(); });
    carved = WriteCarvedWorld(run, all, run.Writer.CurrentParent);
  }
  Pos pos = 1;
  std::size_t next = 0;
  int n = 1;
  BrushActor read;
  PolygonStore store;  // the polygons of read
  while (true) {
    const BrushActor* current = nullptr;
    if (carving) {
      if (next == all.size()) break;
      current = &all[next++];
    } else {
      if (!ReadBrushActor(run, pos, "Class=Brush ", read, store)) break;
      current = &read;
    }
    const BrushActor& brush = *current;
    run.EnterActor(brush.Start, brush.Header.Name);
    run.Progress.Item(n, 0, brush.Header.Name);
    bool stop = false;
    if (BrushSelected(run, brush)) {
      // A carved brush is part of the carved world: only its sound keeps a Transform of its own.
      // The scene box still follows it.
      // Beside the carved world, a brush written whole sits where the editor put it.
      const Bounds3 bounds = carving ? BrushBounds(brush) : store.Bounds();
      if (!carving) {
        const BrushTransform bt =
            OpenBrushTransform(run, brush, brush.Location, BrushSceneRotator(brush.Rotation), run.Writer.CurrentParent);
        ConvertPolygonsOf(run, brush, bt, &store);
        CloseBrushTransform(run, brush, bt, std::string());
      } else if (!carved[next - 1]) {
        const BrushTransform bt = OpenBrushTransformAt(run, brush, PlaceBrushAsEditor(run, brush), run.Writer.CurrentParent);
        ConvertBrushPolygons(run, brush, bt);
        CloseBrushTransform(run, brush, bt, std::string());
      } else if (!brush.Sound.AmbientSound.empty()) {
        const BrushTransform bt = OpenBrushTransformAt(run, brush, PlaceBrushAsEditor(run, brush), run.Writer.CurrentParent);
        CloseBrushTransform(run, brush, bt, std::string());
      }
      run.SceneBounds = bounds;
      ++n;
      ++run.Brushes.ConvertedBrushes;
      // At most one builder brush.
      stop = builderOnly && brush.Csg == CsgOper::None;
    }
    run.HandOverText();
    run.CheckCancel();
    if (stop) break;
  }
}

}  // namespace marovin
