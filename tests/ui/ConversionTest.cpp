// Go: the conversion on its worker thread, its results in the window, and closing mid-way.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <filesystem>

#include "ui/ResultWindows.h"
#include "WindowFixture.h"

namespace marovin::ui::testing {
namespace {

namespace fs = std::filesystem;
using marovin::testing::CorpusDir;
using marovin::testing::Exists;
using marovin::testing::JoinLines;
using marovin::testing::ReadFile;
using marovin::testing::SourceDir;
using marovin::testing::UnexpectedSceneWarnings;
using marovin::testing::WriteFile;

std::string Example() { return SourceDir() + "/examples/TwoRooms.t3d"; }

// Bare names, so that listings of two folders can be compared, and sorted because directory
// iteration has no fixed order.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The first visible message box below the window, or null. Boxes that were closed but still exist
// as children are passed over.
QMessageBox* OpenMessage(QWidget& window) {
  for (QMessageBox* box : window.findChildren<QMessageBox*>())
    if (box->isVisible()) return box;
  return nullptr;
}

// Converts one level twice, through the window and then through the command line with the settings
// the window saved, and expects the same set of files with the same contents.
TEST_F(WindowTest, WholeLevelThroughGoEqualsTheCommandLine) {
  const std::string level = CorpusDir() + "/ue1-deathmatch.t3d";
  ASSERT_TRUE(Exists(level));
  // Each route gets its own folder but the same base name, so the two listings can be compared
  // name by name.
  fs::create_directories(dir_ / "gui");
  fs::create_directories(dir_ / "cli");
  Open();
  for (const char* c : {"CheckDoGeometry", "CheckMovers", "CheckXMLtoo"}) Check(c)->click();
  Button("OptionVRML97")->click();
  Button("OptionMeshes")->click();
  List("ListTerrainBMtypeOut")->setCurrentText("bmp");
  Field("TextLightRadiusScale")->setText("25");
  W().SetInputFile(QString::fromStdString(level));
  Output()->setText(QString::fromStdString(dir_ / "gui/ue1-deathmatch.wrl"));
  ASSERT_TRUE(Convert());
  ASSERT_EQ(W().LastResult().Conversions.size(), 1u);
  const ConversionResult& r = W().LastResult().Conversions[0];
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(Find<QLabel>("LabelPos")->text(), "Done");
  EXPECT_TRUE(Find<QLabel>("LabelProgress")->text().startsWith("Box: "));
  EXPECT_TRUE(GoButton()->isEnabled());
  EXPECT_TRUE(Button("CommandViewScene")->isEnabled());
  EXPECT_EQ(W().LastScene().toStdString(), dir_ / "gui/ue1-deathmatch.wrl");

  // The settings Go saved drive the command line to the same files.
  std::string cmd = std::string(MAROVIN_CLI_PATH) + " -q --settings '" + IniPath() + "' '" + level + "' '" +
                    (dir_ / "cli/ue1-deathmatch.wrl") + "' >/dev/null 2>&1";
  // This has to come after Convert, because the settings file it reads is the one written by Go.
  // The level and scene paths are quoted for the shell, and a status other than zero stops the
  // test before the folders are compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> gui = FilesIn(dir_ / "gui"), cli = FilesIn(dir_ / "cli");
  EXPECT_EQ(gui, cli);
  // Reports name the destination paths, which differ by the folder alone.
  for (const std::string& name : gui)
    EXPECT_TRUE(ReplaceAll(ReadFile(dir_ / "gui/" + name), dir_ / "gui/", dir_ / "cli/") ==
                ReadFile(dir_ / "cli/" + name))
        << name;
  // Two folders that both lacked the XML scene would still compare equal, so its presence is
  // checked separately.
  EXPECT_NE(std::find(gui.begin(), gui.end(), "ue1-deathmatch.x3d"), gui.end());
  for (const char* scene : {"gui/ue1-deathmatch.wrl", "gui/ue1-deathmatch.x3d"}) {
    // The second flag accepts download errors for inline files, which are not provided here; the
    // first leaves Contact's texture element unaccepted.
    auto warnings = UnexpectedSceneWarnings(dir_ / scene, {false, true});
    EXPECT_TRUE(warnings.empty()) << scene << "\n" << JoinLines(warnings);
  }
}

TEST_F(WindowTest, HistoryItemOfTheLoadedLevelAllowsReusingItsText) {
  const std::string level = dir_ / "TwoRooms.t3d";
  // A copy is used because the test later deletes the level to prove that it is not read again.
  WriteFile(level, ReadFile(Example()));
  Open();
  Check("CheckDoGeometry")->click();
  W().SetInputFile(QString::fromStdString(level));
  ASSERT_TRUE(Convert());
  ASSERT_TRUE(W().LastResult().AllOk()) << W().LastResult().Conversions[0].Message;
  EXPECT_EQ(W().LoadedInputPath(), level);
  ASSERT_EQ(W().History().size(), 1u);
  EXPECT_EQ(W().History()[0], level);
  // Kept in memory, since the second conversion writes to the same scene path.
  const std::string first = ReadFile(dir_ / "TwoRooms.wrl");

  // The text held in memory belongs to the loaded level, so with another path in the field there
  // is nothing to reuse and the rescan choice is locked.
  Input()->setEditText("/maps/other.t3d");
  EXPECT_FALSE(Check("CheckRescanFile")->isEnabled());
  Input()->setCurrentIndex(0);  // choosing the history item
  EXPECT_EQ(Input()->currentText().toStdString(), level);
  EXPECT_EQ(Output()->text().toStdString(), dir_ / "TwoRooms.wrl");
  EXPECT_TRUE(Check("CheckRescanFile")->isEnabled());
  // The click turns rescanning off, which the value 0 on the next line confirms; the conversion
  // below depends on it.
  Check("CheckRescanFile")->click();
  EXPECT_EQ(Check("CheckRescanFile")->Value(), 0);

  // Without a reload the text read before is converted, although the file is gone.
  fs::remove(level);
  ASSERT_TRUE(Convert());
  ASSERT_TRUE(W().LastResult().AllOk()) << W().LastResult().Conversions[0].Message;
  EXPECT_EQ(ReadFile(dir_ / "TwoRooms.wrl"), first);
  // Converting the same path again must not add a second history entry.
  EXPECT_EQ(W().History().size(), 1u);

  // The preview showed the texture outlines of the brushes.
  auto* preview = W().findChild<PreviewBox*>("PictureTexture");
  EXPECT_GT(preview->LineCount(), 0u);
  const QImage picture = preview->Render(QSize(100, 100));
  int drawn = 0;
  // Counts dark pixels in the 96 x 96 area that remains when a two-pixel rim is left out, so a
  // frame along the edge cannot pass for a drawn outline.
  for (int y = 2; y < 98; ++y)
    for (int x = 2; x < 98; ++x) drawn += qGray(picture.pixel(x, y)) < 128;
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(Find<QProgressBar>("ProgressPasses")->value(), Find<QProgressBar>("ProgressPasses")->maximum());
}

TEST_F(WindowTest, ResultWindowsShowAfterAConversionThatHasThem) {
  const std::string level = dir_ / "TwoRooms.t3d";
  WriteFile(level, ReadFile(Example()));
  Open();
  Check("CheckDoGeometry")->click();
  W().SetInputFile(QString::fromStdString(level));
  ASSERT_TRUE(Convert());
  ASSERT_TRUE(W().LastResult().AllOk());
  // Both pointers are kept across the second conversion below, so the windows are expected to be
  // reused and not created anew for each run.
  ResultWindow* missing = W().MissingStuffWindow();
  ResultWindow* script = W().JavascriptWindow();
  EXPECT_TRUE(missing->isVisible());
  EXPECT_EQ(missing->windowTitle(), "Missing Stuff");
  // Textures and sounds are missing: both reports are written, the window shows the later kind.
  EXPECT_TRUE(Exists(dir_ / "TwoRoomsMissingTextures.txt"));
  EXPECT_TRUE(missing->Text().startsWith(QString::fromStdString("There were missing sounds. Please see " + (dir_ / "TwoRoomsMissingSounds.txt"))))
      << missing->Text().toStdString();
  EXPECT_TRUE(script->isVisible());
  EXPECT_EQ(script->windowTitle(), "Image Pre-Load Javascript");
  EXPECT_TRUE(script->Text().startsWith("<SCRIPT language=\"JavaScript\">")) << script->Text().toStdString();

  // Without geometry, pre-load script or missing assets neither window is shown again.
  missing->close();
  script->close();
  // Clicks toggle: this second click switches geometry off again, and the next one switches off
  // the pre-load script that the first run produced.
  Check("CheckDoGeometry")->click();
  Check("CheckMakePreloadScript")->click();
  ASSERT_TRUE(Convert());
  EXPECT_FALSE(script->isVisible());
  // Staying hidden is not enough: the script of the earlier run must also be gone from the window.
  EXPECT_TRUE(script->Text().isEmpty());

  // Closing the main window closes both.
  missing->show();
  script->show();
  W().close();
  EXPECT_FALSE(missing->isVisible());
  EXPECT_FALSE(script->isVisible());
}

TEST_F(WindowTest, ACommaListConvertsEveryFileAndTheOutputFieldFollows) {
  WriteFile(dir_ / "a.t3d", ReadFile(Example()));
  WriteFile(dir_ / "b.t3d", ReadFile(Example()));
  Open();
  Check("CheckDoGeometry")->click();
  // The list starts with the folder, followed by the file names inside it, so this one input
  // stands for two levels.
  W().SetInputFile(QString::fromStdString(dir_.Path() + ",a.t3d,b.t3d"));
  ASSERT_TRUE(Convert());
  ASSERT_EQ(W().LastResult().Conversions.size(), 2u);
  EXPECT_TRUE(W().LastResult().AllOk());
  // Both inputs hold the same text, so a difference would mean that the first conversion left
  // something behind that changed the second.
  EXPECT_EQ(ReadFile(dir_ / "a.wrl"), ReadFile(dir_ / "b.wrl"));
  // The output field ends on the scene of the last file in the list.
  EXPECT_EQ(Output()->text().toStdString(), dir_ / "b.wrl");
  // The whole list is one history entry, not one for each file.
  EXPECT_EQ(W().History()[0], dir_.Path() + ",a.t3d,b.t3d");
}

TEST_F(WindowTest, AFailureIsShownAndTheWindowStaysUsable) {
  Open();
  const std::string missingLevel = dir_ / "missing.t3d";
  W().SetInputFile(QString::fromStdString(missingLevel));
  // Convert returning true says only that the run came to its end; whether the level was converted
  // is read from the result's Ok flag.
  ASSERT_TRUE(Convert());
  ASSERT_EQ(W().LastResult().Conversions.size(), 1u);
  EXPECT_FALSE(W().LastResult().Conversions[0].Ok);
  QMessageBox* box = OpenMessage(W());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QString::fromStdString(missingLevel))) << box->text().toStdString();
  EXPECT_TRUE(GoButton()->isEnabled());
  EXPECT_FALSE(Button("CommandViewScene")->isEnabled());
  box->close();
  // Typing one more character shows that the input field still works and that the output name is
  // derived afresh from the changed path.
  QTest::keyClicks(Input()->lineEdit(), "x");
  EXPECT_EQ(Output()->text().toStdString(), StripExtension(missingLevel + "x") + ".wrl");
}

