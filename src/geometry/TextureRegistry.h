#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: texture registry, appearance counters and written-name lists.
struct TextureRegistry {};

}  // namespace marovin
