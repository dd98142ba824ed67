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
// Which browsers' conventions the scenes follow (one option button of the group).
enum class BrowserConventions { None, Vrml97, Flux, Contact };
// The node a terrain becomes.
enum class TerrainForm { ElevationGrid, FaceSet };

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
  BrowserConventions Conventions = BrowserConventions::None;
  TerrainForm Terrains = TerrainForm::ElevationGrid;
  bool DefaultViewAsScript = false;     // the default view binds through a Script (else a sensor)
  bool LightIntensityFromBrightness = true;  // intensity = brightness / 255, colours at full strength
  std::string LightIntensityText = "1";      // written as typed when the above is off
  bool SceneAxes = true;              // points are turned from Unreal's Z-up axes to the scene's Y-up
  // Check boxes (on only when checked, never when grayed).
  bool EncloseInTransform = false;  // the whole scene inside one Transform
  bool Sounds = false;
  bool SkyZoneScene = false;
  bool WriteCreaseAngle = false;
  bool CounterClockwise = false;  // faces keep their orientation (unchecked: all reversed)
  bool StaticMeshes = false;
  bool Lights = false;
  bool PlayerStarts = false;
  bool Movers = false;
  bool Headlight = false;
  bool DelayedFlyThrough = false;
  bool Geometry = false;
  bool BuilderBrushOnly = false;  // only the builder brush is converted
  bool BuildCsg = false;          // the world built by CSG of its brushes
  bool XmlCopy = false;
  bool TranslucentSolid = false;
  bool ShowTriggers = false;
  bool ShowFlyThroughPath = false;
  bool StaticLights = false;
  bool FlyThroughViewpoints = false;
  bool FlyThrough = false;
  bool MirroredMeshDash = false;  // mirrored meshes' files carry a "-"
  bool PreloadScript = false;
  bool DefaultViewpoint = false;
  bool LightTransforms = false;
  bool IgnoreBlackLights = false;
  bool IgnoreUntextured = false;  // polygons without a texture (or DefaultTexture) are skipped
  bool GroupCamera = false;  // fixed: always off
  bool Fog = false;
  bool Terrain = false;
  bool SplitBuilderBrush = false;  // the builder brush as separate meshes
  bool AppendDash = false;
};

RunSettings DeriveRunSettings(const ConversionOptions& o);

// Degrees to radians with the pi the rotation texts use.
double DegreesToRadians(double degrees);

}  // namespace marovin
