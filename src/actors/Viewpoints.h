#pragma once
#include <string>
#include <vector>

namespace marovin {

struct ConversionRun;

// Per-run state: player starts and the default viewpoint name.
struct ViewpointState {};

}  // namespace marovin
