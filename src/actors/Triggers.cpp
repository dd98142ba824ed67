/*
 * Collects the level's triggers, answers which trigger fires a given event, and writes a proximity
 * sensor for those that something routes from. PassGatherTriggers fills run.Triggers through
 * AppendTrigger, which also keeps an index by event for the two find functions. RouteFromTrigger
 * marks the trigger it routes from, and PassTriggerSensors later writes the marked ones, so it has
 * to run after the marking is done. WriteTriggerSensor needs only a record, not a table row, and
 * so also serves sensors that are not triggers.
 */
#include "actors/Triggers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "conversion/ConversionRun.h"
#include "core/Numbers.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

// A flag as a level writes it: True (any letter case) or a number, non-zero meaning set.
bool ReadFlagNumber(const BlockKeys& keys, std::string_view key) {
  // An absent key counts as not set. The word is tested first, so TRUE returns at once and the
  // other values, such as 1, go on to ParseNumber.
  std::string v;
  if (!keys.Read(key, v)) return false;
  if (EqualsNoCase(v, "True")) return true;
  return ParseNumber(v) != 0;
}

// The default is stored before the search, so it is what comes back when ReadKey stores nothing.
double ReadNumber(const T3DDocument& doc, std::string_view key, Pos s, Pos e, double dflt) {
  double v = dflt;
  ReadKey(doc, key, s, e, v);
  return v;
}

}  // namespace

bool ReadTrigger(const T3DDocument& doc, Pos& pos, std::string_view pattern, TriggerRecord& record) {
  ActorBlock block;
  return ReadTrigger(doc, pos, pattern, record, block);
}

// When no further actor matches, record keeps its old contents. Otherwise it is reset first, so a
// caller can reuse one record without HasTarget or other values of the last actor staying in it.
// The header is moved out of block, so callers must take it from record.
bool ReadTrigger(const T3DDocument& doc, Pos& pos, std::string_view pattern, TriggerRecord& record,
                 ActorBlock& block) {
  if (!FindNextActorBlock(doc, pos, pattern, block)) return false;
  const Pos s = block.Start, e = block.End;
  record = TriggerRecord();
  record.Header = std::move(block.Header);
  // The block's keys found at once rather than each by a search of its own.
  const BlockKeys keys(doc, s, e,
                       {"Message=", "bTriggerOnceOnly=", "RepeatTriggerTime=", "ReTriggerDelay=", " Location=",
                        "InitialState=", "bInitiallyActive=", "CollisionRadius=", "CollisionHeight="});
  keys.Read("Message=", record.Message);
  record.bTriggerOnceOnly = ReadFlagNumber(keys, "bTriggerOnceOnly=");
  keys.Read("RepeatTriggerTime=", record.RepeatTriggerTime);
  keys.Read("ReTriggerDelay=", record.ReTriggerDelay);
  record.Location = keys.Vector(" Location=", 0);
  keys.Read("InitialState=", record.InitialState);
  keys.Read("bInitiallyActive=", record.bInitiallyActive);
  keys.Read("CollisionRadius=", record.CollisionRadius);
  keys.Read("CollisionHeight=", record.CollisionHeight);
  // The frame is read in 32 bits and clamped, so 40000 becomes 32767 instead of wrapping to
  // -25536.
  if (record.Header.Class == "ElevatorTrigger") {
    int32_t frame = 0;
    if (ReadKey(doc, "GotoKeyframe= ", s, e, frame))
      record.GotoKeyframe = static_cast<int16_t>(std::clamp<int32_t>(frame, INT16_MIN, INT16_MAX));
  }
  ParseSoundProps(doc, s, e, record.Sound);
  return true;
}

bool ReadStochasticTrigger(const T3DDocument& doc, Pos& pos, StochasticTriggerRecord& record) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, "Class=StochasticTrigger ", block)) return false;
  const Pos s = block.Start, e = block.End;
  record = StochasticTriggerRecord();
  record.Header = block.Header;
  record.TriggerProbability = ReadNumber(doc, "triggerProbability=", s, e, 0);
  record.MinReCheckTime = ReadNumber(doc, "minReCheckTime=", s, e, 0);
  record.MaxReCheckTime = ReadNumber(doc, "maxReCheckTime=", s, e, 0);
  // Each event keeps the slot number it has in the level, so there can be gaps: with only
  // Events(0) and Events(3) set, EventCount is 2 and is no upper bound for the slots in use.
  for (size_t i = 0; i < record.Events.size(); ++i) {
    record.Events[i] = ReadStringValue(doc, "Events(" + std::to_string(i) + ")=", s, e);
    if (!record.Events[i].empty()) ++record.EventCount;
  }
  return true;
}

