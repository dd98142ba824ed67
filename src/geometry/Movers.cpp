/*
 * Turns mover actors into animated scene nodes: interpolators for position and rotation, a timer
 * that drives them, and the routes that tie them to the mover's transform. PassMovers reads the
 * actors one class at a time and hands each to ConvertMover, which opens the transform, writes
 * polygons, animation, sensor and attached mesh into it, and closes it with the animation's
 * routes. KeyCount, KeyValues and KeyFractions read the same MoverKeys and have to agree, because
 * the nth fraction belongs to the nth value. The nodes find each other by name: the transform's
 * name plus a suffix.
 */
#include "geometry/Movers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "geometry/Brushes.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);
const std::string kValueSeparator = "," + kNl;

// A third and two thirds of a turn.
constexpr double kThirdTurn = 21845;
constexpr double kTwoThirdsTurn = 43690;

// The key arrays are indexed without a check of their own, so a bad index has to stop here with an
// exception. KeyTime checks each read; KeyValues checks its highest index once.
void CheckKeyIndex(long long index) {
  if (index < 0 || index >= kMaxMoverKeys)
    throw std::runtime_error("mover key index " + std::to_string(index) + " is out of range (0.." +
                             std::to_string(kMaxMoverKeys - 1) + ")");
}

// A kind other than kPositionKeys counts as rotation, here and in the other functions that take
// one.
bool TimesGiven(const MoverKeys& keys, int kind) {
  return kind == kPositionKeys ? keys.PosTimesGiven : keys.RotTimesGiven;
}

double KeyTime(const MoverKeys& keys, int kind, int index) {
  CheckKeyIndex(index);
  const auto i = static_cast<size_t>(index);
  return kind == kPositionKeys ? keys.PosTimes[i] : keys.RotTimes[i];
}

// A fraction of the cycle; a cycle of no length puts every key at 0.
long double Ratio(long double part, long double whole) { return whole == 0 ? 0.0L : part / whole; }

// Leaves a space after each fraction, so lists can be built by plain appending; the looping list
// ends in a bare 1 instead.
void PutFraction(std::string& out, long double f) {
  out += FormatFlt(static_cast<double>(f));
  out += ' ';
}

// The keyValue text of one interpolator: the forward run from KeyNum, then (a return trip) the
// run back, or (a loop) the first value again. A delay holds the first value before the run.
template <typename Forward, typename Back>
std::string KeyValues(const MoverKeys& keys, int count, Forward forward, Back back) {
  std::string v;
  if (count <= 0) return v;
  // The callbacks index the key arrays unchecked. The index made below stays within 0..count - 1,
  // so checking the top one covers them all.
  CheckKeyIndex(count - 1);
  auto index = [&](int k) {
    // The run starts at KeyNum and wraps round. The remainder keeps the sign of KeyNum + k, so a
    // negative one is lifted by count: KeyNum -1 with 3 keys gives -1, then 2.
    const int i = (keys.KeyNum + k) % count;
    return i < 0 ? i + count : i;
  };
  if (!keys.Loop && keys.DelayTime > 0) v += forward(index(0)) + kValueSeparator;
  for (int k = 0; k < count; ++k) {
    v += forward(index(k));
    if (k < count - 1 || keys.Loop) v += kValueSeparator;
  }
  // The run back starts by repeating the last key, which makes the hold at the open end: two keys
  // give the order 0 1 1 0, four values, as KeyCount's doubling expects.
  if (keys.ReturnTrip && !keys.Loop) {
    v += kValueSeparator;
    for (int k = count - 1; k >= 0; --k) {
      v += back(index(k));
      if (k > 0) v += kValueSeparator;
    }
  }
  if (keys.Loop) v += forward(index(0));
  return v;
}

