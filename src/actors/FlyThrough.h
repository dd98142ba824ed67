#pragma once
// Pass 10: camera paths from interpolation points (scene managers on UnrealEd 3 levels, special
// events on UnrealEd 2 levels), animated by the movers' interpolator writer.
#include <string>
#include <string_view>
#include <vector>

#include "core/RecordTable.h"
#include "core/Unreal.h"
#include "core/XMLutils.h"
#include "geometry/BrushRecords.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

struct InterpolationPointRecord {
  ActorHeader Header;
  Vec3 Location;
  Rotator Rotation;
  bool bEndOfPath = false;
  bool bSkipNextPath = false;
  double FovModifier = 1;
  double GameSpeedModifier = 1;
  int16_t Position = 0;
  double RateModifier = 1;
  Vec3 ScreenFlashFog;
  double ScreenFlashScale = 1;
};

struct CameraActionRecord {
  bool IsMoveCamera = false;
  std::string Name;
  std::string PathStyle = "PATHSTYLE_Linear";
  std::string IntPoint;
  double Duration = 0;
  Vec3 StartControlPoint;
  Vec3 EndControlPoint;
  double PathLength = 0;
  std::string Comment;
  bool bSmoothCorner = true;
  bool bConstantPathVelocity = false;
  double PathVelocity = 0;
};

struct SceneManagerRecord {
  ActorHeader Header;
  Vec3 Location;
  std::string Affect = "AFFECT_ViewportActor";
  bool bLooping = false;
  bool bCinematicView = false;
  std::string PlayerScriptTag, NextSceneTag, EventStart, EventEnd;
  bool bHideHUD = true;
  bool bLightChanged = false;
  std::string AmbientSound;
  bool bFullVolume = false;
  double SoundVolume = 128;
  double SoundPitch = 64;
  std::string SoundOcclusion = "OCCLUSION_Default";
  double SoundRadius = 64;
  double TransientSoundVolume = 0.3;
  double TransientSoundRadius = 300;
  std::vector<std::string> ActionSlots;
  std::vector<CameraActionRecord> Actions;
};

struct SpecialEventRecord {
  ActorHeader Header;
  Vec3 Location;
  std::string Sound;
  std::string Message;
  bool bPlayerViewRot = false;
  bool bDynamicLight = false;
  int16_t Damage = 0;
  std::string DamageType;
  std::string DamageString;
};

inline const std::string& InterpolationPointName(const InterpolationPointRecord& r) { return r.Header.Name; }

// Per-run state of the fly-through.
struct FlyThroughState {
  RecordTable<InterpolationPointRecord> Points{InterpolationPointName};
  bool BooleanFilterProtoWritten = false;
};

bool ReadInterpolationPoint(const T3DDocument& doc, Pos& pos, std::string_view pattern, InterpolationPointRecord& r);
bool ReadSceneManager(const T3DDocument& doc, Pos& pos, std::string_view pattern, SceneManagerRecord& r);
bool ReadSpecialEvent(const T3DDocument& doc, Pos& pos, std::string_view pattern, SpecialEventRecord& r);
bool ReadCameraAction(const T3DDocument& doc, Pos& pos, Pos blockEnd, std::string_view pattern,
                      CameraActionRecord& r);

// The name in an object reference Class'Package.Object': after the last ".", less the final quote.
std::string ReferenceName(std::string_view reference);
int FindPointByTagAndPosition(const FlyThroughState& st, std::string_view tag, int number);
int FindPointByReference(const FlyThroughState& st, std::string_view reference);
int FindActionForSlot(const SceneManagerRecord& manager, size_t n);

// The holder Transform with its viewpoint, placed at the level's first interpolation point.
void WriteCameraHolder(ConversionRun& run, const std::string& name, std::string& text);
// A BooleanFilter node (with its prototype once per conversion in VRML97 and Contact).
std::string WriteBooleanFilter(ConversionRun& run, const std::string& name, XmlElement parent);

// The key path of one scene manager's camera actions (Bezier segments subdivided), and of the
// interpolation points of one special event's Tag in Position order.
MoverKeys SceneManagerPath(ConversionRun& run, const SceneManagerRecord& manager);
MoverKeys SpecialEventPath(ConversionRun& run, const std::string& tag);

void PassFlyThrough(ConversionRun& run);

}  // namespace marovin
