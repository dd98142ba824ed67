#include "environment/Sounds.h"

#include <iterator>
#include <utility>
#include <vector>

#include "actors/Triggers.h"
#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

// Key of the prototype of the Transform that places a sound.
constexpr char kPlacedSoundShape[] = "placed sound";

// The header, place and sound properties of a block already found, from its keys (a walk that
// includes " Location=" and the sound keys).
void ReadAmbientBlock(const ActorBlock& block, const BlockKeys& keys, AmbientSoundRecord& record) {
  record.Sound.bInitiallyOn = true;
  record.Header = block.Header;
  record.Location = keys.Vector(" Location=");
  ReadSoundProps(keys, record.Sound);
}

// The script fields' fixed texts, made once rather than for every field of every actor.
const std::string kSetTestSound = "set_testsound", kIntervalChanged = "interval_changed",
                  kEnableChanged = "enable_changed", kPlayProbability = "playProbability", kNumSounds = "numSounds",
                  kMinReCheckTime = "minReCheckTime", kMaxReCheckTime = "maxReCheckTime", kRePlayTime = "rePlayTime",
                  kLastSound = "lastSound", kDontRepeat = "bDontRepeat", kInitiallyOn = "bInitiallyOn";
const std::string kSFTime = "SFTime", kSFBool = "SFBool", kSFFloat = "SFFloat", kSFInt32 = "SFInt32";
const std::string kInputOnly = "inputOnly", kOutputOnly = "outputOnly", kInputOutput = "inputOutput";
const std::string kNone(kNoValue), kPointSix = ".6", kOne = "1", kMinusOne = "-1";

// The one source of a dynamic sound's name: slot 2 of actor Amb3 gives DYNAMBSOUNDAmb3_2. The clip
// definition and the route that starts it must agree on it, so both call this function.
std::string DynamicClipName(const std::string& name, int index) {
  return "DYNAMBSOUND" + name + "_" + std::to_string(index);
}

// Picks one used entry by index; the first entry's branch is always written.
void AppendSoundChoice(std::vector<std::string>& body, const std::vector<int>& used, const std::string& value) {
  // Written without looking at the list, because each "else if" below needs an "if" to follow.
  body.push_back("        if (i==0)");
  body.push_back("            sound1_changed = " + value + ";");
  for (int i : used) {
    if (i == 0) continue;
    body.push_back("        else if (i==" + std::to_string(i) + ")");
    // Slots count from 0 but the script's outputs count from 1: slot 2 sets sound3_changed, the
    // name that the Script's field and its route also use.
    body.push_back("            sound" + std::to_string(i + 1) + "_changed = " + value + ";");
  }
}

// Builds a script of two functions. The first may start a sound when the scene loads; the second
// runs on each cycle of the timer, may start another sound, and then draws the next waiting time.
// Only the sound choices differ between actors, since the settings reach the script as fields.
std::vector<std::string> DynamicScriptBody(const std::vector<int>& used) {
  std::vector<std::string> body = {
      "function initialize(value,time){",
      "    if (bInitiallyOn){",
      "        i = Math.round(Math.random() * numSounds);",
      "        date1 = new Date();",
      "        time1 = date1.getTime();",
      "        var t = new SFTime(time1);",
  };
  AppendSoundChoice(body, used, "t");
  body.insert(body.end(), {
                              "        lastSound = i;",
                              "    }",
                              "}",
                              "function set_testsound(value,time) {",
                              "    if (Math.random() < playProbability){",
                              "        var i = Math.round(Math.random() * numSounds);",
                              "        while( i == lastSound && bDontRepeat && numSounds > 1 )",
                              "            i = Math.round(Math.random() * numSounds);",
                          });
  // Passes on the value of the timer's event, so the chosen sound gets the time of that cycle as
  // its start time.
  AppendSoundChoice(body, used, "value");
  // An active TimeSensor ignores a new cycle interval, hence the order off, interval, on. With
  // limits of 5 and 10 a random 0.5 gives (10 - 5) * 0.5 + 5 = 7.5 seconds.
  body.insert(body.end(), {
                              "        lastSound = i;",
                              "    }",
                              "    rePlayTime = (maxReCheckTime-minReCheckTime)*Math.random() + minReCheckTime;",
                              "    enable_changed = false;",
                              "    interval_changed = rePlayTime;",
                              "    enable_changed = true;",
                              "  }",
                          });
  return body;
}

