// The folder chooser, the folder-options and sky-zone dialogs and the result windows.
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "ui/Dialogs.h"
#include "ui/FolderDialog.h"
#include "ui/ResultWindows.h"
#include "WindowFixture.h"

namespace marovin::ui::testing {
namespace {

// The start text may end in a star, which is not part of the folder to open. A folder that does
// not exist falls back to the current directory.
TEST(FolderChooser, StartFolderRules) {
  TempDir dir;
  // Creates tex and sub in one call; the folder called missing is deliberately left out.
  QDir().mkpath(QString::fromStdString(dir / "tex/sub"));
  QString tex = QString::fromStdString(dir / "tex");
  struct Case {
    QString Start;
    QString Opens;
  } cases[] = {
      {tex + "/*", tex},
      {tex, tex},
      {tex + "/sub*", tex + "/sub"},
      {QString::fromStdString(dir / "missing/*"), QDir::currentPath()},
  };
  for (const Case& c : cases) {
    FolderDialog dialog("Choose Texture Base Folder", c.Start);
    EXPECT_EQ(dialog.windowTitle(), "Choose Texture Base Folder");
    EXPECT_EQ(QDir::cleanPath(dialog.CurrentFolder()), QDir::cleanPath(c.Opens)) << c.Start.toStdString();
    dialog.findChild<QAbstractButton*>("CommandCancel")->click();
    EXPECT_EQ(dialog.Result(), c.Start);  // unchanged, "*" and all
  }
  FolderDialog dialog("Choose", tex + "/*");
  // With OK the result is the folder now open, without the star of the start text; Cancel above
  // gives the start text back as it was.
  dialog.OpenFolder(tex + "/sub");
  dialog.findChild<QAbstractButton*>("CommandOK")->click();
  EXPECT_EQ(QDir::cleanPath(dialog.Result()), tex + "/sub");
}

// ASSERT macros cannot be used in a function that returns a value, so a missing button is reported
// by name here before the caller uses the pointer.
QRadioButton* Radio(QWidget& w, const QString& name) {
  auto* b = w.findChild<QRadioButton*>(name);
  EXPECT_NE(b, nullptr) << name.toStdString();
  return b;
}

// The three dialogs share one class, and their control names are built from the kind: for Sound,
// the button is OptionSoundUEd3Name.
TEST(FolderOptionsDialogs, ControlsFollowTheRecordAndOkCopiesThemBack) {
  for (const char* kind : {"Texture", "Sound", "Mesh"}) {
    QString k = kind;
    AssetPlacementOptions r;
    r.DestDoCopy = 1;
    r.DestOverwrite = 0;
    r.UEd3Behavior = 2;
    r.DestPathBehavior = 9;  // out of range: no button selected
    r.DestPrependPath = "/pre";
    QString chooserCaption;
    // Takes the place of the folder chooser. Returning the start folder with a suffix shows both
    // that the dialog passes on the text of its field and that it stores the answer there.
    AssetOptionsDialog dialog(k, r, [&](const QString& caption, const QString& start) {
      chooserCaption = caption;
      return start + "/chosen";
    });
    EXPECT_EQ(dialog.windowTitle(), k + " Folder Options");
    EXPECT_TRUE(Radio(dialog, "Option" + k + "UEd3Name")->isChecked());
    for (const char* d : {"Target", "Folder", "Relative", "Absolute", "Prepend"})
      EXPECT_FALSE(Radio(dialog, "Option" + k + "Dest" + d)->isChecked());
    auto* text = dialog.findChild<QLineEdit*>("Text" + k + "DestBaseFolder");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "/pre");
    dialog.findChild<QAbstractButton*>("CommandBrowse" + k + "DestPath")->click();
    EXPECT_EQ(chooserCaption, "Choose folder to prepend");
    EXPECT_EQ(text->text(), "/pre/chosen");
    Radio(dialog, "Option" + k + "DestPrepend")->click();
    // This group is separate from the destination buttons: the record below must hold both
    // choices, 3 for this one and 5 for the prepend button.
    Radio(dialog, "Option" + k + "UEd3None")->click();
    EXPECT_FALSE(Radio(dialog, "Option" + k + "UEd3Name")->isChecked());
    // Reads the controls as they stand, without OK being clicked; the two values that were not
    // touched must come through unchanged.
    AssetPlacementOptions back = dialog.Record();
    EXPECT_EQ(back.DestDoCopy, 1);
    EXPECT_EQ(back.DestOverwrite, 0);
    EXPECT_EQ(back.UEd3Behavior, 3);
    EXPECT_EQ(back.DestPathBehavior, 5);
    EXPECT_EQ(back.DestPrependPath, "/pre/chosen");
  }
}

TEST_F(WindowTest, FolderOptionsOkChangesTheRecordCancelDoesNot) {
  Open();
  // Cancel goes first, while the record still holds its initial 2. After OK has set it to 1, a
  // cancelled dialog could no longer be told from one that changed the value.
  for (bool ok : {false, true}) {
    // The timer must be armed before the button is clicked: the click does not return until the
    // dialog closes, and the dialog's own event loop runs this function.
    QTimer::singleShot(0, [ok] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != "FormSoundFolderOptions" || !w->isVisible()) continue;
        w->findChild<QRadioButton*>("OptionSoundDestTarget")->click();
        w->findChild<QAbstractButton*>(ok ? "CommandOK" : "CommandCancel")->click();
      }
    });
    Button("CommandSoundDestPathOptions")->click();
    EXPECT_EQ(W().Assets().Sound.DestPathBehavior, ok ? 1 : 2) << ok;
    // The sound dialog must leave the texture record alone.
    EXPECT_EQ(W().Assets().Texture.DestPathBehavior, 2);
  }
  W().SaveSettings();
  EXPECT_EQ(ReadIni(IniPath())["SoundDestPathBehavior"], "1");
}