// Spoils one number in a copy of the example and expects a message box naming the file, while the
// scene is still written.
TEST_F(WindowTest, ANoticeOfTheConversionIsAMessageBoxAndTheConversionGoesOn) {
  std::string text = ReadFile(Example());
  // A polygon origin of the first brush that is converted (the builder brush before it is not).
  size_t at = text.find("Origin   ", text.find("Begin Actor Class=Brush Name=Brush1"));
  // A missing brush makes the inner search return npos, and a search from there finds nothing
  // either, so this one check covers both lookups.
  ASSERT_NE(at, std::string::npos);
  // The nine characters replaced are the keyword and its three spaces. The coordinate that
  // followed stays, so its text runs straight on from the inserted number and the two form one
  // malformed value.
  text.replace(at, 9, "Origin   -99999999.0");
  const std::string level = dir_ / "BadNumbers.t3d";
  WriteFile(level, text);
  Open();
  Check("CheckDoGeometry")->click();
  W().SetInputFile(QString::fromStdString(level));
  ASSERT_TRUE(Convert());
  EXPECT_TRUE(W().LastResult().AllOk());
  // Handles events that are still queued, so that a box they bring up exists before it is looked
  // for.
  QApplication::processEvents();
  QMessageBox* box = OpenMessage(W());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().endsWith("Input file contains badly formatted numbers")) << box->text().toStdString();
  EXPECT_TRUE(box->text().startsWith(QString::fromStdString(level + ":"))) << box->text().toStdString();
  EXPECT_TRUE(Exists(dir_ / "BadNumbers.wrl"));
}

