#include "geometry/CsgLevel.h"

#include <cmath>
#include <string>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "geometry/Brushes.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);

}  // namespace

bool CarvingOn(const ConversionRun& run) {
  return run.Settings.BuildCsg && run.Settings.Geometry && run.Document.HasActors && !run.Settings.BuilderBrushOnly;
}

bool BrushTakesPartInCsg(const BrushActor& brush) {
  if (brush.IsMover || (brush.Csg != CsgOper::Add && brush.Csg != CsgOper::Subtract)) return false;
  if ((brush.PolyFlags & (kBrushNonSolid | kBrushSemiSolid)) != 0) return false;
  // Only the first polygon's Valid flag is tested here; invalid ones further on are dropped one at
  // a time by CsgBrushOf.
  return !brush.Polygons.empty() && brush.Polygons[0].Valid && brush.Polygons.size() <= kMaxCarvedPolygons;
}

namespace {

// Inside the largest world an editor builds, with room to spare; beyond it the carving's grids
// would not be meaningful.
bool WithinWorld(const CsgBrush& b, double mapScale) {
  // The absolute value keeps the limit positive for a negative scale: -0.5 allows coordinates up
  // to 5e6.
  const double limit = 1e7 * std::fabs(mapScale);
  // The test is a negated <= so that a NaN coordinate, for which the comparison is false, rejects
  // the brush too.
  for (const CsgPolygon& p : b.Polygons)
    for (const Vec3& v : p.Corners)
      if (!(std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit)) return false;
  return true;
}

}  // namespace

CsgTolerances LevelCsgTolerances(const ConversionRun& run) { return CsgTolerances::Scaled(run.Settings.MapScale); }

CsgBrush CsgBrushOf(const ConversionRun& run, const BrushActor& brush, const Matrix4& toWorld) {
  CsgBrush out;
  out.Operation = brush.Csg == CsgOper::Subtract ? CsgOperation::Subtract : CsgOperation::Add;
  out.Polygons.reserve(brush.Polygons.size());
  const Matrix4 inverse = MatInverseAffine(toWorld);  // for the normals
  for (std::size_t k = 0; k < brush.Polygons.size(); ++k) {
    const BrushPolygon& poly = brush.Polygons[k];
    if (!poly.Valid || poly.Vertices.size() < 3) continue;
    CsgPolygon p;
    p.Corners.reserve(poly.Vertices.size());
    for (const Vec3& v : poly.Vertices) p.Corners.push_back(MatTransformPoint(toWorld, v));
    CsgSetPlane(p, MatTransformNormalByInverse(inverse, poly.Normal));
    if (!std::isfinite(p.Plane.Offset) || VecLength(p.Plane.Normal) == 0) continue;
    p.Payload = static_cast<std::int32_t>(k);
    p.Written = PolygonShown(run, poly);
    out.Polygons.push_back(std::move(p));
  }
  return out;
}

CarvedLevel CarveLevel(const ConversionRun& run, const std::vector<BrushActor>& brushes,
                       const std::function<void()>& perBrush) {
  CarvedLevel level;
  const CsgTolerances tol = LevelCsgTolerances(run);
  std::vector<CsgBrush> input;
  for (std::size_t i = 0; i < brushes.size(); ++i) {
    if (!BrushTakesPartInCsg(brushes[i])) continue;
    const Matrix4 toWorld = BrushToWorld(run, brushes[i]);
    const double det = MatDeterminant3(toWorld);
    if (!(std::isfinite(det) && det != 0)) continue;  // a flattened brush holds no volume
    CsgBrush b = CsgBrushOf(run, brushes[i], toWorld);
    if (!WithinWorld(b, run.Settings.MapScale) || !CsgBrushClosed(b, tol)) continue;
    // The three lists grow together and only after the last test, so one fragment.Brush value
    // indexes Members, ToWorld and the carved input alike.
    level.Members.push_back(i);
    level.ToWorld.push_back(toWorld);
    input.push_back(std::move(b));
  }
  level.World = std::make_unique<CsgWorld>(std::move(input), tol);
  level.Fragments = level.World->Carve(perBrush);
  return level;
}

std::vector<bool> WriteCarvedWorld(ConversionRun& run, const std::vector<BrushActor>& brushes, XmlElement parent) {
  CarvedLevel level = CarveLevel(run, brushes, [&run] { run.CheckCancel(); });
  level.World.reset();  // its trees are not needed to write the fragments; the writing reuses the memory
  std::vector<bool> carved(brushes.size(), false);
  for (std::size_t m : level.Members) carved[m] = true;
  if (level.Members.empty()) return carved;  // nothing carved: no group

  // The carved brushes' own polygons as numbers, in file order: this registers their textures.
  // Brush k's polygon p is formulas[byPolygon[first[k] + p]] (-1: not shown).
  std::vector<PolygonGeometry> formulas;
  std::vector<int> byPolygon;
  std::vector<std::size_t> first;
  std::size_t polygons = 0;
  for (std::size_t m : level.Members) polygons += brushes[m].Polygons.size();
  formulas.reserve(polygons);
  byPolygon.assign(polygons, -1);
  first.reserve(level.Members.size());
  std::vector<PreviewLine> outline;
  std::size_t base = 0;
  for (std::size_t m : level.Members) {
    const BrushActor& brush = brushes[m];
    run.EnterActor(brush.Start, brush.Header.Name);
    const std::size_t from = formulas.size();
    outline.clear();
    AppendBrushFormulas(run, brush, formulas, outline);
    if (!outline.empty()) run.Progress.PreviewLines(outline);
    first.push_back(base);
    for (std::size_t g = from; g < formulas.size(); ++g) byPolygon[base + formulas[g].Index] = static_cast<int>(g);
    base += brush.Polygons.size();
  }
  std::vector<PreviewLine>().swap(outline);

  SceneWriter& w = run.Writer;
  AppendToOutput(w, std::string("DEF ") + kCarvedWorldName + " Group {" + kNl + "  children [" + kNl, true);
  BrushTransform group;
  group.Name = kCarvedWorldName;
  group.Transform = XmlCreateElement(w, "Group");
  XmlSetAttribute(group.Transform, "DEF", kCarvedWorldName);
  XmlAppendChild(parent, group.Transform);
  group.ShapeParent = group.Transform;
  BrushActor named;
  named.Header.Name = kCarvedWorldName;

  // Every fragment keeps its polygon's texture, flags and formula, at its own corners; each is
  // written as its texture coordinates are worked out.
  std::vector<Matrix4> toLocal;
  for (const Matrix4& m : level.ToWorld) toLocal.push_back(MatInverseAffine(m));
  BrushShapes shapes(run, named, group);
  std::vector<Vec3> texPoints;
  std::size_t number = 0;
  for (CsgFragment& fragment : level.Fragments) {
    const int g = byPolygon[first[fragment.Brush] + static_cast<std::size_t>(fragment.Payload)];
    if (g < 0) continue;
    const PolygonGeometry& parentPolygon = formulas[static_cast<std::size_t>(g)];
    PolygonTexCoordsAt(run, parentPolygon, toLocal[fragment.Brush], fragment.Corners, texPoints);
    shapes.Add(parentPolygon, number++, fragment.Corners, texPoints);
    std::vector<Vec3>().swap(fragment.Corners);  // done with: the meshes take their place
  }
  // What the pieces were made from goes before the meshes' shapes are written.
  level.Fragments = {};
  formulas = {};
  byPolygon = {};
  first = {};
  shapes.Finish({});
  AppendToOutput(w, "  ]" + kNl + "}" + kNl, true);
  return carved;
}

}  // namespace marovin
