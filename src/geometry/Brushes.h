#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: brush conversion state.
struct BrushState {};

}  // namespace marovin
