/*
 * Checks two helpers of the scene tests, the filter for reader lines and the file reader, with
 * single lines and small files in a temporary folder, so the reader program is never started.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/SceneCheck.h"

namespace marovin::testing {
namespace {

TEST(SceneCheck, AcceptsAMissingSoundFileOnlyWhenItIsMissing) {
  TempDir dir;
  WriteFile(dir / "here.wav", "RIFF");
  // The scene is never written: its path only supplies the folder against which gone.wav and
  // here.wav are resolved.
  const std::string scene = dir / "level.wrl";
  const struct {
    std::string line;
    bool accepted;
  } cases[] = {
      {"Warning: Sound: Sound file \"gone.wav\" cannot be loaded: no such file", true},
      {"Warning: Sound: Sound file \"file://" + dir.Path() + "/gone.wav\" cannot be loaded", true},
      {"Warning: Sound: Sound file \"here.wav\" cannot be loaded: bad header", false},
      {"Warning: Sound: Sound file cannot be loaded", false},
      {"ALSA lib confmisc.c:855:(parse_card) cannot find card '0'", false},
      {"Warning: VRML/X3D: Missing X3D version number", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptedSceneLine(c.line, scene), c.accepted) << c.line;
}

TEST(SceneCheck, ReadingAMissingFileFailsTheTest) {
  TempDir dir;
  // The macro catches the failure that ReadFile reports, so this test passes only when that
  // failure occurs.
  EXPECT_NONFATAL_FAILURE(ReadFile(dir / "absent.t3d"), "cannot read");
}

}  // namespace
}  // namespace marovin::testing
