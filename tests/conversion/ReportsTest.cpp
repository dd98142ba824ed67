/*
 * Checks the reports of missing files and the image preload script without converting a level. Rig
 * makes a ConversionRun from prepared options, the tests fill its name lists and flags by hand,
 * and then WriteMissingReports or WritePreloadScript works from that state. Reports are first
 * written and then committed through the run's Outputs, so files are examined only after both
 * steps. The script is returned as text and compared directly.
 */
#include "support/RunFixture.h"
#include "conversion/Reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// Members are destroyed in reverse order, so the run goes before the options, document and
// progress host it was made from, and the folder goes last.
struct Rig {
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  ConversionOptions options;
  std::unique_ptr<ConversionRun> run;
  std::vector<std::string> written;

  // Turns on the three check boxes these tests depend on. The setup function comes after them and
  // before the run is made, so a case can switch any of them off again.
  explicit Rig(const std::function<void(ConversionOptions&)>& setup = {}) {
    options = CommandLineDefaults();
    options.CheckDoSounds = 1;
    options.CheckDoMeshes = 1;
    options.CheckMakePreloadScript = 1;
    if (setup) setup(options);
    run = testing::MakeTestRun(host, options, AssetOptionsSet{}, doc);
  }
  // Only the path matters: no scene is written there. The reports take its name without the
  // extension, as in DM-DeckMissingSounds.txt.
  std::string Output() const { return dir / "DM-Deck.wrl"; }
  std::string Report(const char* kind) const { return dir / (std::string("DM-Deck") + kind); }
  // The reports are put in place with the rest of the conversion's files.
  std::string Write() {
    std::string text = WriteMissingReports(*run, Output(), written), error;
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(run->Outputs.Commit(error)) << error;
    return text;
  }
};

void Fill(NameList& list, const std::vector<std::string>& names) {
  for (const auto& n : names) AddUnique(list, n);
}

