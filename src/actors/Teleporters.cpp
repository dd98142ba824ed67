/*
 * Links the teleporters of a level, so that walking into one moves the visitor to the exit
 * viewpoint of another. PassTeleporters reads three teleporter classes into run.Teleporters.Table,
 * then matches each record's URL with the Tags found and writes the record; the table must be
 * complete first, because a URL can name a teleporter read later. WriteTeleporter emits viewpoint,
 * sensor and script as scene text and as XML elements side by side. Routes join them by name, so a
 * prefix such as SCRIPTTele must stay the same in the node and in its routes.
 */
#include "actors/Teleporters.h"

#include "actors/AssetLookup.h"
#include "actors/Triggers.h"
#include "actors/Viewpoints.h"
#include "conversion/ConversionRun.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

// The height offset, read afresh wherever it is used.
double HeightOffset(const ConversionRun& run) { return run.Settings.TeleporterHeightOffset; }

void ReportMissing(ConversionRun& run, const std::string& name) {
  AddUnique(run.MissingTextures, name);
  run.TexturesMissing = true;
}

// Shared by the text and the XML form of each script. Only a true value acts, so leaving the
// sensor changes nothing. The text form puts these lines unescaped inside the quoted url string,
// so none may contain a double quote.
const std::vector<std::string> kScriptBody = {
    "  function set_view_changed(value,time) {",
    "    if (value)",
    "    {",
    "     go_inchanged = true;",
    "     go_outchanged = false;",
    "    }",
    "  }",
};

void WriteSpinningModel(ConversionRun& run, const TeleporterRecord& t, std::string& text) {
  SceneWriter& w = run.Writer;
  const int n = run.Teleporters.VisibleTeleporterCount;
  const std::string model = "VISTELEPORT" + std::to_string(n);
  Vec3 p = t.Location;
  p.y = -p.y;
  p.z += HeightOffset(run);
  const std::string translation = PointToScene(p, run.Settings.MapScale, run.Settings.SceneAxes);
  AppendLine(text, "Collision {");
  AppendLine(text, std::string(" ") + CollisionFieldText(w) + " FALSE");
  AppendLine(text, " children [");
  AppendLine(text, "  DEF " + w.Id(model) + " Transform {");
  AppendLine(text, "   translation " + translation);
  AppendLine(text, "   scale .5 .5 .5");
  AppendLine(text, "   children [");
  AppendLine(text, "    Inline {");
  AppendLine(text, "     url [\"TheVisTeleporter.wrl\"]");
  AppendLine(text, "    }");
  AppendLine(text, "   ]");
  AppendLine(text, "  }");
  AppendLine(text, " ]");
  AppendLine(text, "}");
  AppendLine(text, "");
  XmlElement collision = XmlCreateElement(w, "Collision");
  XmlSetAttribute(w, collision, kCollisionFieldXml, "false");
  XmlAppendChild(w.CurrentParent, collision);
  XmlElement tr = XmlCreateElement(w, "Transform");
  XmlSetAttribute(w, tr, "DEF", w.Id(model));
  XmlSetAttribute(w, tr, "translation", translation);
  XmlSetAttribute(w, tr, "scale", ".5 .5 .5");
  XmlAppendChild(collision, tr);
  XmlElement inl = XmlCreateElement(w, "Inline");
  XmlSetAttribute(w, inl, "url", "TheVisTeleporter.x3d");
  XmlAppendChild(tr, inl);

  // The model's files, looked up whatever the output encoding is.
  const AssetContext ctx{run.Options.TextOutFileName, run.Progress, &run.Listings, &run.AssetFolders};
  const AssetPlacementOptions& mesh = run.Assets.Mesh;
  std::string image = MaskedTexturePathFile(run, run.Options.TextOutFileName, "VisTeleport");
  if (!PlaceAsset(image, run.Options.TextSearchPathTxt, mesh, ctx)) ReportMissing(run, "VisTeleport.png");
  std::string wrl = FolderOf(run.Options.TextOutFileName) + "TheVisTeleporter.wrl";
  if (!PlaceAsset(wrl, run.Options.TextSearchPathMesh, mesh, ctx)) ReportMissing(run, wrl);
  std::string x3d = "TheVisTeleporter.x3d";
  if (!PlaceAsset(x3d, run.Options.TextSearchPathMesh, mesh, ctx)) ReportMissing(run, x3d);

  // One timer and one interpolator turn all the models, so they are written with the first one
  // alone; a second DEF of the same name would clash. The keys are a third of a turn apart: 2.0944
  // radians is 120 degrees, 4.18879 is 240. Orientation interpolation takes the shorter way round,
  // so the last step, from 240 degrees to 0, goes on forward and the loop closes without a jump.
  if (n == 0) {
    WriteTimeSensor(w, "VISTELEPORTTIMER", 1, true, true, text, w.CurrentParent);
    XmlElement rot = XmlCreateElement(w, "OrientationInterpolator");
    XmlSetAttribute(w, rot, "DEF", "VISTELEPORTROTINT");
    XmlSetAttribute(w, rot, "key", "0 0.333333 0.666666 1");
    XmlSetAttribute(w, rot, "keyValue", "0 1 0 0, 0 1 0 2.0944, 0 1 0 4.18879, 0 1 0 0");
    XmlAppendChild(w.CurrentParent, rot);
    AppendLine(text, "DEF VISTELEPORTROTINT OrientationInterpolator {");
    AppendLine(text, " key [0 0.333333 0.666666 1]");
    AppendLine(text, " keyValue [0 1 0 0, 0 1 0 2.0944, 0 1 0 4.18879, 0 1 0 0]");
    AppendLine(text, "}");
    AppendLine(text, "");
    AddRoute(w, "VISTELEPORTTIMER", "fraction_changed", "VISTELEPORTROTINT", "set_fraction");
  }
  AddRoute(w, "VISTELEPORTROTINT", "value_changed", model, "set_rotation");
  run.Teleporters.VisibleTeleporterCount = n + 1;
}

}  // namespace

