#include "environment/SoundNode.h"

#include <algorithm>

#include "actors/AssetLookup.h"
#include "conversion/ConversionRun.h"
#include "core/FileSystem.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

// Keys of the sound node's prototypes, one per shape of its clip.
constexpr char kSoundUsingClip[] = "sound using a clip";
constexpr char kSoundStartedClip[] = "sound defining a started clip";
constexpr char kSoundStoppedClip[] = "sound defining a clip";

// Reads through a 32-bit value and limits it, so that 40000 becomes 32767 instead of wrapping to a
// negative number. When the key is absent the target keeps its default.
bool ReadInt16Key(const BlockKeys& keys, std::string_view key, int16_t& target) {
  int32_t v = target;
  if (!keys.Read(key, v)) return false;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  target = static_cast<int16_t>(v);
  return true;
}

void ResetSoundProps(SoundProps& props) {
  props.AnyFound = false;
  props.AmbientSound.clear();
  props.SoundRadius = 32;
  props.SoundVolume = 128;
  props.SoundPitch = 64;
  props.TransientSoundVolume = 1.0;
  props.TransientSoundRadius = 0;
  props.Loop = true;
}

}  // namespace

void ReadSoundProps(const BlockKeys& keys, SoundProps& props) {
  ResetSoundProps(props);
  bool any = false;
  any |= keys.Read("AmbientSound=", props.AmbientSound);
  any |= keys.Read("SoundRadius=", props.SoundRadius);
  any |= ReadInt16Key(keys, "SoundVolume=", props.SoundVolume);
  any |= ReadInt16Key(keys, "SoundPitch=", props.SoundPitch);
  any |= keys.Read("TransientSoundVolume=", props.TransientSoundVolume);
  any |= keys.Read("TransientSoundRadius=", props.TransientSoundRadius);
  props.AnyFound = any;
}

bool ParseSoundProps(const T3DDocument& doc, Pos s, Pos e, SoundProps& props) {
  // Every key holds "Sound": without it in the block, none of them can be there.
  const Pos p = FindWithin(doc.Text, "Sound", s, e - 1);
  if (p <= 0 || p >= e) {
    ResetSoundProps(props);
    return false;
  }
  // A key holds "Sound" at most 9 bytes after its start: none starts before the first "Sound"
  // less 9, and the walk begins there (a brush's polygon list comes before its sound keys).
  constexpr Pos kSoundInKeyAt = 9;
  const Pos from = std::max(s, p - kSoundInKeyAt);
  const BlockKeys keys(doc, from, e,
                       {"AmbientSound=", "SoundRadius=", "SoundVolume=", "SoundPitch=", "TransientSoundVolume=",
                        "TransientSoundRadius="});
  ReadSoundProps(keys, props);
  return true;
}

bool ParseSoundPropsOfAmbient(const T3DDocument& doc, Pos s, Pos e, SoundProps& props) {
  return ParseSoundPropsOfAmbientAt(doc, s, e, FindWithin(doc.Text, "AmbientSound=", s, e - 1), props);
}

bool ParseSoundPropsOfAmbientAt(const T3DDocument& doc, Pos s, Pos e, Pos ambientAt, SoundProps& props) {
  if (ambientAt <= 0 || ambientAt >= e) {
    ResetSoundProps(props);
    return false;
  }
  return ParseSoundProps(doc, s, e, props);
}

std::string WriteSoundNode(ConversionRun& run, const SoundProps& props, const std::string& name, XmlElement parent) {
  std::string text;
  AppendSoundNode(run, props, name, parent, text);
  return text;
}

