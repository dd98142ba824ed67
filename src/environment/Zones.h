#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: level and zone facts: fog, ambient light, pan speeds, sky zone.
struct LevelRecord {};

}  // namespace marovin