// The container name matters only when map and sky are both inlined into it, so the field is
// enabled for that option alone and locked again when another is chosen.
TEST(SkyZoneOptions, ContainerFieldFollowsTheFirstOption) {
  QString offered;
  SkyZoneDialog dialog([&](const QString& initial) {
    offered = initial;
    return QString("/scenes/both.wrl");
  });
  EXPECT_EQ(dialog.windowTitle(), "SkyZone Options");
  auto* field = dialog.findChild<QLineEdit*>("TextMapAndSkyContainer");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Map&Sky");
  EXPECT_FALSE(field->isEnabled());
  for (const char* n : {"OptionMapAndSkyInlined", "OptionMapInlinesSky", "OptionSkyInlinesMap"})
    EXPECT_FALSE(Radio(dialog, n)->isChecked());
  Radio(dialog, "OptionMapAndSkyInlined")->click();
  EXPECT_TRUE(field->isEnabled());
  dialog.findChild<QAbstractButton*>("CommandBrowseMapAndSky")->click();
  // Browsing starts from the text in the field, and the chosen path then replaces it.
  EXPECT_EQ(offered, "Map&Sky");
  EXPECT_EQ(field->text(), "/scenes/both.wrl");
  Radio(dialog, "OptionSkyInlinesMap")->click();
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(Radio(dialog, "OptionMapAndSkyInlined")->isChecked());
}

TEST_F(WindowTest, SkyZoneOptionsChangeNoOption) {
  Open();
  ConversionOptions before = W().Options();
  // Queued before the click that opens the dialog, since that click blocks until OK is pressed
  // from inside here.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "FormSkyZoneOpts" || !w->isVisible()) continue;
      w->findChild<QRadioButton*>("OptionMapAndSkyInlined")->click();
      w->findChild<QLineEdit*>("TextMapAndSkyContainer")->setText("both");
      w->findChild<QAbstractButton*>("CommandOK")->click();
    }
  });
  Button("CommandSkyZoneOptions")->click();
  ConversionOptions after = W().Options();
  // Compares the stored form of each entry in the option table, so a change to any of them would
  // be noticed, not just one related to the sky.
  for (const OptionEntry& e : OptionTable()) EXPECT_EQ(OptionStoredValue(after, e), OptionStoredValue(before, e));
}

TEST(ResultWindows, TextFieldKeepsItsMarginsWhenResized) {
  QWidget owner;
  ResultWindow w("DialogMissingStuff", "Missing Stuff", "TextReport", 105, &owner);
  w.resize(400, 300);
  w.show();
  auto* field = w.findChild<QPlainTextEdit*>("TextReport");
  ASSERT_NE(field, nullptr);
  double tpp = TwipsPerPixel(&w);
  // Margins are given in twips and cut to whole pixels. At 15 twips a pixel the left margin is 7
  // and the right one 8, which leaves a field 385 wide in a window of 400.
  EXPECT_EQ(field->x(), static_cast<int>(105 / tpp));
  EXPECT_EQ(field->width(), 400 - static_cast<int>(120 / tpp) - field->x());
  // At this size the margins can use up the room, and the field must still keep at least one pixel
  // each way.
  w.resize(20, 20);
  EXPECT_GE(field->width(), 1);
  EXPECT_GE(field->height(), 1);
  w.SetText("a\r\nb");
  // The carriage return is dropped, so a Windows line end counts as one line break.
  EXPECT_EQ(w.Text(), "a\nb");
}

TEST(PreviewBox, OutlinesFitTheBoxAndHeightMapRowsFormThePicture) {
  PreviewBox box;
  // Top, right and bottom edges of a 256-unit square, placed far from the origin so that the
  // drawing has to be shifted and scaled to be seen.
  const PreviewSegment square[] = {{1000, 1000, 1256, 1000}, {1256, 1000, 1256, 1256}, {1256, 1256, 1000, 1256}};
  box.DrawLines(square);
  QImage shown = box.Render(QSize(50, 50));
  // Far outside any fixed canvas, the outline is still drawn along the box's edges.
  auto darkest = [&](int x0, int x1, int y0, int y1) {
    int g = 255;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) g = std::min(g, qGray(shown.pixel(x, y)));
    return g;
  };
  EXPECT_LT(darkest(20, 30, 1, 4), 128);   // top edge
  EXPECT_LT(darkest(44, 48, 20, 30), 128);  // right edge
  // The centre stays white: outlines are drawn, not filled.
  EXPECT_EQ(qGray(shown.pixel(25, 25)), 255);

  // Two rows of a 4-pixel-wide map: black then white (0x00BBGGRR), then red.
  std::vector<std::uint32_t> rows = {0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  box.SetRows(0, 4, rows);
  std::vector<std::uint32_t> red = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  // Row 5 makes the picture six rows high, so in a height of 60 it covers y = 50 to 59, and the
  // sample at y = 55 lies in its middle.
  box.SetRows(5, 4, red);  // beyond the square: the picture grows
  shown = box.Render(QSize(40, 60));  // ten pixels a row
  EXPECT_EQ(shown.pixel(20, 4), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(20, 15), qRgb(255, 255, 255));
  // Red sits in the low byte of a row value, so 0x0000FF must come out as red and not as blue.
  EXPECT_EQ(shown.pixel(20, 55), qRgb(255, 0, 0));
  box.Clear();
  EXPECT_EQ(box.LineCount(), 0u);
}

}  // namespace
}  // namespace marovin::ui::testing