bool ReadDispatcher(const T3DDocument& doc, Pos& pos, DispatcherRecord& record) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, "Class=Dispatcher ", block)) return false;
  const Pos s = block.Start, e = block.End;
  record = DispatcherRecord();
  record.Header = block.Header;
  for (size_t i = 0; i < record.OutEvents.size(); ++i) {
    const std::string n = std::to_string(i);
    record.OutEvents[i] = ReadStringValue(doc, "OutEvents(" + n + ")=", s, e);
    // A slot without an event is not counted, and its delay stays 0 even if the level gives one.
    if (record.OutEvents[i].empty()) continue;
    record.OutDelays[i] = ReadNumber(doc, "OutDelays(" + n + ")=", s, e, 0);
    ++record.EventCount;
  }
  return true;
}

int AppendTrigger(TriggerState& triggers, const TriggerRecord& record) {
  // Must be worked out before Append changes the table's size. If a row was added to Table
  // directly, say 4 rows with Indexed still 3, the index is not extended again: the counts then
  // stay unequal and the find functions search row by row. The index is keyed by the Event at this
  // moment, so changing a record's Event later would leave it under the old key.
  const bool indexed = triggers.Indexed == triggers.Table.size() || triggers.Table.IsEmpty();
  const int i = triggers.Table.Append(record);
  if (i == 0) triggers.ByEvent.clear();  // the empty first record was replaced
  if (indexed || i == 0) {
    triggers.ByEvent[ToLower(record.Header.Event)].push_back(i);
    triggers.Indexed = triggers.Table.size();
  }
  return i;
}

int FindTriggerByEvent(const TriggerState& triggers, std::string_view event) {
  return FindNextTriggerByEvent(triggers, event, -1);
}

int FindNextTriggerByEvent(const TriggerState& triggers, std::string_view event, int after) {
  // The empty table's placeholder record has no Event; an empty Tag names no trigger.
  if (event.empty()) return -1;
  if (triggers.Indexed != triggers.Table.size())
    return triggers.Table.FindIf([&](const TriggerRecord& r) { return EqualsNoCase(r.Header.Event, event); }, after);
  const auto it = triggers.ByEvent.find(ToLower(event));
  if (it == triggers.ByEvent.end()) return -1;
  // The rows are in ascending order, which upper_bound needs; it gives the first one greater than
  // after. With rows 2, 5 and 9, after -1 gives 2, after 5 gives 9 and after 9 gives -1. Passing
  // each result back in visits every match.
  const auto next = std::upper_bound(it->second.begin(), it->second.end(), after);
  return next == it->second.end() ? -1 : *next;
}

// The index must be that of an existing row: a -1 from a failed search would become a huge size_t.
const std::string& TriggerSensorName(const TriggerState& triggers, int index) {
  return triggers.Table[static_cast<size_t>(index)].Header.Name;
}

void MarkTriggerTarget(TriggerState& triggers, int index) { triggers.Table[static_cast<size_t>(index)].HasTarget = true; }

void RouteFromTrigger(ConversionRun& run, int index, const std::string& sensorField, const std::string& toNode,
                      const std::string& toField) {
  MarkTriggerTarget(run.Triggers, index);
  AddRoute(run.Writer, TriggerSensorName(run.Triggers, index), sensorField, toNode, toField);
}

namespace {
// Key of the prototype of a trigger's ProximitySensor.
constexpr char kTriggerSensorShape[] = "trigger sensor";
}  // namespace

