/*
 * Turns player starts into viewpoints and makes the scene open at the first of them.
 * PassPlayerStarts writes a viewpoint for each player start and, ahead of the first, a copy named
 * DefaultViewpoint, whose name it keeps in run.Viewpoints. WriteDefaultViewNode then adds a sensor
 * or a script that fires at the start and routes it to that viewpoint, so the name must be set
 * before. WriteViewpoint works from the record alone, so other passes can build a record and use
 * it too.
 */
#include "actors/Viewpoints.h"

#include <utility>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

// The editor's default Tag says nothing about the place: the Name does.
const std::string& Description(const PlayerStartRecord& r) {
  // Tag PlayerStart with Name PlayerStart3 gives PlayerStart3, while a Tag such as Balcony is used
  // as it is. The result refers to a string inside r, so r has to outlive it.
  const std::string& tag = r.Header.Tag;
  return tag.empty() || EqualsNoCase(tag, "PlayerStart") ? r.Header.Name : tag;
}

}  // namespace

bool ReadPlayerStart(const T3DDocument& doc, Pos& pos, std::string_view pattern, PlayerStartRecord& record) {
  ActorBlock block;
  return ReadPlayerStart(doc, pos, pattern, record, block);
}

bool ReadPlayerStart(const T3DDocument& doc, Pos& pos, std::string_view pattern, PlayerStartRecord& record,
                     ActorBlock& block) {
  if (!FindNextActorBlock(doc, pos, pattern, block)) return false;
  record = PlayerStartRecord();
  record.Header = std::move(block.Header);
  const BlockKeys keys(doc, block.Start, block.End, {" Location=", " Rotation="});
  record.Location = keys.Vector(" Location=", 0);
  record.Rotation = keys.Rotation(" Rotation=");
  return true;
}

namespace {
// Key of the prototype of a player start's Viewpoint.
constexpr char kViewpointShape[] = "viewpoint";
}  // namespace

// Changes the caller's record: Location.y is negated in place, so passing the same record twice
// would mirror the second viewpoint. Callers that need the record again pass a copy.
std::string WriteViewpoint(ConversionRun& run, PlayerStartRecord& record, XmlElement parent) {
  record.Location.y = -record.Location.y;
  const std::string& description = Description(record);
  const std::string position = PointToScene(record.Location, run.Settings.MapScale, run.Settings.SceneAxes);
  const std::string rotation = RotatorToRotationText(record.Rotation);
  const std::string def = "V_" + record.Header.Name;

  // The identifier is asked for once: the text's DEF and the element's are the same.
  const std::string& id = run.Writer.Id(def);
  // Quoting is for the scene text only; the XML attribute gets the plain description.
  const std::string quoted = QuoteText(description);
  std::string text;
  text.reserve(384 + id.size() + position.size() + rotation.size() + quoted.size());
  // One line: its parts, then the line end.
  auto line = [&text](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    text += a;
    text += b;
    text += c;
    text += NewLine;
  };
  // Without grouping, the Viewpoint holds its own position and orientation. With it, the inner
  // Transform holds them and the Viewpoint stays unrotated at the origin, so the view is the same
  // but the camera can be moved through its parent.
  if (!run.Settings.GroupCamera) {
    line("DEF ", id, " Viewpoint {");
    line("  position ", position);
    line("  orientation ", rotation);
    line("  description ", quoted);
    line("  fieldOfView 0.875");
    line("  jump TRUE");
    line("}");
  } else {
    line("Transform {");
    line("  children [");
    line("    Transform {");
    line("      translation ", position);
    line("    rotation ", rotation);
    line("      children [ DEF ", id, " Viewpoint {");
    line("        position 0 0 0");
    line("        orientation 0 0 1 0");
    line("        description ", quoted);
    line("        fieldOfView 0.875");
    line("        jump TRUE");
    line("      } ]");
    line("    }");
    line("  ]");
    text += "}";
  }

  // The four varying attributes are created first, because the values below are assigned by
  // position; fieldOfView, 0.875 radians or about 50 degrees, and jump keep what they are given
  // here.
  XmlElement e = XmlAppendPrototype(run.Writer, kViewpointShape, parent, [](SceneWriter& w) {
    XmlElement made = XmlCreateElement(w, "Viewpoint");
    for (const char* a : {"DEF", "position", "orientation", "description"}) XmlSetAttribute(w, made, a, "");
    XmlSetAttribute(w, made, "fieldOfView", "0.875");
    XmlSetAttribute(w, made, "jump", "true");
    return made;
  });
  XmlSetValuesInOrder(e, {id, position, rotation, description});
  return text;
}

