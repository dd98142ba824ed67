#pragma once
// Whole-scene comparisons against reviewed files in tests/golden/. Set MAROVIN_UPDATE_GOLDEN=1 to
// write the files anew (then review the difference by hand before committing it).
#include <string>

namespace marovin::testing {

// Compares the file at actualPath with tests/golden/<goldenName>, byte for byte; on a difference
// the failure names the first differing line.
void ExpectGolden(const std::string& goldenName, const std::string& actualPath);

}  // namespace marovin::testing