std::string WriteTriggerSensor(ConversionRun& run, const TriggerRecord& record, XmlElement parent) {
  SceneWriter& w = run.Writer;
  const double s = run.Settings.MapScale;
  // The radius is doubled to a full width while the height is used whole: radius 40 and height 40
  // at a map scale of 0.02 give a box of 1.6 by 0.8 by 1.6.
  const double width = 2 * record.CollisionRadius * s;
  const double height = record.CollisionHeight * s;
  Vec3 p = record.Location;
  p.y = -p.y;
  const std::string position = PointToScene(p, s, run.Settings.SceneAxes);
  const std::string size = FormatFlt(width) + " " + FormatFlt(height) + " " + FormatFlt(width);
  const bool show = run.Settings.ShowTriggers;

  std::string text;
  XmlElement holder = parent;
  if (show) {
    AppendLine(text, "Collision {");
    AppendLine(text, std::string(" ") + CollisionFieldText(w) + " FALSE");
    AppendLine(text, " children [");
    AppendLine(text, "  Transform {");
    AppendLine(text, "   translation " + position);
    AppendLine(text, "   children [");
    XmlElement collision = XmlCreateElement(w, "Collision");
    XmlSetAttribute(w, collision, kCollisionFieldXml, "false");
    XmlAppendChild(parent, collision);
    XmlElement transform = XmlCreateElement(w, "Transform");
    XmlSetAttribute(w, transform, "translation", position);
    XmlAppendChild(collision, transform);
    holder = transform;
  }

  // A shown sensor sits in the Transform, which already carries the position; giving it again as
  // the centre would move the sensor twice as far.
  const std::string center = show ? std::string("0 0 0") : position;
  AppendLine(text, "DEF " + w.Id(record.Header.Name) + " ProximitySensor {");
  AppendLine(text, " center " + center);
  AppendLine(text, " size " + size);
  AppendLine(text, std::string(" enabled ") + TextBool(record.bInitiallyActive));
  AppendLine(text, "}");
  XmlElement sensor = XmlAppendPrototype(w, kTriggerSensorShape, holder, [](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "ProximitySensor");
    for (const char* a : {"DEF", "center", "size", "enabled"}) XmlSetAttribute(sw, made, a, "");
    return made;
  });
  // Values are assigned by position, so they must follow the order in which the attributes are
  // created above.
  XmlSetValuesInOrder(sensor, {w.Id(record.Header.Name), center, size, XmlBool(record.bInitiallyActive)});

  if (show) {
    // The last four lines close the Transform and Collision opened in the first show block, so the
    // two blocks must change together.
    const std::string boxSize = GeneralNumber(width) + " " + GeneralNumber(height) + " " + GeneralNumber(width);
    for (const std::string& l :
         {std::string("    Shape {"), std::string("     geometry Box {"), "      size " + boxSize,
          std::string("     }"), std::string("     appearance Appearance {"), std::string("      material Material {"),
          std::string("        transparency 0.5"), std::string("      }"), std::string("     }"), std::string("    }"),
          std::string("   ]"), std::string("  }"), std::string(" ]"), std::string("}")})
      AppendLine(text, l);
    XmlElement shape = XmlCreateElement(w, "Shape");
    XmlElement box = XmlCreateElement(w, "Box");
    XmlSetAttribute(w, box, "size", boxSize);
    XmlAppendChild(shape, box);
    XmlElement appearance = XmlCreateElement(w, "Appearance");
    XmlElement material = XmlCreateElement(w, "Material");
    XmlSetAttribute(w, material, "transparency", "0.5");
    XmlAppendChild(appearance, material);
    XmlAppendChild(shape, appearance);
    XmlAppendChild(holder, shape);
  }
  return text;
}

void PassGatherTriggers(ConversionRun& run) {
  for (const char* pattern : {"Class=Trigger ", "Class=ElevatorTrigger "}) {
    // Position and block start afresh for each class, because each search has to cover the whole
    // document.
    Pos pos = 1;
    TriggerRecord record;
    ActorBlock block;
    while (ReadTrigger(run.Document, pos, pattern, record, block)) {
      AppendTrigger(run.Triggers, record);
      run.CheckCancel();
    }
  }
  // Nothing forwards their events yet; they are read so that the pass sees every trigger kind.
  Pos pos = 1;
  StochasticTriggerRecord stochastic;
  while (ReadStochasticTrigger(run.Document, pos, stochastic)) run.CheckCancel();
  pos = 1;
  DispatcherRecord dispatcher;
  while (ReadDispatcher(run.Document, pos, dispatcher)) run.CheckCancel();
}

void PassTriggerSensors(ConversionRun& run) {
  for (const TriggerRecord& record : run.Triggers.Table) {
    run.EnterActor(record.Header);
    // SensorWritten is tested but not set here, so a second run of this pass would define the same
    // sensors again.
    if (record.HasTarget && !record.SensorWritten) AppendToOutput(run.Writer, WriteTriggerSensor(run, record, run.Writer.CurrentParent), true);
    run.CheckCancel();
  }
}

}  // namespace marovin
