#pragma once
// Sound actors as scene sounds: looping ambient sounds, dynamic sounds that a script plays at
// random intervals, and sounds that a trigger's sensor starts and stops.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Unreal.h"
#include "environment/SoundNode.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

// One sound actor (AmbientSound, TriggeredAmbientSound, or the place of a DynamicAmbientSound).
struct AmbientSoundRecord {
  ActorHeader Header;
  SoundProps Sound;
  Vec3 Location;  // Unreal units
};

inline constexpr int kDynamicSoundSlots = 16;

// One DynamicAmbientSound. The parser resets every field but bDontRepeat, which keeps the
// previous actor's value when the key is absent.
struct DynamicSoundRecord {
  bool bInitiallyOn = false;
  std::array<std::string, kDynamicSoundSlots + 1> Sounds;  // entries 0 to 15 are used
  int16_t SoundCount = 0;                                  // non-empty entries 0 to 15
  double playProbability = 0.6;                            // read; the script always uses .6
  double minReCheckTime = 5;
  double maxReCheckTime = 10;
  bool bDontRepeat = false;
  AmbientSoundRecord Ambient;
};

// Each reader finds the next block matching search (case-sensitive) from pos; pos moves past
// its "End Actor". False when there is none.
bool ParseAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, AmbientSoundRecord& record);
// The same with the caller's block, kept from one search to the next (its class entry starts the
// next search).
bool ParseAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, AmbientSoundRecord& record,
                       ActorBlock& block);
bool ParseDynamicAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search, DynamicSoundRecord& record);
// AmbSound, when set, wins over AmbientSound.
bool ParseTriggeredAmbientSound(const T3DDocument& doc, Pos& pos, std::string_view search,
                                AmbientSoundRecord& record);

// A Transform at the record's place holding the Sound named name (its clip is named name too);
// the element goes under CurrentParent. Negates record.Location's Y. The text's last line has no
// line end.
std::string WriteAmbientSound(ConversionRun& run, AmbientSoundRecord& record, const std::string& name);
// The same for a sound that neither loops nor starts by itself; its clip is named by the actor.
std::string WriteTriggeredAmbientSound(ConversionRun& run, AmbientSoundRecord& record);
// The timer, one non-looping sound per used entry, the Script that picks among them, and the
// routes. The ROUTE lines end the text, or join the deferred routes with CheckEnclose.
std::string WriteDynamicAmbientSound(ConversionRun& run, const DynamicSoundRecord& record);

// "Writing Ambient Sounds": every AmbientSound, then every DynamicAmbientSound.
void PassAmbientSounds(ConversionRun& run);
// The sounds started and stopped by triggers (after the trigger lights).
void PassTriggeredSounds(ConversionRun& run);

}  // namespace marovin