// A level large enough to be still converting when the window closes: the example's walls, many times.
std::string LargeLevel(int copies) {
  const std::string example = ReadFile(Example());
  size_t begin = example.find("Begin Actor Class=Brush Name=Brush3");
  size_t end = example.find("End Actor", begin);
  // The block runs through the line break after End Actor, so copies can be joined without adding
  // separators.
  std::string block = example.substr(begin, example.find('\n', end) + 1 - begin);
  std::string out = "Begin Map\r\n";
  out.reserve(block.size() * static_cast<size_t>(copies) + 64);
  for (int i = 0; i < copies; ++i) {
    std::string b = block;
    std::string name = "Brush" + std::to_string(1000 + i);
    // The search resumes behind the inserted name. Copy 2000 is called Brush3000, which itself
    // contains Brush3, so resuming at the same position would find it again and never end.
    for (size_t at = b.find("Brush3"); at != std::string::npos; at = b.find("Brush3", at + name.size()))
      b.replace(at, 6, name);
    out += b;
  }
  return out + "End Map\r\n";
}

// Closes the window while the worker is busy and checks that the folder is as it was before, apart
// from the settings file.
TEST_F(WindowTest, ClosingDuringAConversionLeavesNoSceneAndKeepsTheEarlierOne) {
  const std::string level = dir_ / "Large.t3d";
  WriteFile(level, LargeLevel(8000));
  // These stand in for the results of an earlier run at the destination paths, so an overwritten,
  // truncated or deleted scene shows up as changed text.
  WriteFile(dir_ / "Large.wrl", "earlier scene\r\n");
  WriteFile(dir_ / "Large.x3d", "earlier xml\r\n");
  // Listed before the window opens, so the files expected afterwards are the inputs and the two
  // earlier scenes.
  const std::vector<std::string> before = FilesIn(dir_.Path());
  Open();
  Check("CheckDoGeometry")->click();
  Button("OptionIFSs")->click();  // a shape per polygon: the slower layout
  W().SetInputFile(QString::fromStdString(level));
  W().show();
  // Clicked directly instead of through Convert, because the test needs control back while the
  // conversion is still running.
  GoButton()->click();
  EXPECT_TRUE(W().ConversionActive());
  EXPECT_FALSE(GoButton()->isEnabled());
  // Other controls stay usable while it runs; the captions move.
  Field("TextScale")->setText("0.5");
  // Waits up to 20 seconds, handling events meanwhile, until the caption leaves its initial text.
  // The close then falls into a conversion that has really begun.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QLabel>("LabelPos")->text() != "Progress"; }, 20000));
  ASSERT_TRUE(W().ConversionActive()) << "the level converted too fast to be closed mid-way";
  W().close();
  // Checked with no wait in between: the conversion must be over by the time close returns.
  EXPECT_FALSE(W().ConversionActive());
  // The window is destroyed before the files are read, so anything its destructor does to them is
  // covered as well.
  window_.reset();
  EXPECT_EQ(ReadFile(dir_ / "Large.wrl"), "earlier scene\r\n");
  EXPECT_EQ(ReadFile(dir_ / "Large.x3d"), "earlier xml\r\n");
  std::vector<std::string> after = FilesIn(dir_.Path());
  // The settings file did not exist when the first listing was made, so it is dropped before the
  // comparison; other leftovers, such as partial output, still fail it.
  after.erase(std::remove(after.begin(), after.end(), "Marovin.ini"), after.end());
  EXPECT_EQ(after, before);
  auto ini = ReadIni(IniPath());
  EXPECT_EQ(ini["InFile"], level);
  // The scale was typed after Go was clicked, so finding it here shows that closing saves the
  // settings as they stand then.
  EXPECT_EQ(ini["Scale"], "0.5");
}

