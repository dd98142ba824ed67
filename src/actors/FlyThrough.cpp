/*
 * Turns a level's interpolation points into camera flights for the scene. PassFlyThrough first
 * reads all points into run.FlyThrough, since paths find them there by name or by tag and number.
 * It then walks either the scene managers or the special events; each usable one gives a MoverKeys
 * path, which WriteCamera writes as a holder, an animation and routes. The first camera written
 * names the default viewpoint, and a delayed start is wired to that camera last. The readers share
 * one protocol: positions count from 1, 0 means not found, and a successful actor read moves pos
 * past its block.
 */
#include "actors/FlyThrough.h"

#include <algorithm>
#include <cmath>

#include "actors/Viewpoints.h"
#include "conversion/ConversionRun.h"
#include "geometry/BrushRecords.h"
#include "geometry/Movers.h"

namespace marovin {

namespace {


// An actor without an end mark runs to the end of the text. Positions count from 1, so the end of
// a 100-character text is 101.
Pos BlockEnd(const T3DDocument& doc, Pos p) {
  Pos e = FindEndActor(doc, p);
  return e == 0 ? static_cast<Pos>(doc.Text.size()) + 1 : e;
}

// Tests the same tag, name and 0 to 150 range that SpecialEventPath walks, so a hit here means
// that path finds at least one point. Keep the two ranges equal.
int FindPointByTagAndPositionAny(const FlyThroughState& st, std::string_view tag) {
  return st.Points.FindIf([&](const InterpolationPointRecord& r) {
    return !r.Header.Name.empty() && EqualsNoCase(r.Header.Tag, tag) && r.Position >= 0 && r.Position <= 150;
  });
}

// Rounds and limits before the cast, because converting a double outside the range of int16_t is
// undefined. Under the default rounding mode halves go to the even number: 2.5 gives 2.
int16_t Short(double v) { return static_cast<int16_t>(LimitFloat(std::nearbyint(v), 32767)); }

// Each event leaves on inputTrue or inputFalse according to its value, and its opposite leaves on
// inputNegate every time. For FALSE the script sends inputFalse FALSE and inputNegate TRUE.
const char* const kBooleanFilterProto[] = {
    "PROTO BooleanFilter [",
    "   eventIn        SFBool set_boolean",
    "   eventOut     SFBool inputFalse",
    "   eventOut     SFBool inputNegate",
    "   eventOut     SFBool inputTrue",
    "]",
    "{",
    "   Script {",
    "   directOutput TRUE",
    "   eventIn        SFBool set_boolean   IS set_boolean",
    "   eventOut     SFBool inputFalse    IS inputFalse",
    "   eventOut     SFBool inputNegate   IS inputNegate",
    "   eventOut     SFBool inputTrue     IS inputTrue",
    "   url \"javascript:",
    "   function set_boolean( bval, curtime ) {",
    "      if( bval ){",
    "         inputTrue = bval;",
    "      }",
    "      else {",
    "         inputFalse = bval;",
    "      }",
    "      inputNegate = !bval;",
    "   }",
    "   \"",
    "   }",
    "}",
};

// Appends a key to a path record; the record holds at most kMaxMoverKeys entries of each list.
void AddPosKey(MoverKeys& k, const Vec3& p, double time) {
  // A full list drops further keys without a report. Positions and rotations are counted apart, so
  // a curve may add many positions to one rotation.
  if (k.PosKeyCount >= static_cast<int32_t>(kMaxMoverKeys)) return;
  k.KeyPos[static_cast<size_t>(k.PosKeyCount)] = p;
  k.PosTimes[static_cast<size_t>(k.PosKeyCount)] = time;
  ++k.PosKeyCount;
  k.HasPosKeys = true;
}

void AddRotKey(MoverKeys& k, const Rotator& r, double time) {
  if (k.RotKeyCount >= static_cast<int32_t>(kMaxMoverKeys)) return;
  k.KeyRot[static_cast<size_t>(k.RotKeyCount)] = r;
  k.RotTimes[static_cast<size_t>(k.RotKeyCount)] = time;
  ++k.RotKeyCount;
  k.HasRotKeys = true;
}

// An empty looping path without a return trip. timesGiven tells whether the keys bring their own
// times, as a scene manager's do; a special event's path uses MoveTime and StayOpenTime instead.
// With a delayed fly-through the path starts disabled, and the route from DelayedStart enables the
// default camera's timer.
MoverKeys FreshPath(const ConversionRun& run, bool timesGiven) {
  MoverKeys k;
  k.PosKeyCount = 0;
  k.RotKeyCount = 0;
  k.KeyNum = 0;
  k.BasePos = Vec3{};
  k.PosTimesGiven = timesGiven;
  k.RotTimesGiven = timesGiven;
  k.Loop = true;
  k.ReturnTrip = false;
  k.Enabled = !run.Settings.DelayedFlyThrough;
  return k;
}

// The camera's nodes, then its routes: right after them, or with the deferred routes when the
// scene is enclosed (a children list cannot hold ROUTE statements). The append stays either way, an
// empty one still writing its line end.
void WriteCamera(ConversionRun& run, const std::string& name, const MoverKeys& keys) {
  std::string text;
  WriteCameraHolder(run, name, text);
  AppendToOutput(run.Writer, text, true);
  std::string routes;
  // The call returns the animation nodes and fills routes on the side. The routes go out after the
  // nodes, since a ROUTE may name only nodes already defined above it.
  AppendToOutput(run.Writer, WriteMoverAnimation(run, name, keys, routes), true);
  if (run.Settings.EncloseInTransform) {
    run.Writer.Routes.RouteText += routes;
    // Emptied so that the final append does not write the deferred routes a second time.
    routes.clear();
  }
  AppendToOutput(run.Writer, routes, true);
}

// Draws the path as separate two-point segments: three keys give "0,1,-1," and "1,2,-1,". A single
// key leaves the index list empty. The shape goes to the text output alone; no XML element is made
// here.
void WritePathPolyline(ConversionRun& run, const MoverKeys& keys) {
  std::string text;
  AppendLine(text, "Shape {");
  AppendLine(text, " geometry IndexedLineSet {");
  AppendLine(text, "  coord Coordinate { point [");
  for (int32_t i = 0; i < keys.PosKeyCount; ++i)
    AppendLine(text, PointToScene(keys.KeyPos[static_cast<size_t>(i)], run.Settings.MapScale, run.Settings.SceneAxes) + ",");
  AppendLine(text, "   ] #end point");
  AppendLine(text, "  } #end coord");
  AppendLine(text, "   coordIndex [");
  for (int32_t i = 0; i + 1 < keys.PosKeyCount; ++i)
    AppendLine(text, std::to_string(i) + "," + std::to_string(i + 1) + ",-1,");
  AppendLine(text, "  ] #end coordIndex");
  AppendLine(text, " } #end geometry");
  AppendLine(text, "} #end shape");
  AppendToOutput(run.Writer, text, true);
}

void SceneManagerPaths(ConversionRun& run) {
  std::string& defaultName = run.Viewpoints.DefaultViewpointName;
  Pos pos = 1;
  SceneManagerRecord m;
  while (ReadSceneManager(run.Document, pos, "Class=SceneManager", m)) {
    run.EnterActor(m.Header);
    MoverKeys keys = SceneManagerPath(run, m);
    // A path that reaches no interpolation point makes no camera.
    if (keys.PosKeyCount == 0) continue;
    // Set by the first manager that gives a key; those skipped above leave it for a later one.
    if (defaultName.empty()) defaultName = m.Header.Name;
    WriteCamera(run, m.Header.Name, keys);
    if (run.Settings.ShowFlyThroughPath) WritePathPolyline(run, keys);
    run.CheckCancel();
  }
}

// The camera takes the event's tag as its name, not the actor's name, because the tag is what ties
// the event to its points.
void SpecialEventPaths(ConversionRun& run) {
  std::string& defaultName = run.Viewpoints.DefaultViewpointName;
  Pos pos = 1;
  SpecialEventRecord ev;
  while (ReadSpecialEvent(run.Document, pos, "Class=SpecialEvent ", ev)) {
    const std::string tag = ev.Header.Tag;
    // Most special events are no camera events: a tag that names no interpolation point makes no
    // camera (and does not take the default view).
    if (tag.empty() || FindPointByTagAndPositionAny(run.FlyThrough, tag) < 0) continue;
    run.EnterActor(ev.Header);
    if (defaultName.empty()) defaultName = tag;
    run.Progress.Status("Writing Interpolation Points", "");
    WriteCamera(run, tag, SpecialEventPath(run, tag));
  }
}

// Chains a delay sensor through a boolean filter to the default camera's timer. While the delay
// runs, isActive is TRUE and the negated output is FALSE; when it ends, the two swap. Needs a
// default viewpoint name, which the caller checks.
void DelayedStart(ConversionRun& run) {
  SceneWriter& w = run.Writer;
  std::string text;
  WriteTimeSensor(w, "STARTFLYTHRU", run.Settings.FlyThroughDelay, false, true, text,
                  w.CurrentParent);
  text += WriteBooleanFilter(run, "STARTFLYTHRUBF", w.CurrentParent);
  AddRoute(w, "STARTFLYTHRU", "isActive", "STARTFLYTHRUBF", "set_boolean");
  // The filter's negated output carries TRUE when the delay ends: it enables the camera's timer.
  AddRoute(w, "STARTFLYTHRUBF", "inputNegate", run.Viewpoints.DefaultViewpointName + "TIMER", "set_enabled");
  AppendToOutput(w, text, true);
}

}  // namespace

// Walks the action slots in order and adds one position and one rotation key for each slot whose
// action and point are both found; other slots are passed over. A Bezier action also adds the
// inner points of its curve as positions.
MoverKeys SceneManagerPath(ConversionRun& run, const SceneManagerRecord& m) {
  FlyThroughState& st = run.FlyThrough;
  MoverKeys keys = FreshPath(run, true);
  size_t last = 0;
  bool any = false;
  // The slot list usually ends in an empty entry, so the last used slot is looked for instead of
  // taken from the size. any tells "slot 0 is the last" from "no slot is used".
  for (size_t i = 0; i < m.ActionSlots.size(); ++i)
    if (!m.ActionSlots[i].empty()) {
      last = i;
      any = true;
    }
  for (size_t i = 0; any && i <= last; ++i) {
    run.Progress.Item(0, 0, std::to_string(i));
    run.CheckCancel();
    int a = FindActionForSlot(m, i);
    if (a < 0) continue;
    const CameraActionRecord& act = m.Actions[static_cast<size_t>(a)];
    int p = FindPointByReference(st, act.IntPoint);
    if (p < 0) continue;
    const InterpolationPointRecord& point = st.Points[static_cast<size_t>(p)];
    AddPosKey(keys, point.Location, act.Duration);
    AddRotKey(keys, point.Rotation, act.Duration);
    if (!EqualsNoCase(act.PathStyle, "PATHSTYLE_Bezier") || i == last ||
        static_cast<size_t>(a) + 1 >= m.Actions.size())
      continue;
    // The curve ends at the record that follows in Actions, which is reading order and not slot
    // order. The empty record closing the move-camera actions refers to no point, so the lookup
    // below fails and the key stays without a curve.
    const CameraActionRecord& next = m.Actions[static_cast<size_t>(a) + 1];
    int q = FindPointByReference(st, next.IntPoint);
    if (q < 0) continue;
    const Vec3 c3 = st.Points[static_cast<size_t>(q)].Location;
    // Control points are offsets, each from its own end of the curve: the start one is added to
    // this point, the end one to the next.
    std::vector<Vec3> curve = BezierCubic(point.Location, VecAdd(point.Location, act.StartControlPoint),
                                          VecAdd(c3, next.EndControlPoint), c3,
                                          run.Settings.BezierSubdivisions);
    // The duration is shared evenly among the n pieces. With Duration 6 and a curve of 4 points, n
    // is 3 and t is 2: the key just added changes from 6 to 2, and curve[1] and curve[2] follow
    // with 2 each, 6 in all. The end point is left to the key of the action standing there.
    const size_t n = curve.size() - 1;
    const double t = act.Duration / static_cast<double>(n);
    // The position time alone is shortened; the rotation key keeps the full duration, so one turn
    // spans the whole curve.
    keys.PosTimes[static_cast<size_t>(keys.PosKeyCount) - 1] = t;
    for (size_t c = 1; c < n; ++c) AddPosKey(keys, curve[c], t);
  }
  return keys;
}

// Collects the tag's points by rising number, whatever their order in the level; gaps in the
// numbering are skipped. Key times are 0 because the path is made with timesGiven false.
MoverKeys SpecialEventPath(ConversionRun& run, const std::string& tag) {
  FlyThroughState& st = run.FlyThrough;
  MoverKeys keys = FreshPath(run, false);
  keys.MoveTime = 2.5;
  keys.StayOpenTime = 4;
  size_t found = 0;
  for (int n = 0; n <= 150; ++n) {
    int p = FindPointByTagAndPosition(st, tag, n);
    if (p < 0) continue;
    run.Progress.Item(0, 0, std::to_string(n));
    run.CheckCancel();
    const InterpolationPointRecord& point = st.Points[static_cast<size_t>(p)];
    AddPosKey(keys, point.Location, 0);
    AddRotKey(keys, point.Rotation, 0);
    // Optionally leaves a viewpoint at each point, tagged by its number: number 12 gives
    // "FlyThru12".
    if (run.Settings.FlyThroughViewpoints) {
      run.EnterActor(point.Header);
      PlayerStartRecord v;
      v.Header = point.Header;
      v.Header.Tag = "FlyThru" + std::to_string(n);
      v.Location = point.Location;
      v.Rotation = point.Rotation;
      AppendToOutput(run.Writer, WriteViewpoint(run, v, run.Writer.CurrentParent), true);
    }
    // Each number finds a different point, so once as many are found as exist, no higher number
    // can match. With three points numbered 0 to 2 under this tag the loop ends at 2 instead of
    // 150.
    if (++found == st.Points.size()) break;
  }
  return keys;
}

// Clears r before searching, so a false return leaves an empty record; the scene manager and
// special event readers leave theirs as it was.
bool ReadInterpolationPoint(const T3DDocument& doc, Pos& pos, std::string_view pattern, InterpolationPointRecord& r) {
  if (pos < 1) pos = 1;
  r = InterpolationPointRecord();
  Pos p = FindActorClass(doc, pattern, pos);
  if (p == 0) return false;
  Pos e = BlockEnd(doc, p);
  ReadActorHeader(doc, p, e, r.Header);
  r.Location = ReadVector(p, doc, e, " Location=");
  r.Rotation = ReadRotator(p, doc, e, " Rotation=");
  ReadKey(doc, "bEndOfPath=", p, e, r.bEndOfPath);
  ReadKey(doc, "bSkipNextPath=", p, e, r.bSkipNextPath);
  ReadKey(doc, "FovModifier=", p, e, r.FovModifier);
  ReadKey(doc, "GameSpeedModifier=", p, e, r.GameSpeedModifier);
  // Read as a double first, so that a fraction or a huge number goes through Short before it is
  // stored.
  double position = 0;
  ReadKey(doc, "Position=", p, e, position);
  r.Position = Short(position);
  ReadKey(doc, "RateModifier=", p, e, r.RateModifier);
  r.ScreenFlashFog = ReadVector(p, doc, e, "ScreenFlashFog=");
  ReadKey(doc, "ScreenFlashScale=", p, e, r.ScreenFlashScale);
  // For a block without an end mark this lies beyond the text, which ends the caller's loop.
  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

// Reads the next object matching pattern. False means no match, no "End Object", or an object that
// ends beyond blockEnd; r is then empty. pos moves in each of these cases too, so a caller should
// stop at the first false.
bool ReadCameraAction(const T3DDocument& doc, Pos& pos, Pos blockEnd, std::string_view pattern,
                      CameraActionRecord& r) {
  r = CameraActionRecord();
  Pos m = FindFrom(doc.Text, pattern, pos);
  if (m == 0) {
    pos += 1;
    return false;
  }
  Pos eo = FindFrom(doc.Text, "End Object", m);
  if (eo == 0) {
    pos = static_cast<Pos>(doc.Text.size()) + 1;
    return false;
  }
  // Resuming at this object's end mark keeps the next search from matching the same object again.
  pos = eo;
  // The searches above run through the whole text, so the object found may belong to a later
  // actor.
  if (eo > blockEnd) return false;
  ReadKey(doc, "Name=", m, eo, r.Name);
  ReadKey(doc, "PathStyle=", m, eo, r.PathStyle);
  ReadKey(doc, "IntPoint=", m, eo, r.IntPoint);
  ReadKey(doc, "Duration=", m, eo, r.Duration);
  r.StartControlPoint = ReadVector(m, doc, eo, " StartControlPoint=");
  r.EndControlPoint = ReadVector(m, doc, eo, " EndControlPoint=");
  ReadKey(doc, "PathLength=", m, eo, r.PathLength);
  r.Comment = ReadStringValue(doc, "Comment=", m, eo);
  ReadKey(doc, "bSmoothCorner=", m, eo, r.bSmoothCorner);
  ReadKey(doc, "bConstantPathVelocity=", m, eo, r.bConstantPathVelocity);
  ReadKey(doc, "PathVelocity=", m, eo, r.PathVelocity);
  return true;
}

bool ReadSceneManager(const T3DDocument& doc, Pos& pos, std::string_view pattern, SceneManagerRecord& r) {
  if (pos < 1) pos = 1;
  Pos p = FindActorClass(doc, pattern, pos);
  if (p == 0) return false;
  Pos e = BlockEnd(doc, p);
  r = SceneManagerRecord();
  ReadActorHeader(doc, p, e, r.Header);
  r.Location = ReadVector(p, doc, e, " Location=");
  ReadKey(doc, "Affect=", p, e, r.Affect);
  ReadKey(doc, "bLooping=", p, e, r.bLooping);
  ReadKey(doc, "bCinematicView=", p, e, r.bCinematicView);
  ReadKey(doc, "PlayerScriptTag=", p, e, r.PlayerScriptTag);
  ReadKey(doc, "NextSceneTag=", p, e, r.NextSceneTag);
  ReadKey(doc, "EventStart=", p, e, r.EventStart);
  ReadKey(doc, "EventEnd=", p, e, r.EventEnd);
  ReadKey(doc, "bHideHUD=", p, e, r.bHideHUD);
  ReadKey(doc, "bLightChanged=", p, e, r.bLightChanged);
  ReadKey(doc, "AmbientSound=", p, e, r.AmbientSound);
  ReadKey(doc, "bFullVolume=", p, e, r.bFullVolume);
  ReadKey(doc, "SoundVolume=", p, e, r.SoundVolume);
  ReadKey(doc, "SoundPitch=", p, e, r.SoundPitch);
  ReadKey(doc, "SoundOcclusion=", p, e, r.SoundOcclusion);
  ReadKey(doc, "SoundRadius=", p, e, r.SoundRadius);
  ReadKey(doc, "TransientSoundVolume=", p, e, r.TransientSoundVolume);
  ReadKey(doc, "TransientSoundRadius=", p, e, r.TransientSoundRadius);
  // Slots are read from 0 up to the first missing number, which is stored as an empty slot.
  // Actions(0) and Actions(1) give three entries, the third empty; an Actions(3) after a gap at 2
  // is not reached.
  if (FindWithin(doc.Text, " Actions(", p, e) != 0) {
    for (int n = 0;; ++n) {
      const std::string key = " Actions(" + std::to_string(n) + ")=";
      std::string value;
      bool present = ReadKey(doc, key, p, e, value);
      r.ActionSlots.push_back(present ? value : std::string());
      if (!present) break;
    }
  }
  // Move-camera actions come first, then pauses, each class searched from the start of the block.
  // Actions is therefore not in the order of the file or of the slots; FindActionForSlot joins
  // slots to actions by name.
  for (const auto& [cls, move] : {std::pair{"Class=ActionMoveCamera", true}, std::pair{"Class=ActionPause", false}}) {
    if (FindWithin(doc.Text, cls, p, e) == 0) continue;
    Pos a = p;
    CameraActionRecord act;
    while (ReadCameraAction(doc, a, e, cls, act)) {
      act.IsMoveCamera = move;
      r.Actions.push_back(act);
    }
    // The failing read still takes a record: an empty one follows the move-camera actions.
    if (move) r.Actions.push_back(CameraActionRecord());
  }
  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

// Moves pos past the block on success. When nothing is found, pos is at most raised to 1 and r
// keeps its old content.
bool ReadSpecialEvent(const T3DDocument& doc, Pos& pos, std::string_view pattern, SpecialEventRecord& r) {
  if (pos < 1) pos = 1;
  Pos p = FindActorClass(doc, pattern, pos);
  if (p == 0) return false;
  Pos e = BlockEnd(doc, p);
  r = SpecialEventRecord();
  ReadActorHeader(doc, p, e, r.Header);
  r.Location = ReadVector(p, doc, e, " Location=");
  ReadKey(doc, "Sound=", p, e, r.Sound);
  r.Message = ReadStringValue(doc, "Message=", p, e);
  ReadKey(doc, "bPlayerViewRot=", p, e, r.bPlayerViewRot);
  ReadKey(doc, "bDynamicLight=", p, e, r.bDynamicLight);
  double damage = 0;
  ReadKey(doc, "Damage=", p, e, damage);
  r.Damage = Short(damage);
  ReadKey(doc, "DamageType=", p, e, r.DamageType);
  r.DamageString = ReadStringValue(doc, "DamageString=", p, e);
  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

// Takes the text after the last dot and drops its final character, the closing quote of a
// reference: ActionMoveCamera'myLevel.ActionMoveCamera3' gives ActionMoveCamera3. Without a dot
// the whole text loses its last character, so None gives Non; empty stays empty.
std::string ReferenceName(std::string_view reference) {
  size_t dot = reference.rfind('.');
  std::string_view name = dot == std::string_view::npos ? reference : reference.substr(dot + 1);
  if (!name.empty()) name.remove_suffix(1);
  return std::string(name);
}

// Letter case of the tag is ignored, the number must be equal, and records without a name are
// passed over. Negative when no point fits.
int FindPointByTagAndPosition(const FlyThroughState& st, std::string_view tag, int number) {
  return st.Points.FindIf([&](const InterpolationPointRecord& r) {
    return EqualsNoCase(r.Header.Tag, tag) && r.Position == number && !r.Header.Name.empty();
  });
}

// A reference that is empty, or shrinks to nothing once its last character is dropped, gives -1
// without a lookup by name.
int FindPointByReference(const FlyThroughState& st, std::string_view reference) {
  if (reference.empty()) return -1;
  const std::string name = ReferenceName(reference);
  if (name.empty()) return -1;
  return st.Points.FindByName(name);
}

// Returns an index into m.Actions, or -1 for a slot out of range, an empty slot or an unknown
// name. Actions without a name are skipped, which passes over the empty closing record.
int FindActionForSlot(const SceneManagerRecord& m, size_t n) {
  if (n >= m.ActionSlots.size() || m.ActionSlots[n].empty()) return -1;
  const std::string name = ReferenceName(m.ActionSlots[n]);
  for (size_t i = 0; i < m.Actions.size(); ++i)
    if (!m.Actions[i].Name.empty() && EqualsNoCase(m.Actions[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Places the holder at the first point read from the level, whichever path the camera follows, so
// Points must not be empty; PassFlyThrough returns early in that case.
void WriteCameraHolder(ConversionRun& run, const std::string& name, std::string& text) {
  const InterpolationPointRecord& first = run.FlyThrough.Points[0];
  PlayerStartRecord v;
  v.Header = first.Header;
  v.Header.Name = name;
  v.Header.Tag = name;
  v.Location = first.Location;
  v.Rotation = first.Rotation;
  // The holder's rotation in the text already carries the point's yaw, so the viewpoint inside
  // gets a fixed yaw in its place. Pitch and roll stay as copied.
  v.Rotation.Yaw = -16384;
  const std::string translation = PointToScene(first.Location, run.Settings.MapScale, run.Settings.SceneAxes);
  AppendLine(text, "DEF " + run.Writer.Id(name) + " Transform {");
  AppendLine(text, " translation " + translation);
  AppendLine(text, " rotation " + RotatorToRotationText(first.Rotation));
  AppendLine(text, " children [");
  XmlElement holder = XmlCreateElement(run.Writer, "Transform");
  XmlSetAttribute(run.Writer, holder, "DEF", run.Writer.Id(name));
  XmlSetAttribute(run.Writer, holder, "translation", translation);
  XmlAppendChild(run.Writer.CurrentParent, holder);
  // Passing holder as the parent nests the viewpoint in the XML tree as the brackets do in the
  // text.
  text += WriteViewpoint(run, v, holder);
  AppendLine(text, " ]");
  AppendLine(text, "}");
}

// Returns the node's text for the caller to append, but adds the XML element to parent itself. For
// the VRML97 and Contact conventions the first call also supplies the PROTO; a flag on the run
// keeps later calls from defining it again.
std::string WriteBooleanFilter(ConversionRun& run, const std::string& name, XmlElement parent) {
  std::string text;
  if ((run.Settings.Conventions == BrowserConventions::Vrml97 || run.Settings.Conventions == BrowserConventions::Contact) && !run.FlyThrough.BooleanFilterProtoWritten) {
    std::string proto;
    for (const char* l : kBooleanFilterProto) AppendLine(proto, l);
    run.FlyThrough.BooleanFilterProtoWritten = true;
    // The insertion shifts all scene text behind EncloseOffset, so a position saved beyond that
    // point no longer fits afterwards.
    SceneWriter& w = run.Writer;
    // No PROTO inside a children list: an enclosed scene gets it before its Transform.
    if (run.Settings.EncloseInTransform && w.EncloseOffset != std::string::npos)
      w.TextScene.insert(w.EncloseOffset, proto);
    else
      text += proto;
  }
  AppendLine(text, "DEF " + run.Writer.Id(name) + " BooleanFilter {");
  AppendLine(text, "}");
  XmlElement e = XmlCreateElement(run.Writer, "BooleanFilter");
  XmlSetAttribute(run.Writer, e, "DEF", run.Writer.Id(name));
  XmlAppendChild(parent, e);
  return text;
}

void PassFlyThrough(ConversionRun& run) {
  FlyThroughState& st = run.FlyThrough;
  // SceneManagerPaths and SpecialEventPaths take an empty name to mean that no camera has been
  // written yet, so a name left over would keep the first camera from becoming the default.
  run.Viewpoints.DefaultViewpointName.clear();
  run.Progress.Status("Getting Interpolation Points", "");
  Pos pos = 1;
  InterpolationPointRecord point;
  while (ReadInterpolationPoint(run.Document, pos, "Class=InterpolationPoint ", point)) {
    st.Points.Append(point);
    run.CheckCancel();
  }
  // A camera holder stands at the first interpolation point: without one there is no camera.
  if (st.Points.IsEmpty()) return;
  // Levels with package-qualified names take their cameras from scene managers, others from
  // special events; one run does not mix the two.
  if (run.PackageQualifiedNames)
    SceneManagerPaths(run);
  else
    SpecialEventPaths(run);
  // Comes after the cameras because it routes to the default one's timer. A level with a single
  // point gets no delay sensor, whatever the setting.
  if (!run.Viewpoints.DefaultViewpointName.empty() && st.Points.size() > 1 && run.Settings.DelayedFlyThrough)
    DelayedStart(run);
}

}  // namespace marovin