void AppendSoundNode(ConversionRun& run, const SoundProps& props, const std::string& name, XmlElement parent,
                     std::string& text) {
  if (EqualsNoCase(props.AmbientSound, "")) return;
  SceneWriter& w = run.Writer;
  // Sound'Pkg.Group.wind1' -> wind1
  std::string_view soundName = props.AmbientSound;
  const size_t dot = soundName.rfind('.');
  if (dot != std::string_view::npos) soundName.remove_prefix(dot + 1);
  if (!soundName.empty()) soundName.remove_suffix(1);
  std::string wav;
  wav.reserve(soundName.size() + 4);
  wav.append(soundName).append(".wav");
  const std::string file = SceneLink(std::move(wav));
  const std::string ownClip = name.empty() ? "AC_" + std::string(soundName) : std::string();
  const std::string& clip = name.empty() ? ownClip : name;

  const double r = (props.SoundRadius + 1) * 25 * run.Settings.MapScale * run.Settings.SoundRadiusScale;
  const std::string pitch = FormatFlt(props.SoundPitch / 64.0);
  const std::string maxFront = FormatFlt(r), minFront = FormatFlt(r / 4);
  // Back distances are distances too: negative ones are rejected by the readers.
  const std::string& minBack = minFront;
  const std::string& maxBack = maxFront;
  const std::string intensity = FormatFlt(props.SoundVolume / 255.0);

  // Each identifier is asked for once: the same name always gets the same one.
  const std::string& soundId = w.Id("S_" + name);
  const auto [defined, isNew] = run.Lights.ClipNames.try_emplace(ToLower(clip));
  if (isNew) defined->second = w.Id(clip);
  const std::string& clipId = defined->second;

  // The node is a copy of one of three shapes: a clip used again, or defined with or without a
  // start time.
  const bool started = props.Loop || !props.IsTriggered || props.bInitiallyOn;
  const char* const shape = !isNew ? kSoundUsingClip : started ? kSoundStartedClip : kSoundStoppedClip;
  XmlElement sound = XmlAppendPrototype(w, shape, parent, [&](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Sound");
    for (const char* a : {"DEF", "intensity", "maxFront", "maxBack", "minFront", "minBack"})
      XmlSetAttribute(sw, made, a, "");
    XmlElement audio = XmlCreateElement(sw, "AudioClip");
    if (!isNew) {
      XmlSetAttribute(sw, audio, "USE", "");
    } else {
      for (const char* a : {"DEF", "loop", "pitch"}) XmlSetAttribute(sw, audio, a, "");
      if (started) XmlSetAttribute(sw, audio, "startTime", "1");
      XmlSetAttribute(sw, audio, "url", "");
    }
    XmlAppendChild(made, audio);
    return made;
  });
  XmlSetValuesInOrder(sound, {soundId, intensity, maxFront, maxBack, minFront, minBack});
  XmlElement audio = sound.first_child();
  if (!isNew) XmlSetValuesInOrder(audio, {clipId});
  else if (started) XmlSetValuesInOrder(audio, {clipId, XmlBool(props.Loop), pitch, "1", file});
  else XmlSetValuesInOrder(audio, {clipId, XmlBool(props.Loop), pitch, file});

  // Room for the whole node at once: the clip's url and the identifiers are most of it.
  text.reserve(text.size() + 256 + 2 * soundId.size() + 2 * clip.size() + file.size());
  // One line of the node: its parts, then the line end.
  auto line = [&text](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    text += a;
    text += b;
    text += c;
    text += NewLine;
  };
  line("DEF ", soundId, " Sound {");
  line("  intensity ", intensity);
  line("  minBack ", minBack);
  line("  minFront ", minFront);
  line("  maxBack ", maxBack);
  line("  maxFront ", maxFront);
  if (!isNew) {
    line("  source  USE ", clipId);
  } else {
    line("  source DEF ", clipId, " AudioClip  {");
    line("   loop ", TextBool(props.Loop));
    line("   pitch ", pitch);
    if ((props.IsTriggered && props.bInitiallyOn) || props.Loop) line("   startTime 1");
    line("   url [", QuoteText(file), "]");
    line("  }");
  }
  AppendLine(text, " }");

  // Every sound is placed beside the run's output: a link looked for in vain is not looked for
  // again, nor its place made.
  std::unordered_set<std::string>& notFound = run.Lights.SoundsNotFound;
  if (notFound.count(file) != 0) return;
  std::string destination = FolderOf(run.Options.TextOutFileName) + file;
  AssetContext ctx{run.Options.TextOutFileName, run.Progress, &run.Listings, &run.AssetFolders};
  if (!AssetInPlace(destination, ctx)) {
    const std::string lookedFor = destination;
    if (!PlaceAsset(destination, run.Options.TextSearchPathSnd, run.Assets.Sound, ctx, &lookedFor)) {
      AddUnique(run.MissingSounds, destination);
      notFound.insert(file);
    }
  }
}

}  // namespace marovin
