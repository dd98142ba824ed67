/*
 * Converts whole level texts from the corpus folder and judges the scene files that come out. Each
 * conversion goes through one helper, which builds a new application state from the command-line
 * defaults, so no options carry over between runs. One test hands the written scenes to a scene
 * reader and expects no warnings beyond the permitted ones; the other compares the scenes of two
 * copies that differ only in line endings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/RunFixture.h"
#include "conversion/Driver.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;

const char* const kLevels[] = {"ue1-deathmatch", "DM-Liandri", "DM-Deck17"};

ConversionResult Convert(const std::string& in, const std::string& out, bool flux, bool enclose) {
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  app.Options.CheckBeep = 0;
  if (flux) {
    app.Options.OptionFlux = true;
    app.Options.OptionVRML97 = false;
  }
  app.Options.CheckEnclose = enclose ? 1 : 0;
  testing::RecordingProgress host;
  return ConvertMap(app, host, in, out);
}

// Every real level, with every pass on, in both text encodings and the XML one, loads in a real
// scene reader. No asset library comes with the levels: inlines of missing meshes may not load.
TEST(Corpus, EveryLevelLoadsInBothEncodings) {
  for (const char* level : kLevels) {
    const std::string in = testing::CorpusDir() + "/" + level + ".t3d";
    ASSERT_TRUE(testing::Exists(in)) << in;
    for (bool flux : {false, true}) {
      TempDir dir;
      const std::string out = dir / (std::string(level) + ".wrl");
      // flux is passed for both switches, so enclosing is tried only together with the .x3dv
      // encoding. The request still names a .wrl file in that case.
      ConversionResult r = Convert(in, out, flux, flux);
      ASSERT_TRUE(r.Ok) << r.Message;
      for (const char* ext : {flux ? ".x3dv" : ".wrl", ".x3d"}) {
        testing::SceneCheckOptions o;
        o.MissingInlines = true;
        auto w = testing::UnexpectedSceneWarnings(dir / (std::string(level) + ext), o);
        EXPECT_TRUE(w.empty()) << level << ext << "\n" << testing::JoinLines(w);
      }
    }
  }
}

TEST(Corpus, LineFeedOnlyCopyConvertsToTheSameScene) {
  const std::string original = ReadFile(testing::CorpusDir() + "/ue1-deathmatch.t3d");
  // Without a CR LF pair in the original, both copies would be equal and the comparison would
  // prove nothing.
  ASSERT_NE(original.find("\r\n"), std::string::npos);
  std::string lf;
  lf.reserve(original.size());
  // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < original.size(); ++i)
    if (!(original[i] == '\r' && i + 1 < original.size() && original[i + 1] == '\n')) lf.push_back(original[i]);
  // Two folders let both copies keep the name level.t3d, so a difference in the scenes cannot come
  // from the file name.
  TempDir a, b;
  testing::WriteFile(a / "level.t3d", original);
  testing::WriteFile(b / "level.t3d", lf);
  ASSERT_TRUE(Convert(a / "level.t3d", a / "level.wrl", false, false).Ok);
  ASSERT_TRUE(Convert(b / "level.t3d", b / "level.wrl", false, false).Ok);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two entire scenes.
  EXPECT_TRUE(ReadFile(a / "level.wrl") == ReadFile(b / "level.wrl"));
  EXPECT_TRUE(ReadFile(a / "level.x3d") == ReadFile(b / "level.x3d"));
}

}  // namespace
}  // namespace marovin