// A ProximitySensor sends isActive TRUE once the viewer is inside it, so with a box around the
// whole level this happens as soon as the scene starts.
std::string WriteDefaultViewSensor(ConversionRun& run, XmlElement parent) {
  // Taken as typed: the fields are meant to cover the whole level whatever the map scale.
  const std::string size =
      run.Options.TextVProxSizeX + " " + run.Options.TextVProxSizeY + " " + run.Options.TextVProxSizeZ;
  std::string text;
  AppendLine(text, "DEF " + run.Writer.Id(kDefaultViewSensorName) + " ProximitySensor {");
  AppendLine(text, " center " + PointToScene(Vec3{0, 0, 0}, run.Settings.MapScale, run.Settings.SceneAxes));
  AppendLine(text, " size " + size);
  AppendLine(text, " enabled TRUE");
  AppendLine(text, "}");
  XmlElement e = XmlCreateElement(run.Writer, "ProximitySensor");
  XmlSetAttribute(run.Writer, e, "DEF", run.Writer.Id(kDefaultViewSensorName));
  XmlSetAttribute(run.Writer, e, "center", "0 0 0");
  XmlSetAttribute(run.Writer, e, "size", size);
  XmlSetAttribute(run.Writer, e, "enabled", "true");
  XmlAppendChild(parent, e);
  return text;
}

std::string WriteDefaultViewScript(ConversionRun& run, XmlElement parent) {
  std::string source;
  // The browser calls initialize when the script is loaded, and assigning to view_changed sends
  // the event, so no sensor or timer is needed.
  AppendLine(source, "    javascript: function initialize(value,time) {");
  AppendLine(source, "         view_changed = true;");
  AppendLine(source, "      }");
  std::string text;
  AppendLine(text, "DEF " + run.Writer.Id(kDefaultViewScriptName) + " Script {");
  AppendLine(text, "   " + ScriptFieldKeyword(run.Writer, "eventOut") + " SFBool view_changed");
  // The url string spans the lines: opening quote, the source lines, three blanks, closing quote.
  AppendLine(text, "   url " + QuoteText(std::string(NewLine) + source + "   "));
  AppendLine(text, "}");
  XmlElement e = XmlCreateElement(run.Writer, "Script");
  XmlSetAttribute(run.Writer, e, "DEF", run.Writer.Id(kDefaultViewScriptName));
  XmlScriptField(run.Writer, e, "view_changed", "SFBool", "outputOnly", std::string(kNoValue));
  XmlSetAttribute(run.Writer, e, "url", source);
  XmlAppendChild(parent, e);
  return text;
}

void WriteDefaultViewNode(ConversionRun& run) {
  const bool script = run.Settings.DefaultViewAsScript;
  const std::string text = script ? WriteDefaultViewScript(run, run.Writer.CurrentParent)
                                  : WriteDefaultViewSensor(run, run.Writer.CurrentParent);
  AppendToOutput(run.Writer, text, true);
  // Node and field are chosen by the same flag and must stay paired: the script has view_changed,
  // the sensor isActive. Either sends TRUE, which binds the viewpoint.
  AddRoute(run.Writer, script ? kDefaultViewScriptName : kDefaultViewSensorName,
           script ? "view_changed" : "isActive", "V_" + run.Viewpoints.DefaultViewpointName, "set_bind");
}

void PassPlayerStarts(ConversionRun& run) {
  if (!run.Settings.PlayerStarts || run.Settings.SkyZoneScene) return;
  std::string& defaultName = run.Viewpoints.DefaultViewpointName;
  Pos pos = 1;
  PlayerStartRecord record;
  ActorBlock block;
  while (ReadPlayerStart(run.Document, pos, "Class=PlayerStart ", record, block)) {
    run.EnterActor(record.Header);
    if (defaultName.empty()) {
      // A copy, because WriteViewpoint flips y and record is still to be written under its own
      // name below. The new Tag becomes the description shown to the visitor.
      PlayerStartRecord copy = record;
      copy.Header.Name = "DefaultViewpoint";
      copy.Header.Tag = "Default Viewpoint";
      AppendToOutput(run.Writer, WriteViewpoint(run, copy, run.Writer.CurrentParent), true);
      defaultName = "DefaultViewpoint";
    }
    AppendToOutput(run.Writer, WriteViewpoint(run, record, run.Writer.CurrentParent), true);
    run.CheckCancel();
  }
  // With no default viewpoint name there is no node for the route to reach.
  if (!defaultName.empty() && run.Settings.DefaultViewpoint) WriteDefaultViewNode(run);
}

}  // namespace marovin
