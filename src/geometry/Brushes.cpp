#include "geometry/Brushes.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "environment/SoundNode.h"
#include "geometry/FaceSets.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);

bool IsUnitScale(const Vec3& s) { return s.x == 1 && s.y == 1 && s.z == 1; }

// The pan rounded to an integer (ties to even), remainder with the sign of the dividend. fmod is
// exact and takes any pan a level holds, where a conversion to a 64-bit integer would overflow; + 0
// keeps a negative zero out of the sums.
double PanRemainder(double pan, int size) { return std::fmod(std::nearbyint(pan), static_cast<double>(size)) + 0.0; }

std::int16_t PreviewCoordinate(double v) { return static_cast<std::int16_t>(std::nearbyint(LimitFloat(v, 32000))); }

// The per-brush mesh keys (texture name, flags) with their mesh pairs. The key list behaves as
// a texture list (a fresh one holds one empty entry that the first key replaces); the index
// gives the same answer as the linear search by name and flags.
struct BrushMeshes {
  TextureList Keys = TextureList(1);
  std::vector<PolyMesh> Coords;
  std::vector<PolyMesh> TexCoords;
  std::unordered_map<std::string, int> Index;

  BrushMeshes() {
    Coords.push_back(MakeEmptyMesh());
    Coords[0].Tag = -1;
    TexCoords.push_back(MakeEmptyMesh());
    Index.emplace(KeyText("", 0), 0);
  }

  static std::string KeyText(const std::string& name, std::int32_t flags) {
    return std::to_string(flags) + '|' + ToLower(name);
  }

  // The mesh pair for the key and the number of the new face in both meshes.
  int Select(const std::string& name, std::int32_t flags, int registryIndex, size_t& face) {
    const std::string key = KeyText(name, flags);
    auto found = Index.find(key);
    if (found != Index.end()) {
      const auto k = static_cast<size_t>(found->second);
      Coords[k].Faces.emplace_back();
      TexCoords[k].Faces.emplace_back();
      face = Coords[k].Faces.size() - 1;
      return found->second;
    }
    const bool reuses = Keys.size() == 1 && Keys[0].Name.empty();
    if (reuses) Index.erase(KeyText(Keys[0].Name, Keys[0].Flags));
    const int k = AddTextureEntry(Keys, name, "", 0, 0, flags);
    Index.emplace(key, k);
    const auto uk = static_cast<size_t>(k);
    if (uk >= Coords.size()) {
      Coords.resize(uk + 1);
      TexCoords.resize(uk + 1);
    }
    Coords[uk] = MakeEmptyMesh();
    TexCoords[uk] = MakeEmptyMesh();
    Coords[uk].Tag = registryIndex >= 0 ? registryIndex : kNoTextureTag;
    face = 0;
    return k;
  }
};

}  // namespace

std::string BrushTransformName(const ActorHeader& header) {
  std::string name = header.Name;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "B_" + name;
  if (name.empty()) name = "BuildBrush";
  if (!EqualsNoCase(header.Tag, "Brush")) name += "_" + header.Tag;
  return name;
}

std::string BrushLinkUrl(const std::string& event) {
  const std::string lower = ToLower(event);
  if (lower.rfind("http---", 0) != 0 && lower.rfind("https---", 0) != 0) return std::string();
  return ReplaceAll(ReplaceAll(event, "---", "://"), "--", ".");
}

Rotator BrushSceneRotator(const Rotator& r) { return Rotator{r.Roll, r.Yaw - 16384, -r.Pitch}; }