// One interpolator in both encodings; returns its text.
std::string WriteInterpolator(SceneWriter& w, const std::string& def, const char* node, const std::string& keyText,
                              const std::string& values) {
  // The element goes into the XML tree here, while the text is only returned for the caller to
  // place. Both pass def through w.Id, so the two encodings carry the same name.
  XmlElement e = XmlCreateElement(w, node);
  XmlSetAttribute(e, "DEF", w.Id(def));
  XmlSetAttribute(e, "key", keyText);
  XmlSetAttribute(e, "keyValue", values);
  XmlAppendChild(w.CurrentParent, e);
  std::string text = "DEF " + w.Id(def) + " " + node + " {" + kNl;
  text += " key [" + keyText + "]" + kNl;
  text += " keyValue [" + kNl;
  text += values + " ]" + kNl;
  text += "}" + kNl;
  return text;
}

struct MoverPassSpec {
  const char* Pattern;
  const char* OnLabel;
};

// The space ending each pattern keeps a class from matching a longer name that begins the same
// way.
constexpr MoverPassSpec kMoverPasses[] = {
    {"Class=Mover ", "on mover "},
    {"Class=LoopMover ", "on loopingmover "},
    {"Class=RotatingMover ", "on rotatingmover "},
    {"Class=AttachMover ", "on attachmover "},
};

}  // namespace

// Counts the values KeyValues writes: 2 keys with a return trip and a delay give 2 * 2 + 1 = 5. A
// loop ignores the return trip and adds one for its closing value, so 3 keys give 4. The sum is
// made in 64 bits, so the 16-bit limit is tested before anything can wrap.
int KeyCount(const MoverKeys& keys, int kind) {
  long long k = kind == kPositionKeys ? keys.PosKeyCount : keys.RotKeyCount;
  if (!keys.Loop && keys.ReturnTrip) k *= 2;
  if (keys.Loop || keys.DelayTime > 0) k += 1;
  if (k > 32767 || k < -32768) throw std::runtime_error("mover key count " + std::to_string(k) + " overflows");
  return static_cast<int>(k);
}

long double KeyTimeTotal(const MoverKeys& keys, int keyCount, int kind) {
  if (TimesGiven(keys, kind)) {
    // A loop's closing key repeats the first and has no time of its own, so it is left out of the
    // count.
    const int counted = keys.Loop ? keyCount - 1 : keyCount;
    long double sum = 0;
    for (int i = 0; i < counted - 1; ++i) sum += KeyTime(keys, kind, i);
    return sum;
  }
  // Without given times the length depends on the key count alone: 4 keys at a MoveTime of 0.5
  // give 2.5. StayOpenTime only shifts the fractions in KeyFractions.
  return (static_cast<long double>(keyCount) + 1) * keys.MoveTime;
}

std::string KeyFractions(const MoverKeys& keys, int keyCount, int kind) {
  const bool has = kind == kPositionKeys ? keys.HasPosKeys : keys.HasRotKeys;
  if (!has) return std::string();
  const int k = keyCount;
  std::string out;
  if (TimesGiven(keys, kind) && !keys.Loop) {
    // The total sums the same times the loop below adds up, so the first fraction is 0 and the
    // last is 1 unless the total is 0.
    const long double total = KeyTimeTotal(keys, k, kind);
    long double t = 0;
    for (int i = 0; i < k; ++i) {
      PutFraction(out, Ratio(t, total));
      if (i < k - 1) t += KeyTime(keys, kind, i);
    }
    return out;
  }
  if (keys.Loop) {
    // Even steps, with the closing 1 written as text: k = 4 gives 0, 1/3, 2/3, 1.
    for (int i = 0; i <= k - 2; ++i) PutFraction(out, Ratio(i, k - 1));
    out += "1";
    return out;
  }
  const long double move = keys.MoveTime;
  const long double stay = keys.StayOpenTime;
  const long double delay = keys.DelayTime;
  // A delay or stay that is 0 or equal to the move time needs no spacing of its own and falls
  // through to the even steps at the end.
  if ((delay != 0 && delay != move) || (stay != 0 && stay != move)) {
    // Forward, hold open, back; a delay is a hold at the first key before the run (a delay of 0
    // or less is none).
    const int n = keys.PosKeyCount;
    const long double lead = delay > 0 ? delay : 0;
    // Two keys, a move of 1, a stay of 2 and no delay give a total of 4 and the fractions 0, 0.25,
    // 0.75, 1.
    const long double total = lead + static_cast<long double>(n - 1) * 2 * move + stay;
    out = "0 ";
    long double t = 0;
    if (lead > 0) {
      t += Ratio(lead, total);
      PutFraction(out, t);
    }
    for (int i = 0; i < n - 1; ++i) {
      t += Ratio(move, total);
      PutFraction(out, t);
    }
    // The stay lies between the forward run's last value and the equal first value of the run
    // back, so the mover stands still for it.
    t += Ratio(stay, total);
    PutFraction(out, t);
    for (int i = 0; i < n - 1; ++i) {
      t += Ratio(move, total);
      PutFraction(out, t);
    }
    return out;
  }
  // With a single key the divisor is 0, and Ratio turns that into a fraction of 0.
  for (int i = 0; i < k; ++i) PutFraction(out, Ratio(i, k - 1));
  return out;
}