// Positions count from 1, and 0 from a search means not found. On success pos is moved beyond the
// block, so repeated calls with the same pos walk through the document. IsVisible is taken from
// the pattern, not from the actor's text.
bool ReadTeleporter(const T3DDocument& doc, Pos& pos, std::string_view pattern, TeleporterRecord& r) {
  if (pos < 1) pos = 1;
  // PassTeleporters reuses one record, so the previous actor's values must be cleared; radius and
  // height go back to 40 and 18.
  r = TeleporterRecord();
  Pos p = FindActorClass(doc, pattern, pos);
  if (p == 0) return false;
  Pos e = FindEndActor(doc, p);
  if (e == 0) e = static_cast<Pos>(doc.Text.size()) + 1;
  ReadActorHeader(doc, p, e, r.Header);
  r.FavoriteNumber = static_cast<int16_t>(LimitFloat(LeadingNumber(ReadNumberValue(doc, "FavoriteNumber=", p, e)), 32767));
  r.URL = ReadQuoted(doc, "URL=", p, e);
  r.Location = ReadVector(p, doc, e, " Location=");
  r.Rotation = ReadRotator(p, doc, e, " Rotation=");
  auto flag = [&](std::string_view key) { return LeadingNumber(ReadNumberValue(doc, key, p, e)) != 0; };
  r.bReversesX = flag("bReversesX=");
  r.bReversesY = flag("bReversesY=");
  r.bReversesZ = flag("bReversesZ=");
  r.bChangesVelocity = flag("bChangesVelocity=");
  ReadKey(doc, "CollisionRadius=", p, e, r.CollisionRadius);
  ReadKey(doc, "CollisionHeight=", p, e, r.CollisionHeight);
  r.IsVisible = pattern.find("VisibleTeleporter") != std::string_view::npos;
  pos = e + 9;
  return true;
}

int FindTeleporterByTag(const TeleporterState& state, std::string_view text) {
  return state.Table.FindIf([&](const TeleporterRecord& r) { return EqualsNoCase(r.Header.Tag, text); });
}

// The name without the V_ that WriteViewpoint puts before it: Teleporter3 gives
// TeleExitTeleporter3, and the node is V_TeleExitTeleporter3. Both ends of a link build the name
// here, so they agree.
std::string TeleExitName(const TeleporterRecord& record) { return "TeleExit" + record.Header.Name; }