// The script source for one set of used entries; the next actor most often uses the same set.
struct DynamicScriptSource {
  bool Made = false;
  std::vector<int> Used;
  std::string Url;     // the XML url
  std::string Quoted;  // the text scene's quoted url, with the blank before its closing quote
  XmlElement LastScript;  // the last Script element written for these entries
};

const DynamicScriptSource& ScriptSourceFor(const std::vector<int>& used, DynamicScriptSource& source) {
  if (source.Made && source.Used == used) return source;
  // The quoted url runs from "javascript:" to the blank before the closing quote.
  std::string url = "javascript:";
  url += NewLine;
  for (const std::string& b : DynamicScriptBody(used)) AppendLine(url, b);
  source.Quoted = QuoteText(url + " ");
  source.Url = std::move(url);
  source.Used = used;
  source.Made = true;
  source.LastScript = XmlElement();
  return source;
}

}  // namespace

bool ParseAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, AmbientSoundRecord& record) {
  ActorBlock block;
  return ParseAmbientSound(doc, pos, search, record, block);
}

bool ParseAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, AmbientSoundRecord& record,
                       ActorBlock& block) {
  record.Sound.bInitiallyOn = true;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const BlockKeys keys(doc, block.Start, block.End,
                       {" Location=", "AmbientSound=", "SoundRadius=", "SoundVolume=", "SoundPitch=",
                        "TransientSoundVolume=", "TransientSoundRadius="});
  ReadAmbientBlock(block, keys, record);
  return true;
}

namespace {

// The entry a "Sounds(" at p (1-based) names when a key "Sounds(0)=" to "Sounds(15)=" starts there,
// or -1.
int SoundEntryAt(const std::string& text, Pos p) {
  size_t i = static_cast<size_t>(p - 1) + 7;  // past "Sounds("
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  const char d = at(i);
  if (d < '0' || d > '9') return -1;
  int entry = d - '0';
  if (d == '1' && at(i + 1) >= '0' && at(i + 1) <= '5') {
    entry = 10 + (at(i + 1) - '0');
    ++i;
  }
  return at(i + 1) == ')' && at(i + 2) == '=' ? entry : -1;
}

}  // namespace

bool ParseDynamicAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, DynamicSoundRecord& record) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const Pos s = block.Start, e = block.End;
  static_assert(kDynamicSoundSlots == 16, "one key per sound entry below");
  static constexpr std::string_view kSoundKeys[kDynamicSoundSlots] = {
      "Sounds(0)=",  "Sounds(1)=",  "Sounds(2)=",  "Sounds(3)=",  "Sounds(4)=",  "Sounds(5)=",
      "Sounds(6)=",  "Sounds(7)=",  "Sounds(8)=",  "Sounds(9)=",  "Sounds(10)=", "Sounds(11)=",
      "Sounds(12)=", "Sounds(13)=", "Sounds(14)=", "Sounds(15)="};
  // The other keys of the block found in one walk.
  const BlockKeys keys(doc, s, e,
                       {"bInitiallyOn=", "playProbability=", "minReCheckTime=", "maxReCheckTime=", "bDontRepeat=",
                        " Location=", "AmbientSound=", "SoundRadius=", "SoundVolume=", "SoundPitch=",
                        "TransientSoundVolume=", "TransientSoundRadius="});
  record.bInitiallyOn = false;
  for (int i = 0; i < kDynamicSoundSlots; ++i) record.Sounds[i].clear();
  record.SoundCount = 0;
  record.playProbability = 0.6;
  record.minReCheckTime = 5;
  record.maxReCheckTime = 10;
  keys.Read("bInitiallyOn=", record.bInitiallyOn);
  keys.Read("playProbability=", record.playProbability);
  keys.Read("minReCheckTime=", record.minReCheckTime);
  keys.Read("maxReCheckTime=", record.maxReCheckTime);
  keys.Read("bDontRepeat=", record.bDontRepeat);
  // Each entry's key is read where it first occurs: every one starts with "Sounds(".
  bool seen[kDynamicSoundSlots] = {};
  for (Pos p = FindWithin(doc.Text, "Sounds(", s, e); p > 0 && p <= e; p = FindWithin(doc.Text, "Sounds(", p + 1, e)) {
    const int i = SoundEntryAt(doc.Text, p);
    if (i < 0 || seen[i]) continue;
    seen[i] = true;
    ReadKey(doc, kSoundKeys[i], p, e, record.Sounds[i]);
  }
  for (int i = 0; i < kDynamicSoundSlots; ++i)
    if (!record.Sounds[i].empty()) ++record.SoundCount;
  ReadAmbientBlock(block, keys, record.Ambient);
  record.Ambient.Sound.Loop = false;
  return true;
}

