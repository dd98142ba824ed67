#pragma once
// The level's brushes carved by CSG (CheckBuildCSG): which brushes take part, the carving in
// scene coordinates, and the carved world written as one group of face sets.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/XMLutils.h"
#include "geometry/BrushRecords.h"
#include "geometry/Csg.h"

namespace marovin {

struct ConversionRun;

// The DEF name of the carved world's group; no level name can hold the "-".
inline constexpr const char* kCarvedWorldName = "CSG-World";

// CheckBuildCSG with geometry on, in a level with actors, unless only the builder brush is wanted.
bool CarvingOn(const ConversionRun& run);
// A brush with more polygons than this is written as it is, not carved (its tree would be too deep).
inline constexpr std::size_t kMaxCarvedPolygons = 4096;

// Adds or subtracts, is no mover, is neither non-solid (0x8) nor semi-solid (0x20) and has polygons
// (at most kMaxCarvedPolygons).
bool BrushTakesPartInCsg(const BrushActor& brush);
// Distances of the carving in scene units: a tenth of a level unit for planes and welding.
CsgTolerances LevelCsgTolerances(const ConversionRun& run);
// The brush's polygons in scene coordinates through toWorld, in record order; the payload is the
// polygon's index in the record. Polygons that are not shown bound the volume but are not written.
CsgBrush CsgBrushOf(const ConversionRun& run, const BrushActor& brush, const Matrix4& toWorld);

struct CarvedLevel {
  std::vector<std::size_t> Members;   // record indices of the carved brushes, in file order
  std::vector<Matrix4> ToWorld;       // per member
  std::unique_ptr<CsgWorld> World;    // brushes in Members order
  std::vector<CsgFragment> Fragments; // Brush indexes Members
};

// Carves the brushes that take part and enclose a volume (a brush that does not is left out and
// written as its own Transform). perBrush is called as each brush is cut (a run's cancel check).
CarvedLevel CarveLevel(const ConversionRun& run, const std::vector<BrushActor>& brushes,
                       const std::function<void()>& perBrush = {});

// Carves and writes the world as one group under parent; returns, per record, whether it was carved.
std::vector<bool> WriteCarvedWorld(ConversionRun& run, const std::vector<BrushActor>& brushes, XmlElement parent);

}  // namespace marovin
