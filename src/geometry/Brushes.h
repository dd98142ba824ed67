#pragma once
// Level geometry: the brush pass and the conversion of one brush-like actor into a Transform
// holding its face sets. Movers use the same pieces with their own placement and animation.
#include <cstdint>
#include <string>
#include <vector>

#include "core/XMLutils.h"
#include "geometry/BrushRecords.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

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
// Converts every polygon (one shape each with OptionIFSs) and, with OptionMeshes, writes one
// shape per texture. The record's vertices are not changed.
void ConvertBrushPolygons(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform);
// The closing lines: the brush's Sound node (when it has an AmbientSound), the Anchor's lines,
// "  ]", the deferred text (a mover's routes) and "}".
void CloseBrushTransform(ConversionRun& run, const BrushActor& brush, const BrushTransform& transform,
                         const std::string& deferred);

}  // namespace marovin
