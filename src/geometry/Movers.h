#pragma once
// Movers: brushes that travel between keyframes or spin. They are converted like brushes and
// get a PositionInterpolator and/or OrientationInterpolator driven by a TimeSensor, a
// ProximitySensor of their own that starts the timer, and the routes from the trigger that
// fires them. The interpolator writer also animates the fly-through's cameras.
#include <string>
#include <string_view>

#include "actors/StaticMeshes.h"
#include "actors/Triggers.h"
#include "core/XMLutils.h"
#include "geometry/BrushRecords.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// The two kinds of keys of a MoverKeys record.
inline constexpr int kPositionKeys = 0;
inline constexpr int kRotationKeys = 1;

// The number of interpolator keys of a kind: the key count, doubled for a return trip that is
// not a loop, plus one for a loop or a delay. More than 32767 is a failure of the conversion.
int KeyCount(const MoverKeys& keys, int kind);

// The cycle length in seconds: the given times of the kind summed (in long double, where a double
// sum of the default mover's fractions ends at 0.9999999999999999), or (keyCount + 1) * MoveTime.
long double KeyTimeTotal(const MoverKeys& keys, int keyCount, int kind);

// The key list of an interpolator ("0 0.166667 0.833333 1 " for a default mover); empty when
// the kind has no keys. Running sums are kept in long double.
std::string KeyFractions(const MoverKeys& keys, int keyCount, int kind);

// Writes name + "POSINT" and name + "ROTINT" (when the record has those keys) and the timer
// name + "TIMER": returns their text, appends their elements to CurrentParent and adds their
// routes (to name.set_translation / name.set_rotation) to routeText.
std::string WriteMoverAnimation(ConversionRun& run, const std::string& name, const MoverKeys& keys,
                                std::string& routeText);

// The key record of a rotating mover: three rotation keys a third of a turn apart, in the
// direction of the rate's Yaw, looping.
MoverKeys RotatingMoverKeys(const Rotator& rotationRate);

// The mover's own keys, or the rotating record for PHYS_Rotating or a non-zero yaw rate.
MoverKeys MoverAnimationKeys(const BrushActor& mover);

// The rotator of the mover's Transform before RotatorToRotationText.
Rotator MoverSceneRotator(const BrushActor& mover);

// The mover's own sensor ("Trigger" + Name): a box around its brush, widened by the run's
// mover trigger margin.
TriggerRecord MoverSensorRecord(const ConversionRun& run, const BrushActor& mover);

// The first ActorIndex entry whose Tag equals attachTag (letter case ignored), or -1.
int FindAttachedActor(const ConversionRun& run, std::string_view attachTag);

// The mesh attached to the mover: true (and mesh filled) when AttachTag names an actor whose
// Class is an available mesh.
bool FindAttachedMesh(const ConversionRun& run, const StaticMeshState& meshes, const BrushActor& mover,
                      StaticMeshRecord& mesh);

// Converts one mover: its Transform and shapes as for a brush, then its animation, sensor,
// trigger routes and attached mesh, then the closing lines with its interpolator routes.
void ConvertMover(ConversionRun& run, StaticMeshState& meshes, const BrushActor& mover, XmlElement parent);

// "Processing Movers": the four mover passes (Mover, LoopMover, RotatingMover, AttachMover).
void PassMovers(ConversionRun& run, StaticMeshState& meshes);
// The same with the run's own mesh table.
void PassMovers(ConversionRun& run);
// True when the level holds a block the movers pass converts.
bool HasMoverBlocks(const T3DDocument& doc);

}  // namespace marovin