std::string WriteMoverAnimation(ConversionRun& run, const std::string& name, const MoverKeys& keys,
                                std::string& routeText) {
  SceneWriter& w = run.Writer;
  const bool vrml = run.Settings.SceneAxes;
  std::string text;
  long double cycle = 0;
  bool cycleSet = false;

  if (keys.HasPosKeys) {
    const int k = KeyCount(keys, kPositionKeys);
    // One timer drives both interpolators, so the position keys set the cycle when there are any,
    // and the rotation keys only otherwise.
    cycle = KeyTimeTotal(keys, k, kPositionKeys);
    cycleSet = true;
    auto point = [&](int i) {
      // KeyPos holds offsets from BasePos. They are added before mirroring, so the whole position
      // is mirrored and not just the offset.
      const Vec3 p = VecAdd(keys.KeyPos[static_cast<size_t>(i)], keys.BasePos);
      return PointToScene(MatTransformPoint(run.MirrorMatrix, p), run.Settings.MapScale, vrml);
    };
    const std::string values = KeyValues(keys, keys.PosKeyCount, point, point);
    text += WriteInterpolator(w, name + "POSINT", "PositionInterpolator", KeyFractions(keys, k, kPositionKeys), values);
  }

  if (keys.HasRotKeys) {
    const int k = KeyCount(keys, kRotationKeys);
    if (!cycleSet) cycle = KeyTimeTotal(keys, k, kRotationKeys);
    cycleSet = true;
    // The forward run as stored (the form camera paths need); the run back turned by the
    // mover's base yaw, as its Transform is at rest.
    auto stored = [&](int i) { return RotatorToRotationText(keys.KeyRot[static_cast<size_t>(i)]); };
    auto turned = [&](int i) {
      Rotator r = keys.KeyRot[static_cast<size_t>(i)];
      r.Yaw = r.Yaw - 16384 + keys.BaseRot.Yaw;
      return RotatorToRotationText(r);
    };
    const std::string values = KeyValues(keys, keys.RotKeyCount, stored, turned);
    text +=
        WriteInterpolator(w, name + "ROTINT", "OrientationInterpolator", KeyFractions(keys, k, kRotationKeys), values);
  }

  // A timer without interpolators still gets the length of the position keys' cycle: a length
  // left unset would be 0, and a cycleInterval must be positive.
  if (!cycleSet) cycle = KeyTimeTotal(keys, KeyCount(keys, kPositionKeys), kPositionKeys);
  WriteTimeSensor(w, name + "TIMER", static_cast<double>(cycle), keys.Loop, keys.Enabled, text, w.CurrentParent);

  // The routes go to routeText, apart from the returned node text, so the caller can place them
  // after the nodes they name.
  if (keys.HasPosKeys) {
    AddRoute(w, name + "TIMER", "fraction_changed", name + "POSINT", "set_fraction", routeText);
    AddRoute(w, name + "POSINT", "value_changed", name, "set_translation", routeText);
  }
  if (keys.HasRotKeys) {
    AddRoute(w, name + "TIMER", "fraction_changed", name + "ROTINT", "set_fraction", routeText);
    AddRoute(w, name + "ROTINT", "value_changed", name, "set_rotation", routeText);
  }
  return text;
}

