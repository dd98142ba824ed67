#pragma once
// Level-wide ambience: the LevelInfo, ZoneInfo and SkyZoneInfo actors, WorldInfo and Fog.
#include <string>
#include <vector>

#include "core/Unreal.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;
struct SceneWriter;

// Zone properties of a LevelInfo, ZoneInfo or SkyZoneInfo block.
struct ZoneProps {
  double TexUPanSpeed = 0;
  double TexVPanSpeed = 0;
  double AmbientBrightness = 0;
  double AmbientHue = 0;
  double AmbientSaturation = 0;  // stored as 255 minus the level's value
  bool bDistanceFog = false;
  Colour DistanceFogColor;
  double DistanceFogStart = 0;  // kept, never written
  double DistanceFogEnd = 0;
};

// The level's ambient colour triple, as handed to LightColorText.
struct SceneAmbient {
  double Brightness = 0;
  double Hue = 0;
  double Saturation = 0;
};

// Per-run state: level and zone facts: fog, ambient light, pan speeds, sky zone.
struct LevelRecord {
  ActorHeader Header;  // only Name is filled
  std::string Title;
  std::string Author;
  ZoneProps Zone;
};

struct SkyZoneRecord {
  ActorHeader Header;
  Vec3 Location;
  bool bStatic = false;
  std::string Physics;
  double DrawScale = 0;
  bool bFixedRotationDir = false;
  Rotator RotationRate;
  Rotator DesiredRotation;
  ZoneProps Zone;
};

// The ambient triple of the level (brightness, hue, saturation as stored in Zone).
SceneAmbient GetSceneAmbient(const LevelRecord& level);
void SetSceneAmbient(LevelRecord& level, const SceneAmbient& ambient);

void ReadZoneProps(const T3DDocument& doc, Pos s, Pos e, ZoneProps& zone);
bool ParseLevelInfo(const T3DDocument& doc, Pos& pos, std::string_view search, LevelRecord& level);
bool ParseZoneInfo(const T3DDocument& doc, Pos& pos, std::string_view search, ZoneProps& zone);
bool ParseSkyZoneInfo(const T3DDocument& doc, Pos& pos, std::string_view search, SkyZoneRecord& sky);

// Fog text; the XML element goes to the writer's CurrentParent. mapScale is the run's MapScale.
std::string WriteFog(SceneWriter& writer, const LevelRecord& level, double mapScale);
// WorldInfo text (empty without title and author); the XML element goes to CurrentParent.
std::string WriteWorldInfo(SceneWriter& writer, const LevelRecord& level);

// "Scanning ambience": fills run.Level and writes WorldInfo and Fog.
void PassScanAmbience(ConversionRun& run);

}  // namespace marovin
