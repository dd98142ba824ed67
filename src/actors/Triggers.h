#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: trigger table.
struct TriggerState {};

}  // namespace marovin
