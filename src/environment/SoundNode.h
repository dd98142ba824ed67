#pragma once
// Sound properties that any actor may carry, and the writer of one Sound node with its clip.
#include <cstdint>
#include <string>

#include "core/Unreal.h"
#include "core/XMLutils.h"

namespace marovin {

struct ConversionRun;

struct SoundProps {
  bool AnyFound = false;  // at least one of the six sound keys was present
  std::string AmbientSound;
  double SoundRadius = 0;
  int16_t SoundVolume = 0;
  int16_t SoundPitch = 0;
  double TransientSoundVolume = 0;  // read, not written
  double TransientSoundRadius = 0;  // read, not written
  bool Loop = false;
  bool IsTriggered = false;
  std::string AmbSound;
  bool bInitiallyOn = false;
  bool bPlayOnceOnly = false;
  double rePlayTime = 0;
  double rePlayVariance = 0;
};

// Resets the first seven fields, then reads the six sound keys of the block s..e. True when the
// block holds the text "Sound".
bool ParseSoundProps(const T3DDocument& doc, Pos s, Pos e, SoundProps& props);
// ParseSoundProps for an actor whose sound is written only when it names an AmbientSound (as
// AppendSoundNode does): without "AmbientSound=" in the block the other keys are not read, the
// fields are only reset and the result is false.
bool ParseSoundPropsOfAmbient(const T3DDocument& doc, Pos s, Pos e, SoundProps& props);
// The same with the block's first "AmbientSound=" already found (as BlockKeys::At gives it; 0 or
// e and past: none).
bool ParseSoundPropsOfAmbientAt(const T3DDocument& doc, Pos s, Pos e, Pos ambientAt, SoundProps& props);
// The same reset and reads from keys found for a whole block; a walk that includes the six sound
// keys (AmbientSound=, SoundRadius=, SoundVolume=, SoundPitch=, TransientSoundVolume=,
// TransientSoundRadius=) serves them without another search.
void ReadSoundProps(const BlockKeys& keys, SoundProps& props);

// One Sound node named "S_" + name, its AudioClip defined once per conversion (clip name = name,
// or "AC_" + the sound's name when name is empty) and used again after that. The element goes to
// parent; the ".wav" file is placed next to the scene. Empty when AmbientSound is empty.
std::string WriteSoundNode(ConversionRun& run, const SoundProps& props, const std::string& name, XmlElement parent);
// The same, its text added to text.
void AppendSoundNode(ConversionRun& run, const SoundProps& props, const std::string& name, XmlElement parent,
                     std::string& text);

}  // namespace marovin
