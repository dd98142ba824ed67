#pragma once
// Player starts as viewpoints, the default viewpoint made from the first of them, and the node
// that binds the default viewpoint as soon as the scene runs.
#include <string>
#include <string_view>
#include <vector>

#include "core/Unreal.h"
#include "core/XMLutils.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

struct PlayerStartRecord {
  ActorHeader Header;
  Vec3 Location;
  Rotator Rotation;
};

// Per-run state.
struct ViewpointState {
  // Names the viewpoint "V_" + name that the default-view node binds; empty until the fly-through
  // (its first camera path) or the first player start ("DefaultViewpoint") sets it.
  std::string DefaultViewpointName;
};

inline constexpr const char* kDefaultViewSensorName = "PROXSENSORDEFAULTVIEW";
inline constexpr const char* kDefaultViewScriptName = "SCRIPTDEFAULTVIEW";

// Reads the next actor matching pattern (case-sensitive) from pos; pos moves past its block.
bool ReadPlayerStart(const T3DDocument& doc, Pos& pos, std::string_view pattern, PlayerStartRecord& record);
// The same with the caller's block, kept from one search to the next (its class entry starts the
// next search).
bool ReadPlayerStart(const T3DDocument& doc, Pos& pos, std::string_view pattern, PlayerStartRecord& record,
                     ActorBlock& block);

// The Viewpoint "V_" + Name: returns its text, appends its element to parent. Negates
// record.Location.y in place.
std::string WriteViewpoint(ConversionRun& run, PlayerStartRecord& record, XmlElement parent);

// The two forms of the default-view node: text returned, element appended to parent.
std::string WriteDefaultViewSensor(ConversionRun& run, XmlElement parent);
std::string WriteDefaultViewScript(ConversionRun& run, XmlElement parent);
// The form the options select, appended to the scene with its one deferred binding route.
void WriteDefaultViewNode(ConversionRun& run);

// Pass 11, "Writing Starts": V_DefaultViewpoint, one viewpoint per player start, and the
// default-view node when asked for.
void PassPlayerStarts(ConversionRun& run);

}  // namespace marovin
