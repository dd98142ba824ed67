#pragma once
// The option values a conversion reads, derived once from the option table's fields: numbers parsed,
// check boxes as booleans, option-button groups as enumerations.
#include <string>

#include "core/ConversionOptions.h"

namespace marovin {

// Which shapes a brush's polygons go into.
enum class ShapeLayout { None, PerTexture, PerPolygon };
// The text scene's encoding.
enum class TextEncoding { Vrml97, X3DClassic };

struct RunSettings {
  double MapScale = 0.019;            // Unreal units to scene units
  double LightRadiusScale = 1;        // multiplies (LightRadius + 1)
  double TexPanScale = 4;
  double MeshScale = 1;
  double MoverTriggerMargin = 48;
  double SoundRadiusScale = 1;
  double TerrainScale = 1;
  double TeleporterHeightOffset = 32;
  double FlyThroughDelay = 0;
  double BezierSubdivisions = 0;
  double CreaseAngleRadians = 0;      // the crease-angle text in degrees, as radians
  std::string NavigationType = "WALK";
  ShapeLayout Layout = ShapeLayout::None;
  TextEncoding Encoding = TextEncoding::Vrml97;
  bool SceneAxes = true;              // points are turned from Unreal's Z-up axes to the scene's Y-up
};

RunSettings DeriveRunSettings(const ConversionOptions& o);

// Degrees to radians with the pi the rotation texts use.
double DegreesToRadians(double degrees);

}  // namespace marovin