std::string WriteTeleporter(ConversionRun& run, const TeleporterRecord& t) {
  run.EnterActor(t.Header);
  SceneWriter& w = run.Writer;
  std::string text;
  if (t.IsVisible && run.Settings.StaticMeshes) WriteSpinningModel(run, t, text);

  const double h = HeightOffset(run);
  // Exit viewpoint, 2.3 collision radii in front of the teleporter.
  Vec3 exit = VecAdd(t.Location, VecScale(RotatorToDirZUp(t.Rotation), 2.3 * t.CollisionRadius));
  // With the default radius 40 and a level facing, the exit lies 92 units ahead, while the sensor
  // box written below reaches 40 units from its centre to each side. An arriving visitor therefore
  // stands outside that sensor.
  exit.z += h;
  // A record of its own, because WriteViewpoint negates Location.y in the record it is given.
  PlayerStartRecord view;
  view.Header.Name = TeleExitName(t);
  view.Location = exit;
  view.Rotation = t.Rotation;
  text += WriteViewpoint(run, view, w.CurrentParent);
  text += NewLine;

  // Borrows the trigger writer. The record is not added to run.Triggers, so PassTriggerSensors
  // does not see it and the sensor has to be written here.
  TriggerRecord sensor;
  sensor.Header.Name = "Tele" + t.Header.Name;
  sensor.Header.Tag = sensor.Header.Name;
  sensor.Header.Event = t.Header.Tag;
  sensor.Location = t.Location;
  sensor.Location.z += h;
  sensor.CollisionRadius = t.CollisionRadius;
  sensor.CollisionHeight = 4 * t.CollisionHeight;
  sensor.bInitiallyActive = true;
  text += WriteTriggerSensor(run, sensor, w.CurrentParent);
  text += NewLine;

  const std::string script = "SCRIPTTele" + t.Header.Name;
  std::string& s = run.Teleporters.TeleporterScripts;
  AppendLine(s, "DEF " + w.Id(script) + " Script {");
  AppendLine(s, " " + ScriptFieldKeyword(w, "eventIn") + " SFBool set_view_changed");
  AppendLine(s, " " + ScriptFieldKeyword(w, "eventOut") + " SFBool go_inchanged");
  AppendLine(s, " " + ScriptFieldKeyword(w, "eventOut") + " SFBool go_outchanged");
  AppendLine(s, " url \"javascript:");
  std::string url = "javascript:" + std::string(NewLine);
  for (const std::string& l : kScriptBody) {
    AppendLine(s, l);
    url += l;
    url += NewLine;
  }
  AppendLine(s, " \"");
  AppendLine(s, "}");
  XmlElement e = XmlCreateElement(w, "Script");
  XmlSetAttribute(w, e, "DEF", w.Id(script));
  XmlScriptField(w, e, "set_view_changed", "SFBool", "inputOnly", std::string(kNoValue));
  XmlScriptField(w, e, "go_inchanged", "SFBool", "outputOnly", std::string(kNoValue));
  XmlScriptField(w, e, "go_outchanged", "SFBool", "outputOnly", std::string(kNoValue));
  XmlSetAttribute(w, e, "url", url);
  XmlAppendChild(w.CurrentParent, e);

  AddRoute(w, sensor.Header.Name, "isActive", script, "set_view_changed");
  // On entry the script sends FALSE here, which releases this teleporter's own exit viewpoint
  // should it be bound, and TRUE to the destination's, which binds it.
  AddRoute(w, script, "go_outchanged", "V_" + TeleExitName(t), "set_bind");
  if (!t.DestName.empty()) AddRoute(w, script, "go_inchanged", "V_" + t.DestName, "set_bind");
  return text;
}

void PassTeleporters(ConversionRun& run) {
  TeleporterState& st = run.Teleporters;
  for (const char* pattern : {"Class=Teleporter ", "Class=FavoritesTeleporter ", "Class=VisibleTeleporter "}) {
    Pos pos = 1;
    TeleporterRecord r;
    while (ReadTeleporter(run.Document, pos, pattern, r)) {
      st.Table.Append(r);
      run.CheckCancel();
    }
  }
  // An empty table still holds one blank record, so a blank first Name means that no teleporter
  // was read.
  if (!st.Table[0].Header.Name.empty()) {
    for (size_t i = 0; i < st.Table.size(); ++i) {
      TeleporterRecord& t = st.Table[i];
      int j = FindTeleporterByTag(st, t.URL);
      if (j >= 0) t.DestName = TeleExitName(st.Table[static_cast<size_t>(j)]);
      AppendToOutput(run.Writer, WriteTeleporter(run, t), true);
    }
  }
  if (!st.TeleporterScripts.empty()) AppendToOutput(run.Writer, st.TeleporterScripts, true);
}

}  // namespace marovin
