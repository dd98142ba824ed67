#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: light scripts and trigger-light state.
struct LightState {};

}  // namespace marovin
