#pragma once
// Light actors as scene lights: colour, range, cone, flicker scripts, light sounds and sprite
// billboards; UTFlare sprites; trigger lights.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/TextRoutines.h"
#include "core/Unreal.h"
#include "core/XMLutils.h"
#include "environment/SoundNode.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// Display properties shared by lights and sprites.
struct DisplayProps {
  std::string Texture;
  std::string Style;
  double DrawScale = 0;
  double AmbientGlow = 0;  // read, not used
  double ScaleGlow = 0;    // read, not used
};

enum LightKind : int16_t { kPointLight = 1, kSpotLight = 2, kSunLight = 3 };

// One parsed light actor. A fresh record is all zero; ParseLight resets only the fields that
// have a default, the others keep the previous actor's value.
struct LightRecord {
  ActorHeader Header;
  int16_t Kind = 0;
  std::string LightType;
  std::string LightEffect;
  bool bDynamicLight = false;
  bool IsAmbient = false;
  Vec3 Location;
  Rotator Rotation;
  double LightBrightness = 0;
  double LightHue = 0;
  double LightSaturation = 0;
  double LightRadius = 0;
  double LightPeriod = 0;
  double LightPhase = 0;
  double LightCone = 0;
  double VolumeBrightness = 0, VolumeRadius = 0, VolumeFog = 0;
  bool bActorShadows = false, bCorona = false, bLensFlare = false;
  SoundProps Sound;
  bool HasOnState = false;
  bool bDelayFullOn = false;
  bool bInitiallyOn = false;
  double ChangeTime = 0;
  double RemainOnTime = 0;
  DisplayProps Display;
};

// One parsed UTFlare.
struct SpriteRecord {
  ActorHeader Header;
  Vec3 Location;
  DisplayProps Display;
};

// Per-run state: light scripts and the sound clips defined so far.
struct LightState {
  // Script nodes of flickering lights, written after the last TorchFlame.
  std::string ScriptText;
  // AudioClip DEF names written so far, lower-cased, with the identifier each was defined as: a
  // name is defined once whatever its letter case, and a later use names the clip as defined
  // (lights and ambient sounds share them).
  std::unordered_map<std::string, std::string> ClipNames;
  // Sound files looked for in vain, by their link (all are placed beside the run's output): a
  // level names the same few sounds many times.
  std::unordered_set<std::string> SoundsNotFound;
};

// With ignoreBlack, a black light (brightness 0) is read no further than its header and
// brightness: WriteLight skips it.
bool ParseLight(const T3DDocument& doc, Pos& pos, std::string_view search, LightRecord& light,
                bool ignoreBlack = false);
bool ParseTriggerLight(const T3DDocument& doc, Pos& pos, std::string_view search, LightRecord& light);
void ParseDisplayProps(const T3DDocument& doc, Pos s, Pos e, DisplayProps& display);
bool ParseSprite(const T3DDocument& doc, Pos& pos, std::string_view search, SpriteRecord& sprite);

// DEF name of a light's Transform.
std::string LightDefName(const LightRecord& light);

// The light's text ("" when skipped); its XML goes under the writer's CurrentParent. Negates
// light.Location's Y. A flickering light's Script text is appended to scriptText.
std::string WriteLight(ConversionRun& run, LightRecord& light, std::string& scriptText);
// WriteLight followed by its own Script, switched by the sensor's isActive.
std::string WriteTriggerLight(ConversionRun& run, LightRecord& light, const std::string& sensorName);
std::string WriteSprite(ConversionRun& run, SpriteRecord& sprite);
// A camera-facing textured box under parent; "" when the display has no texture. The colour
// triple stands in for the scene ambient while the appearance is written.
std::string WriteSpriteBillboard(ConversionRun& run, const DisplayProps& display, double brightness, double hue,
                                 double saturation, XmlElement parent);

// "Writing Lights": the ambient light, every light class, the light scripts and UTFlare sprites.
void PassLights(ConversionRun& run);
// The lights switched by triggers (after the teleporters).
void PassTriggerLights(ConversionRun& run);

}  // namespace marovin
