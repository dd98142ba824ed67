#pragma once
// Triggers: the table gathered before any reacting actor is converted, the routing contract of
// the actors that react to a trigger, and the ProximitySensor written for each trigger in use.
//
// Routing contract (movers, triggered lights, triggered sounds):
//   1. A reacting actor with a non-empty Tag calls FindTriggerByEvent(run.Triggers, Tag). The
//      result i is the first trigger, in table order, whose Event equals the Tag (letter case
//      ignored); -1 means no trigger fires it. Triggers are gathered in pass 4, so the table is
//      complete before any consumer runs.
//   2. The trigger's sensor is a ProximitySensor whose DEF name is the trigger's Name
//      (TriggerSensorName). It is written only by PassTriggerSensors, the very last pass, so a
//      consumer routes to a node that does not exist yet: use RouteFromTrigger (deferred AddRoute),
//      never a ROUTE line of its own text.
//   3. Every trigger a consumer routes from must be marked with MarkTriggerTarget (RouteFromTrigger
//      marks it); an unmarked trigger gets no sensor and its routes would dangle. Marks are never
//      cleared.
//   Per consumer: a mover marks trigger i only and routes "enterTime" to its timer's "startTime"; a
//   triggered light marks every trigger from i on with its Tag (FindNextTriggerByEvent) and routes
//   only trigger i's "isActive" to its "set_on"; a triggered sound marks every such trigger and
//   routes "enterTime" / "exitTime" of each to its "startTime" / "stopTime".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/RecordTable.h"
#include "core/Unreal.h"
#include "core/XMLutils.h"
#include "environment/SoundNode.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// The output fields of a trigger's sensor that consumers may route.
inline constexpr const char* kTriggerIsActive = "isActive";
inline constexpr const char* kTriggerEnterTime = "enterTime";
inline constexpr const char* kTriggerExitTime = "exitTime";

struct TriggerRecord {
  ActorHeader Header;
  std::string Message;
  bool bTriggerOnceOnly = false;
  double RepeatTriggerTime = 0;
  double ReTriggerDelay = 0;
  Vec3 Location;
  std::string InitialState;
  bool bInitiallyActive = true;
  double CollisionRadius = 40;
  double CollisionHeight = 40;
  int16_t GotoKeyframe = 0;  // ElevatorTrigger only
  SoundProps Sound;          // read and carried; a trigger makes no sound
  bool HasTarget = false;    // something routes from this trigger's sensor
  // The sensor is already in the scene (a mover's own sensor, entered so that what the mover's
  // Event fires can route from it): the sensor pass must not define it a second time.
  bool SensorWritten = false;
};

// Read during gathering and dropped: nothing in the scene forwards their events.
struct StochasticTriggerRecord {
  ActorHeader Header;
  double TriggerProbability = 0;
  double MinReCheckTime = 0;
  double MaxReCheckTime = 0;
  std::array<std::string, 6> Events;
  int EventCount = 0;  // non-empty Events
};

struct DispatcherRecord {
  ActorHeader Header;
  std::array<std::string, 8> OutEvents;
  std::array<double, 8> OutDelays{};
  int EventCount = 0;  // non-empty OutEvents
};

inline const std::string& TriggerTableName(const TriggerRecord& r) { return r.Header.Name; }

// Per-run state: the trigger table, all Trigger actors first, then all ElevatorTrigger actors.
struct TriggerState {
  RecordTable<TriggerRecord> Table{TriggerTableName};
  // Record indexes by lower-cased Event, ascending, for the records appended through AppendTrigger.
  std::unordered_map<std::string, std::vector<int>> ByEvent;
  size_t Indexed = 0;  // rows the index covers; any other count means a linear search
};

// Reads the next actor matching pattern (case-sensitive) from pos; pos moves past its block.
bool ReadTrigger(const T3DDocument& doc, Pos& pos, std::string_view pattern, TriggerRecord& record);
// The same with the caller's block, kept from one search to the next (its class entry starts the
// next search).
bool ReadTrigger(const T3DDocument& doc, Pos& pos, std::string_view pattern, TriggerRecord& record,
                 ActorBlock& block);
bool ReadStochasticTrigger(const T3DDocument& doc, Pos& pos, StochasticTriggerRecord& record);
bool ReadDispatcher(const T3DDocument& doc, Pos& pos, DispatcherRecord& record);

int AppendTrigger(TriggerState& triggers, const TriggerRecord& record);

// First trigger whose Event equals event, letter case ignored; -1 when none or event is empty.
int FindTriggerByEvent(const TriggerState& triggers, std::string_view event);
// The same, searching the triggers after index after.
int FindNextTriggerByEvent(const TriggerState& triggers, std::string_view event, int after);

// The DEF name of trigger index's sensor.
const std::string& TriggerSensorName(const TriggerState& triggers, int index);
// Makes the sensor pass write trigger index's sensor.
void MarkTriggerTarget(TriggerState& triggers, int index);
// Marks trigger index and adds the deferred route from its sensor's field to toNode.toField.
void RouteFromTrigger(ConversionRun& run, int index, const std::string& sensorField, const std::string& toNode,
                      const std::string& toField);

// The sensor's text (each line ending in CR LF); its elements go into parent. With
// CheckShowTriggers the sensor sits in a non-colliding Transform with a translucent box.
std::string WriteTriggerSensor(ConversionRun& run, const TriggerRecord& record, XmlElement parent);

// Pass 4, "getting triggers": fills the trigger table; writes nothing.
void PassGatherTriggers(ConversionRun& run);
// Pass 17: one sensor for every marked trigger, into CurrentParent and the scene text.
void PassTriggerSensors(ConversionRun& run);

}  // namespace marovin
