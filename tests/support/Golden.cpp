/*
 * Checks a produced file against its golden copy, or overwrites that copy in update mode. The
 * produced file is read and checked first in both modes, so an empty result can neither pass nor
 * become the new golden.
 */
#include "support/Golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/SceneCheck.h"

namespace marovin::testing {

namespace {

std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
    // Reached when every line matched although the strings are unequal: getline drops the newline,
    // so "a\n" against "a" ends here.
    if (ea && eb) return "files differ only in their last bytes";
    if (ea || eb || la != lb)
      return "line " + std::to_string(line) + ":\n  golden: " + (ea ? "<end>" : la) + "\n  actual: " + (eb ? "<end>" : lb);
  }
}

}  // namespace

void ExpectGolden(const std::string& goldenName, const std::string& actualPath) {
  const std::string golden = SourceDir() + "/tests/golden/" + goldenName;
  const std::string actual = ReadFile(actualPath);
  ASSERT_FALSE(actual.empty()) << actualPath << " is empty or missing";
  const char* update = std::getenv("MAROVIN_UPDATE_GOLDEN");
  // Only the exact value 1 updates; any other value, such as 0, still compares.
  if (update && std::string(update) == "1") {
    WriteFile(golden, actual);
    return;
  }
  ASSERT_TRUE(Exists(golden)) << "no golden file " << golden << " (run with MAROVIN_UPDATE_GOLDEN=1 and review it)";
  const std::string want = ReadFile(golden);
  EXPECT_TRUE(want == actual) << goldenName << " differs from " << actualPath << "\n" << FirstDifference(want, actual);
}

}  // namespace marovin::testing
