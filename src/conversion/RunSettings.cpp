#include "conversion/RunSettings.h"

#include "core/TextRoutines.h"
#include "core/Vector.h"

namespace marovin {

double DegreesToRadians(double degrees) { return degrees * kPi / 180; }

RunSettings DeriveRunSettings(const ConversionOptions& o) {
  RunSettings s;
  s.MapScale = LeadingNumber(o.TextScale);
  s.LightRadiusScale = LeadingNumber(o.TextLightRadiusScale);
  s.TexPanScale = LeadingNumber(o.TextTexPanScale);
  s.MeshScale = LeadingNumber(o.TextMeshScale);
  s.MoverTriggerMargin = LeadingNumber(o.TextMoverTriggerMargin);
  s.SoundRadiusScale = LeadingNumber(o.TextSoundRadiusScale);
  s.TerrainScale = LeadingNumber(o.TextTerrainScale);
  s.TeleporterHeightOffset = LeadingNumber(o.TextTeleHtOff);
  s.FlyThroughDelay = LeadingNumber(o.TextFlyThruDelay);
  s.BezierSubdivisions = LeadingNumber(o.TextBezierSubD);
  s.CreaseAngleRadians = DegreesToRadians(LeadingNumber(o.TextCreaseAngle));
  s.NavigationType = ToUpper(o.ListMovement);
  s.Layout = o.OptionMeshes ? ShapeLayout::PerTexture : o.OptionIFSs ? ShapeLayout::PerPolygon : ShapeLayout::None;
  s.Encoding = o.OptionFlux ? TextEncoding::X3DClassic : TextEncoding::Vrml97;
  s.SceneAxes = o.OptionVRML;
  return s;
}

}  // namespace marovin