MoverKeys RotatingMoverKeys(const Rotator& rate) {
  MoverKeys k;
  k.Enabled = true;
  k.PosKeyCount = 0;
  k.RotKeyCount = 3;
  k.KeyNum = 0;
  // A yaw rate of 4096 gives 1024 / 4096 * 60 / 3 = 5 per key. A rate of 0 would divide by zero
  // and takes a fixed time.
  k.MoveTime = rate.Yaw == 0 ? 0.33333 : 1024 / std::fabs(rate.Yaw) * 60 / 3;
  k.HasPosKeys = false;
  k.HasRotKeys = true;
  k.StayOpenTime = 0;
  k.DelayTime = 0;
  k.MoverGlideType.clear();
  k.Loop = true;
  k.ReturnTrip = false;
  // Orientation interpolation takes the shorter way between two keys, so each step has to stay
  // under half a turn. A positive rate runs 0, one third, two thirds, 0; swapping the middle keys
  // reverses the turn.
  k.KeyRot[1].Yaw = rate.Yaw > 0 ? kThirdTurn : kTwoThirdsTurn;
  k.KeyRot[2].Yaw = rate.Yaw > 0 ? kTwoThirdsTurn : kThirdTurn;
  return k;
}

// Rotating physics or a yaw rate replaces the mover's own keys altogether, its position keys
// included.
MoverKeys MoverAnimationKeys(const BrushActor& mover) {
  if (!EqualsNoCase(mover.Physics, "PHYS_Rotating") && mover.RotationRate.Yaw == 0) return mover.Keys;
  return RotatingMoverKeys(mover.RotationRate);
}

// Takes 16384, a quarter turn, off the base yaw, the same shift the run back gets in
// WriteMoverAnimation, so the resting transform and those keys agree.
Rotator MoverSceneRotator(const BrushActor& mover) {
  const Rotator& base = mover.Keys.BaseRot;
  return Rotator{base.Roll, base.Yaw - 16384, base.Pitch};
}

// Expects a mover with a valid box, which ConvertMover checks first. A box of 100 x 60 x 40 with a
// margin of 16 gives a radius of 100 / 2 + 16 = 66 and a height of 40 + 32 = 72.
TriggerRecord MoverSensorRecord(const ConversionRun& run, const BrushActor& mover) {
  const Bounds3 b = BrushBounds(mover);
  const double margin = run.Settings.MoverTriggerMargin;
  TriggerRecord r;
  r.Header.Name = "Trigger" + mover.Header.Name;
  r.Header.Tag = mover.Header.Tag;
  r.Header.Event = mover.Header.Event;
  r.Location = BoundsCenter(b);
  r.CollisionRadius = std::max(b.Hi.x - b.Lo.x, b.Hi.y - b.Lo.y) / 2 + margin;
  r.CollisionHeight = (b.Hi.z - b.Lo.z) + 2 * margin;
  r.bInitiallyActive = true;
  r.HasTarget = true;
  return r;
}

int FindAttachedActor(const ConversionRun& run, std::string_view attachTag) {
  // An empty tag would otherwise match the first actor that has no Tag.
  if (attachTag.empty()) return -1;
  for (size_t i = 0; i < run.ActorIndex.size(); ++i)
    if (EqualsNoCase(run.ActorIndex[i].Header.Tag, attachTag)) return static_cast<int>(i);
  return -1;
}

bool FindAttachedMesh(const ConversionRun& run, const StaticMeshState& meshes, const BrushActor& mover,
                      StaticMeshRecord& mesh) {
  const int a = FindAttachedActor(run, mover.AttachTag);
  if (a < 0) return false;
  const ActorIndexEntry& actor = run.ActorIndex[static_cast<size_t>(a)];
  if (FindAvailableMesh(meshes, actor.Header.Class) < 0) return false;
  Pos pos = actor.Start;
  return ReadStaticMesh(run.Document, pos, "Class=" + actor.Header.Class + " ", mesh);
}