bool ParseTriggeredAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search,
                                AmbientSoundRecord& record) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const BlockKeys keys(doc, block.Start, block.End,
                       {"AmbSound=", "bInitiallyOn=", "bPlayOnceOnly=", "rePlayTime=", "rePlayVariance=", " Location=",
                        "AmbientSound=", "SoundRadius=", "SoundVolume=", "SoundPitch=", "TransientSoundVolume=",
                        "TransientSoundRadius="});
  SoundProps& sound = record.Sound;
  sound.IsTriggered = true;
  // Each actor plays its own AmbSound: one left from the previous actor would replace its sound.
  sound.AmbSound.clear();
  keys.Read("AmbSound=", sound.AmbSound);
  keys.Read("bInitiallyOn=", sound.bInitiallyOn);
  keys.Read("bPlayOnceOnly=", sound.bPlayOnceOnly);
  keys.Read("rePlayTime=", sound.rePlayTime);
  keys.Read("rePlayVariance=", sound.rePlayVariance);
  ReadAmbientBlock(block, keys, record);
  if (!sound.AmbSound.empty()) sound.AmbientSound = sound.AmbSound;
  return true;
}

namespace {

// The scene text of a record's place, its Y negated in the record.
std::string SceneTranslation(const ConversionRun& run, AmbientSoundRecord& record) {
  record.Location.y = -record.Location.y;
  return PointToScene(record.Location, run.Settings.MapScale, run.Settings.SceneAxes);
}

// AppendAmbientSound with the record's place already made scene text.
void AppendAmbientSoundAt(ConversionRun& run, AmbientSoundRecord& record, const std::string& name,
                          const std::string& translation, std::string& text) {
  run.EnterActor(record.Header);
  SceneWriter& w = run.Writer;
  XmlElement transform = XmlAppendPrototype(w, kPlacedSoundShape, w.CurrentParent, [](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Transform");
    XmlSetAttribute(sw, made, "translation", "");
    return made;
  });
  XmlSetValuesInOrder(transform, {translation});

  AppendLine(text, " Transform {");
  text += " translation ";
  AppendLine(text, translation);
  AppendLine(text, " children [");
  AppendSoundNode(run, record.Sound, name, transform, text);
  AppendLine(text, " ]");
  text += "}";
}

// WriteAmbientSound's text, added to text.
void AppendAmbientSound(ConversionRun& run, AmbientSoundRecord& record, const std::string& name, std::string& text) {
  run.EnterActor(record.Header);
  const std::string translation = SceneTranslation(run, record);
  AppendAmbientSoundAt(run, record, name, translation, text);
}

}  // namespace

std::string WriteAmbientSound(ConversionRun& run, AmbientSoundRecord& record, const std::string& name) {
  std::string text;
  AppendAmbientSound(run, record, name, text);
  return text;
}

std::string WriteTriggeredAmbientSound(ConversionRun& run, AmbientSoundRecord& record) {
  run.EnterActor(record.Header);
  // With these three values WriteSoundNode writes no startTime in the text or the XML, so the clip
  // waits for a routed event instead of starting by itself.
  record.Sound.Loop = false;
  record.Sound.IsTriggered = true;
  record.Sound.bInitiallyOn = false;
  const std::string name = record.Header.Name;
  return WriteAmbientSound(run, record, name) + std::string(NewLine);
}