// Runs the program as a separate process on Qt's offscreen platform, so no display is needed.
TEST(Screenshots, CommandWritesAPictureOfEveryTabAndDialog) {
  TempDir dir;
  std::string cmd = std::string("QT_QPA_PLATFORM=offscreen ") + MAROVIN_GUI_PATH + " --screenshots '" + dir.Path() +
                    "' --level '" + Example() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> files = FilesIn(dir.Path());
  std::vector<std::string> expected = {"dialog-folder-chooser.png",   "dialog-mesh-folder-options.png",
                                       "dialog-skyzone-options.png",  "dialog-sound-folder-options.png",
                                       "dialog-texture-folder-options.png", "tab-0-general.png",
                                       "tab-1-geometry.png",          "tab-2-texture.png",
                                       "tab-3-mesh.png",              "tab-4-sound.png",
                                       "tab-5-lights.png",            "tab-6-terrain.png",
                                       "tab-7-views.png",             "window-missing-stuff.png",
                                       "window-preload-javascript.png"};
  // Compares the full list, so an extra picture fails as well as a missing one. The expected names
  // must stay in sorted order because FilesIn sorts.
  EXPECT_EQ(files, expected);
  for (const std::string& f : files) {
    QImage image(QString::fromStdString(dir / f));
    // An image is null when the file cannot be decoded, so this catches empty or broken pictures
    // that the name check lets through.
    EXPECT_FALSE(image.isNull()) << f;
    EXPECT_GT(image.width(), 100) << f;
  }
}

}  // namespace
}  // namespace marovin::ui::testing
