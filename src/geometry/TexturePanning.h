#pragma once
// Pass 14: one shared animation per texture-transform effect that surfaces used.

namespace marovin {

struct ConversionRun;

// True when any surface used a panned or wavy texture transform.
bool HasTexturePanning(const ConversionRun& run);
void PassTexturePanning(ConversionRun& run);

}  // namespace marovin