namespace {

std::string WriteDynamicSound(ConversionRun& run, const DynamicSoundRecord& record, DynamicScriptSource& cache) {
  run.EnterActor(record.Ambient.Header);
  SceneWriter& w = run.Writer;
  const std::string& n = record.Ambient.Header.Name;
  const std::string timer = "TIMER" + n;
  const std::string script = "SCRIPT" + n;
  std::vector<int> used;
  for (int i = 0; i < kDynamicSoundSlots; ++i)
    if (!record.Sounds[i].empty()) used.push_back(i);
  // Each used entry's clip and script field, named once.
  std::vector<std::string> clips, fields;
  for (int i : used) {
    clips.push_back(DynamicClipName(n, i));
    fields.push_back("sound" + std::to_string(i + 1) + "_changed");
  }

  const DynamicScriptSource& source = ScriptSourceFor(used, cache);
  std::string text;
  // Room for the sensor, each entry's sound, the script and its routes at once.
  text.reserve(1024 + source.Quoted.size() + used.size() * (640 + 4 * n.size()));
  WriteTimeSensor(w, timer, record.minReCheckTime, true, true, text, w.CurrentParent);
  if (!used.empty()) {
    // One copy serves every entry: each gets its sound and the actor's place afresh.
    // Every entry stands at the actor's place: its scene text is made once.
    AmbientSoundRecord copy = record.Ambient;
    const std::string translation = SceneTranslation(run, copy);
    for (size_t k = 0; k < used.size(); ++k) {
      copy.Sound.AmbientSound = record.Sounds[used[k]];
      AppendAmbientSoundAt(run, copy, clips[k], translation, text);
      text += NewLine;
    }
  }

  const std::string minTime = GeneralNumber(record.minReCheckTime);
  const std::string maxTime = GeneralNumber(record.maxReCheckTime);
  const std::string numSounds = std::to_string(used.empty() ? 1 : used.back() + 1);
  const std::string eventIn = ScriptFieldKeyword(w, "eventIn");
  const std::string eventOut = ScriptFieldKeyword(w, "eventOut");
  const std::string field = ScriptFieldKeyword(w, "field");
  // One script line: its keyword, then the rest.
  auto line = [&text](const std::string& keyword, std::string_view a, std::string_view b = {}) {
    text += keyword;
    text += a;
    text += b;
    text += NewLine;
  };

  const std::string scriptId = w.Id(script);
  AppendLine(text, "DEF " + scriptId + " Script {");
  line(eventIn, "  SFTime  set_testsound");
  for (const std::string& f : fields) line(eventOut, " SFTime  ", f);
  line(eventOut, " SFTime  interval_changed");
  line(eventOut, " SFBool  enable_changed");
  line(field, " SFFloat playProbability .6");
  line(field, " SFInt32 numSounds ", numSounds);
  line(field, " SFFloat minReCheckTime ", minTime);
  line(field, " SFFloat maxReCheckTime ", maxTime);
  line(field, " SFFloat rePlayTime 1");
  line(field, " SFInt32 lastSound -1");
  line(field, " SFBool  bDontRepeat ", TextBool(record.bDontRepeat));
  line(field, " SFBool  bInitiallyOn ", TextBool(record.bInitiallyOn));
  text += "url ";
  AppendLine(text, source.Quoted);
  AppendLine(text, "}");

  XmlElement e = XmlCreateElement(w, "Script");
  XmlSetAttribute(w, e, "DEF", scriptId);
  XmlSetAttribute(w, e, "url", source.Url);
  const std::string soundCount = std::to_string(record.SoundCount);
  if (cache.LastScript) {
    // The last script of these entries has the same fields: copies of them take this actor's
    // values, which are those of its number, times and flags.
    const size_t u = used.size();
    const std::pair<size_t, std::string_view> values[] = {{u + 4, soundCount},
                                                          {u + 5, minTime},
                                                          {u + 6, maxTime},
                                                          {u + 9, XmlBool(record.bDontRepeat)},
                                                          {u + 10, XmlBool(record.bInitiallyOn)}};
    size_t k = 0, next = 0;
    for (XmlElement f = cache.LastScript.first_child(); f; f = f.next_sibling(), ++k) {
      XmlElement copy = e.append_copy(f);
      if (next < std::size(values) && values[next].first == k) XmlSetAttribute(w, copy, "value", values[next++].second);
    }
  } else {
    XmlScriptField(w, e, kSetTestSound, kSFTime, kInputOnly, kNone);
    for (const std::string& f : fields) XmlScriptField(w, e, f, kSFTime, kOutputOnly, kNone);
    XmlScriptField(w, e, kIntervalChanged, kSFTime, kOutputOnly, kNone);
    XmlScriptField(w, e, kEnableChanged, kSFBool, kOutputOnly, kNone);
    XmlScriptField(w, e, kPlayProbability, kSFFloat, kInputOutput, kPointSix);
    XmlScriptField(w, e, kNumSounds, kSFInt32, kInputOutput, soundCount);
    XmlScriptField(w, e, kMinReCheckTime, kSFFloat, kInputOutput, minTime);
    XmlScriptField(w, e, kMaxReCheckTime, kSFFloat, kInputOutput, maxTime);
    XmlScriptField(w, e, kRePlayTime, kSFFloat, kInputOutput, kOne);
    XmlScriptField(w, e, kLastSound, kSFInt32, kInputOutput, kMinusOne);
    XmlScriptField(w, e, kDontRepeat, kSFBool, kInputOutput, XmlBool(record.bDontRepeat));
    XmlScriptField(w, e, kInitiallyOn, kSFBool, kInputOutput, XmlBool(record.bInitiallyOn));
  }
  XmlAppendChild(w.CurrentParent, e);
  cache.LastScript = e;

  // A children list cannot hold ROUTE statements: inside the enclosing Transform they wait.
  std::string& routes = run.Settings.EncloseInTransform ? w.Routes.RouteText : text;
  AddRoute(w, script, "interval_changed", timer, "set_cycleInterval", routes);
  AddRoute(w, script, "enable_changed", timer, "set_enabled", routes);
  AddRoute(w, timer, "cycleTime", script, "set_testsound", routes);
  for (size_t k = 0; k < used.size(); ++k) AddRoute(w, script, fields[k], clips[k], "startTime", routes);
  return text;
}

}  // namespace