void ConvertMover(ConversionRun& run, StaticMeshState& meshes, const BrushActor& mover, XmlElement parent) {
  SceneWriter& w = run.Writer;
  const ActorHeader& h = mover.Header;

  StaticMeshRecord attached;
  const bool hasAttached = FindAttachedMesh(run, meshes, mover, attached);
  Rotator rotation = MoverSceneRotator(mover);
  // The transform takes roll and pitch from the attached mesh but keeps the mover's own yaw.
  if (hasAttached) rotation = Rotator{attached.Rotation.Roll, mover.Keys.BaseRot.Yaw - 16384, attached.Rotation.Pitch};

  const BrushTransform bt = OpenBrushTransform(run, mover, mover.Keys.BasePos, rotation, parent);
  ConvertBrushPolygons(run, mover, bt);

  std::string deferred;
  AppendToOutput(w, WriteMoverAnimation(run, bt.Name, MoverAnimationKeys(mover), deferred), true);

  const std::string timer = bt.Name + "TIMER";
  // A mover without a valid polygon has no box (Lo above Hi): a sensor of negative size would
  // make the scene invalid, so it gets none.
  const Bounds3 box = BrushBounds(mover);
  const bool hasBox = box.Lo.x <= box.Hi.x && box.Lo.y <= box.Hi.y && box.Lo.z <= box.Hi.z;
  if (HasValue(mover.InitialState) && hasBox) {
    const TriggerRecord sensor = MoverSensorRecord(run, mover);
    AppendToOutput(w, WriteTriggerSensor(run, sensor, bt.ShapeParent), true);
    AddRoute(w, sensor.Header.Name, kTriggerEnterTime, timer, "startTime");
    // Trigger-class actors fired by the mover's Event react to its sensor as to a trigger.
    if (!h.Event.empty()) {
      // Copied so that SensorWritten is set only in the recorded triggers; one copy is appended
      // for each matching actor.
      TriggerRecord entry = sensor;
      entry.SensorWritten = true;  // it stands in the mover already
      for (const ActorIndexEntry& actor : run.ActorIndex)
        if (EqualsNoCase(actor.Header.Tag, h.Event) && ContainsNoCase(actor.Header.Class, "Trigger"))
          AppendTrigger(run.Triggers, entry);
    }
  }

  if (!h.Tag.empty()) {
    // Finds only triggers already in run.Triggers, so they have to be recorded before this mover
    // is converted.
    const int i = FindTriggerByEvent(run.Triggers, h.Tag);
    if (i >= 0) RouteFromTrigger(run, i, kTriggerEnterTime, timer, "startTime");
  }

  if (hasAttached) {
    // The mesh is written inside the mover's transform, which already carries its roll and pitch;
    // keeping them here would apply them twice.
    attached.Rotation = Rotator{0, -16384, 0};
    AppendToOutput(w, WriteMeshInline(run, meshes, attached, bt.ShapeParent, true, true), true);
  }

  CloseBrushTransform(run, mover, bt, deferred);
}

void PassMovers(ConversionRun& run, StaticMeshState& meshes) {
  // Without actors the brush reader would take polygon lists for movers.
  if (!run.Settings.Movers || !run.Document.HasActors) return;
  // Numbers the movers across all passes, so the progress count doesn't restart with each class.
  int n = 1;
  for (const MoverPassSpec& pass : kMoverPasses) {
    Pos pos = 1;
    BrushActor mover;
    while (ReadBrushActor(run, pos, pass.Pattern, mover)) {
      run.EnterActor(mover.Start, mover.Header.Name);
      run.Progress.Item(n, 0, pass.OnLabel + std::to_string(n));
      ConvertMover(run, meshes, mover, run.Writer.CurrentParent);
      ++n;
      run.CheckCancel();
    }
  }
}

void PassMovers(ConversionRun& run) { PassMovers(run, run.Meshes); }

// Searches for the same patterns as PassMovers and stops at the first hit; a result of 0 means
// none was found.
bool HasMoverBlocks(const T3DDocument& doc) {
  if (!doc.HasActors) return false;
  for (const MoverPassSpec& pass : kMoverPasses)
    if (FindActorClass(doc, pass.Pattern, 1) != 0) return true;
  return false;
}

}  // namespace marovin