BrushTransform OpenBrushTransform(ConversionRun& run, const BrushActor& brush, const Vec3& location,
                                  const Rotator& rotation, XmlElement parent) {
  SceneWriter& w = run.Writer;
  const bool vrml = run.Settings.SceneAxes;
  BrushTransform bt;
  bt.Name = BrushTransformName(brush.Header);
  bt.LinkUrl = BrushLinkUrl(brush.Header.Event);

  const Vec3 t = MatTransformPoint(run.MirrorMatrix, VecSub(location, brush.PrePivot));
  const std::string translation = PointToScene(t, run.Settings.MapScale, vrml);
  std::string scale;
  if (!IsUnitScale(brush.PostScale))
    scale = ScaleToScene(brush.PostScale, vrml);
  else if (!IsUnitScale(brush.MainScale))
    scale = ScaleToScene(brush.MainScale, vrml);
  const std::string rotationText = RotatorToRotationText(rotation);

  std::string text = "DEF " + w.Id(bt.Name) + " Transform {" + kNl;
  text += "  translation " + translation + kNl;
  if (!scale.empty()) text += "  scale " + scale + kNl;
  text += "  rotation " + rotationText + kNl;
  text += "  children [" + kNl;
  AppendToOutput(w, text, true);

  bt.Transform = XmlCreateElement(w, "Transform");
  XmlSetAttribute(bt.Transform, "DEF", w.Id(bt.Name));
  XmlSetAttribute(bt.Transform, "translation", translation);
  if (!scale.empty()) XmlSetAttribute(bt.Transform, "scale", scale);
  XmlSetAttribute(bt.Transform, "rotation", rotationText);
  XmlAppendChild(parent, bt.Transform);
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

void ConvertBrushPolygons(ConversionRun& run, const BrushActor& brush, const BrushTransform& bt) {
  ConversionProgress& progress = run.Progress;
  const Matrix4& mirror = run.MirrorMatrix;
  const double scale = run.Settings.MapScale;
  const bool vrml = run.Settings.SceneAxes;
  const bool meshes = run.Settings.Layout == ShapeLayout::PerTexture;
  const bool polygonShapes = run.Settings.Layout == ShapeLayout::PerPolygon;
  const bool geometry = run.Settings.Geometry;

  BrushState& cache = run.Brushes;
  cache.CachedTextureFlags = -1;
  int width = 0;
  int height = 0;
  Matrix4 basis;  // zeros until the first polygon sets it
  BrushMeshes mesh;
  std::vector<Vec3> corners;
  std::vector<PreviewLine> outline;  // texture-space outlines, shown once per brush

  for (size_t p = 0; p < brush.Polygons.size(); ++p) {
    const BrushPolygon& poly = brush.Polygons[p];
    // A record without polygons holds one invalid placeholder, not a polygon: converted, it
    // would give a shape around the empty mesh's 9e11 marker point.
    if (!poly.Valid) continue;
    progress.Item(static_cast<std::int64_t>(p) + 1, static_cast<std::int64_t>(brush.Polygons.size()), "face");
    run.CheckCancel();

    const std::int32_t flags = poly.Flags;
    if ((flags & (kPolyInvisible | kPolyFakeBackdrop)) != 0 ||
        (run.Settings.IgnoreUntextured && (poly.Texture.empty() || EqualsNoCase(poly.Texture, "DefaultTexture")))) {
      continue;
    }

    // The record stays as read; the corners are worked on in a copy.
    corners.resize(poly.Vertices.size());
    for (size_t i = 0; i < corners.size(); ++i) corners[i] = VecScale(poly.Vertices[i], scale);
    const Vec3 origin = MatTransformPoint(mirror, VecScale(poly.Origin, scale));

    int textureIndex = -1;
    if (!poly.Texture.empty() && EqualsNoCase(poly.Texture, cache.CachedTextureName) &&
        flags == cache.CachedTextureFlags) {
      textureIndex = cache.CachedTextureIndex;
      width = cache.CachedTextureWidth;
      height = cache.CachedTextureHeight;
    } else if (!poly.Texture.empty()) {
      progress.TextureShown(poly.Texture, run.Textures.AppearanceCount);
      width = 256;
      height = 256;
      std::string name = poly.Texture;
      textureIndex = AddTexture(run, name, flags, false);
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
    const std::string meshName =
        textureIndex >= 0 ? run.Textures.Entries[static_cast<size_t>(textureIndex)].Name : std::string("default");

    if (!geometry) continue;

    size_t face = 0;
    int key = -1;
    if (meshes) key = mesh.Select(meshName, flags, textureIndex, face);

    PolygonShape shape;
    const size_t n = corners.size();
    for (size_t j = n; j-- > 0;) {
      Vec3& v = corners[(j + 1) % n];
      v = MatTransformPoint(mirror, v);
      const Vec3 out = vrml ? MatTransformPoint(AxisMatrix(), v) : v;
      if (key >= 0) {
        PolyMesh& coord = mesh.Coords[static_cast<size_t>(key)];
        MeshAddPointToFace(coord, face, out);
      }
      if (polygonShapes) shape.Points.push_back(FormatFlt(out.x) + " " + FormatFlt(out.y) + " " + FormatFlt(out.z));
      v = VecSub(v, origin);
    }

    Matrix4 spin, tilt;
    PlaneAlignMatrices(MatTransformPoint(mirror, poly.Normal), spin, tilt);
    const Matrix4 tiltSpin = MatMultiply(tilt, spin);
    Vec3 u = MatTransformPoint(tiltSpin, MatTransformPoint(mirror, poly.TextureU));
    Vec3 v = MatTransformPoint(tiltSpin, MatTransformPoint(mirror, poly.TextureV));
    TextureBasisMatrix(u, v, basis);
    const Matrix4 toTexture = MatMultiply(MatMultiply(basis, tilt), spin);

    if (scale == 0 && n > 0) throw std::runtime_error("the map scale is 0: texture coordinates cannot be computed");
    const double panU = width != 0 ? PanRemainder(poly.Pan.x, width) : 0;
    const double panV = height != 0 ? PanRemainder(poly.Pan.y, height) : 0;
    std::int16_t lastX = 0, lastY = 0;
    for (size_t j = n, c = 0; j-- > 0; ++c) {
      const Vec3 q = MatTransformPoint(toTexture, corners[(j + 1) % n]);
      const double s = width == 0 ? 1 : (q.x / scale + panU) / width;
      const double t = height == 0 ? 1 : (q.y / scale + height - panV) / height;
      const Vec3 st{s, t, 0};
      if (key >= 0) {
        PolyMesh& tex = mesh.TexCoords[static_cast<size_t>(key)];
        MeshAddPointToFace(tex, face, st);
      }
      if (polygonShapes) shape.TexPoints.push_back(FormatFlt(s) + " " + FormatFlt(t));
      // The texture-space outline in the preview box.
      const std::int16_t x = PreviewCoordinate(width * s);
      const std::int16_t y = PreviewCoordinate(height - height * t);
      if (c > 0) outline.push_back(PreviewLine{lastX, lastY, x, y});
      lastX = x;
      lastY = y;
    }

    if (polygonShapes) {
      shape.BrushName = brush.Header.Name;
      shape.Number = static_cast<int>(p);
      shape.TextureIndex = textureIndex;
      shape.Flags = flags;
      shape.Wrapped = (flags & (kPolyMasked | kPolyTwoSided)) != 0 &&
                      !(run.Settings.TranslucentSolid && (flags & kPolyTranslucent) != 0);
      WritePolygonShape(run, shape, bt.ShapeParent);
    }
  }

  if (!outline.empty()) progress.PreviewLines(outline);
  if (meshes) {
    WriteMeshShapes(run, bt.Name, mesh.Coords, mesh.TexCoords, bt.ShapeParent);
  }
}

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

bool BrushSelected(const ConversionRun& run, const BrushActor& brush) {
  if (!run.Document.HasActors) return true;
  if (run.Settings.BuilderBrushOnly) return brush.CsgOper.empty();
  return EqualsNoCase(brush.CsgOper, "CSG_Add");
}

void PassBrushes(ConversionRun& run) {
  run.CheckCancel();
  const bool builderOnly = run.Settings.BuilderBrushOnly;
  Pos pos = 1;
  int n = 1;
  BrushActor brush;
  while (ReadBrushActor(run, pos, "Class=Brush ", brush)) {
    run.EnterActor(brush.Start, brush.Header.Name);
    run.Progress.Item(n, 0, brush.Header.Name);
    bool stop = false;
    if (BrushSelected(run, brush)) {
      ConvertBrush(run, brush, run.Writer.CurrentParent);
      run.SceneBounds = BrushBounds(brush);
      ++n;
      ++run.Brushes.ConvertedBrushes;
      // At most one builder brush.
      stop = builderOnly && brush.CsgOper.empty();
    }
    run.CheckCancel();
    if (stop) break;
  }
}

}  // namespace marovin
