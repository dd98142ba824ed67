/*
 * Translates the user's options, kept as text, check-box numbers and button flags, into the typed
 * values the passes read. DeriveRunSettings works only from its argument, so later changes to the
 * options do not reach settings already derived. It overwrites every default of RunSettings; a new
 * field keeps its default until it gets a line here.
 */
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
  // The list items are lower case, but VRML's NavigationInfo expects names such as WALK and FLY.
  s.NavigationType = ToUpper(o.ListMovement);
  // OptionMeshes wins if both buttons are set, and with neither set the layout is None.
  s.Layout = o.OptionMeshes ? ShapeLayout::PerTexture : o.OptionIFSs ? ShapeLayout::PerPolygon : ShapeLayout::None;
  s.Encoding = o.OptionFlux ? TextEncoding::X3DClassic : TextEncoding::Vrml97;
  // OptionVRML is a separate field from OptionVRML97: this one decides the axes, that one the
  // conventions below.
  s.SceneAxes = o.OptionVRML;
  s.Conventions = o.OptionVRML97   ? BrowserConventions::Vrml97
                  : o.OptionFlux    ? BrowserConventions::Flux
                  : o.OptionContact ? BrowserConventions::Contact
                                    : BrowserConventions::None;
  // Only the ElevationGrid button is read; OptionTerrainIFS needs no test, since anything else
  // means a face set.
  s.Terrains = o.OptionTerrainEG ? TerrainForm::ElevationGrid : TerrainForm::FaceSet;
  s.DefaultViewAsScript = o.OptionDefViewAsScript;
  s.LightIntensityFromBrightness = o.OptionIntensityHack;
  s.LightIntensityText = o.TextLightIntensity;
  // A grayed box (2) reads as off, which is how the 2 set by OnCheckOutputFlyThruChanged switches
  // the fly-through viewpoints off.
  s.EncloseInTransform = On(o.CheckEnclose);
  s.Sounds = On(o.CheckDoSounds);
  s.SkyZoneScene = On(o.CheckSkyZone);
  s.WriteCreaseAngle = On(o.CheckCreaseAngle);
  s.CounterClockwise = On(o.CheckCCW);
  s.StaticMeshes = On(o.CheckDoMeshes);
  s.Lights = On(o.CheckDoLights);
  s.PlayerStarts = On(o.CheckOutputPlayerStarts);
  s.Movers = On(o.CheckMovers);
  s.Headlight = On(o.CheckHeadlight);
  s.DelayedFlyThrough = On(o.CheckFlyThruDelay);
  s.Geometry = On(o.CheckDoGeometry);
  s.BuilderBrushOnly = On(o.CheckBuildBrush);
  s.BuildCsg = On(o.CheckBuildCSG);
  s.XmlCopy = On(o.CheckXMLtoo);
  s.TranslucentSolid = On(o.CheckTranslucentSolid);
  s.ShowTriggers = On(o.CheckShowTriggers);
  s.ShowFlyThroughPath = On(o.CheckShowFlyThru);
  s.StaticLights = On(o.CheckOutputStaticLights);
  s.FlyThroughViewpoints = On(o.CheckOutputFlyThruViewpoints);
  s.FlyThrough = On(o.CheckOutputFlyThru);
  s.MirroredMeshDash = On(o.CheckMeshAppendCCW);
  s.PreloadScript = On(o.CheckMakePreloadScript);
  s.DefaultViewpoint = On(o.CheckMakeDefaultViewpoint);
  s.LightTransforms = On(o.CheckLightTransform);
  s.IgnoreBlackLights = On(o.CheckIgnoreBlackLight);
  s.IgnoreUntextured = On(o.CheckIgnore);
  s.GroupCamera = On(o.CheckGroupCamera);
  s.Fog = On(o.CheckFog);
  s.Terrain = On(o.CheckDoTerrain);
  s.SplitBuilderBrush = On(o.CheckBreakUpBB);
  s.AppendDash = On(o.CheckAppendDash);
  return s;
}

}  // namespace marovin