// Only the last extension is cut, so a.b.wrl keeps "a.b", and a name without an extension is used
// whole. The folder stays in front.
TEST(MissingReports, ReportPathFollowsTheOutputNameWithoutSeparator) {
  struct Case {
    const char* output;
    const char* path;
  } cases[] = {
      {"/maps/DM-Deck.wrl", "/maps/DM-DeckMissingTextures.txt"},
      {"/maps/DM-Deck.x3dv", "/maps/DM-DeckMissingTextures.txt"},
      {"level", "levelMissingTextures.txt"},
      {"/maps/a.b.wrl", "/maps/a.bMissingTextures.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingReportPath(c.output, "MissingTextures.txt"), c.path) << c.output;
}

// A report left by an earlier conversion would otherwise list files that are no longer missing.
// Deleted reports do not appear in the written list.
TEST(MissingReports, NothingMissingDeletesOldReportsAndShowsNothing) {
  Rig r;
  for (const char* kind : {"MissingTextures.txt", "MissingSounds.txt", "MissingMeshes.txt"})
    WriteFile(r.Report(kind), "old\r\n\r\n");
  EXPECT_EQ(r.Write(), "");
  for (const char* kind : {"MissingTextures.txt", "MissingSounds.txt", "MissingMeshes.txt"})
    EXPECT_FALSE(Exists(r.Report(kind))) << kind;
  EXPECT_TRUE(r.written.empty());
}

// The order goes by character code: A is 65, B is 66 and r is 114, so capitals come before small
// letters.
TEST(MissingReports, TextureNamesAreSortedByCharacterCode) {
  Rig r;
  Fill(r.run->MissingTextures, {"rock.png", "Brick.png", "Alpha.bmp"});
  r.run->TexturesMissing = true;
  const std::string text = r.Write();
  const std::string path = r.Report("MissingTextures.txt");
  // The file ends with an empty line after the names. The text to show has a heading with the path
  // instead, and no empty line at the end.
  EXPECT_EQ(ReadFile(path), "Alpha.bmp\r\nBrick.png\r\nrock.png\r\n\r\n");
  EXPECT_EQ(text, "There were missing textures. Please see " + path + "\r\nAlpha.bmp\r\nBrick.png\r\nrock.png\r\n");
  EXPECT_EQ(r.written, std::vector<std::string>{path});
  // Sorted in place.
  EXPECT_EQ(r.run->MissingTextures[0], "Alpha.bmp");
}

// The list holds a name but TexturesMissing is still false, so there is no report. Sounds and
// meshes have no such flag here and go by their lists.
TEST(MissingReports, TexturesAreReportedByTheFlagOnly) {
  Rig r;
  Fill(r.run->MissingTextures, {"a.jpg"});
  EXPECT_EQ(r.Write(), "");
  EXPECT_FALSE(Exists(r.Report("MissingTextures.txt")));
}

// The boxes have three states and only 1 counts as on. An empty list gives no file even when its
// box is on, as the meshes in the first case show.
TEST(MissingReports, SoundsAndMeshesNeedTheirCheckBoxAndANameInTheList) {
  struct Case {
    int doSounds, doMeshes;
    std::vector<std::string> sounds, meshes;
    bool soundFile, meshFile;
  } cases[] = {
      {0, 1, {"/out/a.wav"}, {}, false, false},
      {1, 0, {}, {"Pkg.Rock"}, false, false},
      {2, 2, {"/out/a.wav"}, {"Pkg.Rock"}, false, false},  // a grey check box is not on
      {1, 1, {"/out/a.wav"}, {}, true, false},
      {1, 1, {}, {"Pkg.Rock"}, false, true},
  };
  for (const auto& c : cases) {
    Rig r([&](ConversionOptions& o) {
      o.CheckDoSounds = c.doSounds;
      o.CheckDoMeshes = c.doMeshes;
    });
    // Old reports are in place beforehand, so a case that expects no file also checks that the old
    // one is deleted, including when the box is off.
    WriteFile(r.Report("MissingSounds.txt"), "old");
    WriteFile(r.Report("MissingMeshes.txt"), "old");
    Fill(r.run->MissingSounds, c.sounds);
    Fill(r.run->MissingMeshes, c.meshes);
    r.Write();
    EXPECT_EQ(Exists(r.Report("MissingSounds.txt")), c.soundFile) << c.doSounds;
    EXPECT_EQ(Exists(r.Report("MissingMeshes.txt")), c.meshFile) << c.doMeshes;
    if (c.soundFile) {
      EXPECT_EQ(ReadFile(r.Report("MissingSounds.txt")), "/out/a.wav\r\n\r\n");
    }
    if (c.meshFile) {
      EXPECT_EQ(ReadFile(r.Report("MissingMeshes.txt")), "Pkg.Rock\r\n\r\n");
    }
  }
}

// The written list holds both paths in the order of writing, textures before meshes, but the
// returned text describes only the meshes. Anyone who needs all the reports must use the list.
TEST(MissingReports, SeveralKindsWriteEveryFileAndShowTheLast) {
  Rig r;
  Fill(r.run->MissingTextures, {"Rock.jpg"});
  r.run->TexturesMissing = true;
  Fill(r.run->MissingMeshes, {"Tree", "Bush"});
  const std::string text = r.Write();
  const std::string meshes = r.Report("MissingMeshes.txt");
  EXPECT_EQ(ReadFile(r.Report("MissingTextures.txt")), "Rock.jpg\r\n\r\n");
  EXPECT_EQ(ReadFile(meshes), "Bush\r\nTree\r\n\r\n");
  EXPECT_EQ(text, "There were missing meshes. Please see " + meshes + "\r\nBush\r\nTree\r\n");
  EXPECT_EQ(r.written, (std::vector<std::string>{r.Report("MissingTextures.txt"), meshes}));
}

// Calls WriteMissingReports directly, because Rig::Write uses a folder that exists. The error has
// to come from this call, before any commit, and has to name the report rather than the scene.
TEST(MissingReports, AReportThatCannotBeWrittenFailsTheConversion) {
  Rig r;
  r.run->TexturesMissing = true;
  Fill(r.run->MissingTextures, {"Rock.jpg"});
  std::vector<std::string> written;
  const std::string output = r.dir / "no-such-folder/level.wrl";
  try {
    WriteMissingReports(*r.run, output, written);
    FAIL() << "no failure";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.Where.File, r.dir / "no-such-folder/levelMissingTextures.txt");
  }
}

// The fixed frame around the script. The HTML comment hides the code from browsers that do not
// know the SCRIPT element, and the "//" keeps the closing mark from being read as script.
const std::string kScriptHead = "<SCRIPT language=\"JavaScript\">\r\n<!--\r\nif (document.images)\r\n{\r\n";
const std::string kScriptTail = "}\r\n// -->\r\n</SCRIPT>\r\n";

// The prefix is joined to the name with nothing in between: "T" and "a.jpg" give "Ta.jpg", so an
// address has to bring its own slash. Images are numbered from 0 in list order.
TEST(PreloadScript, ListsEveryImageWithTheUrlPrefix) {
  struct Case {
    std::vector<std::string> images;
    const char* url;
    std::string body;
  } cases[] = {
      // A run without images still has the list's empty element.
      {{}, "http://x/", "  image0 = new Image();\r\n  image0.src = \"http://x/\";\r\n"},
      {{"a.jpg", "b.jpg"},
       "T",
       "  image0 = new Image();\r\n  image0.src = \"Ta.jpg\";\r\n"
       "  image1 = new Image();\r\n  image1.src = \"Tb.jpg\";\r\n"},
      {{"Pkg/Rock.png"}, "", "  image0 = new Image();\r\n  image0.src = \"Pkg/Rock.png\";\r\n"},
  };
  for (const auto& c : cases) {
    Rig r([&](ConversionOptions& o) { o.TextJavascriptURL = c.url; });
    Fill(r.run->PreloadImageList, c.images);
    const std::string script = WritePreloadScript(*r.run);
    EXPECT_EQ(script, kScriptHead + c.body + kScriptTail);
  }
}

// The list has an image, so the empty result comes from the check box alone. The grey state, 2,
// counts as off here too.
TEST(PreloadScript, NotMadeWhenUnchecked) {
  for (int check : {0, 2}) {
    Rig r([&](ConversionOptions& o) { o.CheckMakePreloadScript = check; });
    Fill(r.run->PreloadImageList, {"a.jpg"});
    EXPECT_EQ(WritePreloadScript(*r.run), "");
  }
}

}  // namespace
}  // namespace marovin