std::string WriteDynamicAmbientSound(ConversionRun& run, const DynamicSoundRecord& record) {
  DynamicScriptSource source;
  return WriteDynamicSound(run, record, source);
}

void PassAmbientSounds(ConversionRun& run) {
  if (!run.Settings.Sounds) return;
  Pos pos = 1;
  AmbientSoundRecord sound;
  ActorBlock block;
  while (ParseAmbientSound(run.Document, pos, "Class=AmbientSound ", sound, block)) {
    const std::string name = sound.Header.Name;
    AppendToOutput(run.Writer, WriteAmbientSound(run, sound, name), true);
    run.HandOverText();
    run.CheckCancel();
  }
  pos = 1;
  DynamicSoundRecord dynamic;
  DynamicScriptSource source;
  while (ParseDynamicAmbientSound(run.Document, pos, "Class=DynamicAmbientSound ", dynamic)) {
    AppendToOutput(run.Writer, WriteDynamicSound(run, dynamic, source), true);
    run.HandOverText();
    run.CheckCancel();
  }
}

void PassTriggeredSounds(ConversionRun& run) {
  if (!run.Settings.Sounds) return;
  Pos pos = 1;
  AmbientSoundRecord sound;
  while (ParseTriggeredAmbientSound(run.Document, pos, "Class=TriggeredAmbientSound ", sound)) {
    const std::string& tag = sound.Header.Tag;
    // A trigger belongs to a sound when its event equals the sound's tag. A sound that no trigger
    // names is skipped entirely, as nothing could start it.
    const int first = FindTriggerByEvent(run.Triggers, tag);
    if (first >= 0) {
      const std::string text = WriteTriggeredAmbientSound(run, sound);
      // The clip is named by the actor: each sensor starts it on entry and stops it on exit.
      // Without a sound file no clip is written, and routes to it would dangle.
      const bool hasClip = !sound.Sound.AmbientSound.empty();
      // Several triggers may share one event, and each adds a pair of routes: two matching
      // triggers give four routes to the same clip.
      for (int i = first; hasClip && i >= 0; i = FindNextTriggerByEvent(run.Triggers, tag, i)) {
        RouteFromTrigger(run, i, kTriggerEnterTime, sound.Header.Name, "startTime");
        RouteFromTrigger(run, i, kTriggerExitTime, sound.Header.Name, "stopTime");
      }
      AppendToOutput(run.Writer, text, true);
    }
    run.CheckCancel();
  }
}

}  // namespace marovin
