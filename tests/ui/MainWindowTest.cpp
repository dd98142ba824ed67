// The main window outside a conversion: start-up, the two names, drops, the history, the
// settings file and the enabling rules.
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

#include "core/Numbers.h"
#include "ui/ControlTable.h"
#include "ui/ResultWindows.h"
#include "WindowFixture.h"

namespace marovin::ui::testing {
namespace {

// Open gets no settings text, so nothing is written beforehand and the window has to come up from
// its built-in values. The checks cover both the widgets and the option record that Options()
// builds from them.
TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
  Open();
  EXPECT_EQ(W().windowTitle().toStdString(), std::string("Marovin - Orvanteq Ver ") + MAROVIN_VERSION);
  EXPECT_TRUE(Input()->currentText().isEmpty());
  EXPECT_TRUE(Output()->text().isEmpty());
  EXPECT_FALSE(GoButton()->isEnabled());
  EXPECT_EQ(Field("TextScale")->text(), "0.019");
  EXPECT_EQ(W().Pages()->currentIndex(), 0);
  EXPECT_EQ(Input()->count(), 0);
  EXPECT_TRUE(W().History().empty());
  EXPECT_EQ(Find<QLabel>("LabelPos")->text(), "Progress");
  // The rescan box is checked and locked at once: with no input read yet, the user cannot turn a
  // reload off.
  EXPECT_EQ(Check("CheckRescanFile")->Value(), 1);
  EXPECT_FALSE(Check("CheckRescanFile")->isEnabled());
  // A missing key loads these as unchecked although they are checked by design.
  for (const char* name : {"CheckDoGeometry", "CheckMovers", "CheckIgnore", "CheckHeadlight", "CheckShowTriggers",
                           "CheckBuildBrush", "CheckTranslucentSolid"})
    EXPECT_EQ(Check(name)->Value(), 0) << name;
  for (const char* name : {"OptionVRML97", "OptionFlux", "OptionContact"}) EXPECT_FALSE(Button(name)->isChecked());
  // Index -1 is Qt's value for a combo box with no item selected, so the terrain type starts blank
  // while the texture type starts at jpg.
  EXPECT_EQ(List("ListTerrainBMtypeOut")->currentIndex(), -1);
  EXPECT_EQ(List("ListBMtypeOut")->currentText(), "jpg");
  EXPECT_EQ(List("ListMovement")->currentText(), "walk");
  EXPECT_EQ(W().Options().TextScale, "0.019");
}

// The name arrives key by key through the line edit, as from a user, so the output name has to
// keep up with each change and end with .wrl in place of .t3d.
TEST_F(WindowTest, TypingAnInputNameSetsTheOutputAndForcesAReload) {
  Open();
  QTest::keyClicks(Input()->lineEdit(), "/maps/DM-Deck.t3d");
  EXPECT_EQ(Output()->text(), "/maps/DM-Deck.wrl");
  EXPECT_EQ(Check("CheckRescanFile")->Value(), 1);
  EXPECT_FALSE(Check("CheckRescanFile")->isEnabled());
  EXPECT_TRUE(GoButton()->isEnabled());
  // Go depends on both names. Each is emptied in turn while the other is filled, which shows that
  // either one alone keeps the button disabled.
  Output()->clear();
  EXPECT_FALSE(GoButton()->isEnabled());
  Output()->setText("x.wrl");
  EXPECT_TRUE(GoButton()->isEnabled());
  Input()->setEditText("");
  EXPECT_FALSE(GoButton()->isEnabled());
}

// Builds the drag data for local files in the order given. The caller owns the returned object and
// has to keep it alive while the events that point to it are in use.
QMimeData* Files(std::initializer_list<const char*> paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const char* p : paths) urls << QUrl::fromLocalFile(p);
  mime->setUrls(urls);
  return mime;
}

// Only the first path decides. The pair a.T3D, b.txt is taken because its first name is a level,
// whatever the case of the extension, while b.txt, a.t3d is refused although a level follows.
TEST_F(WindowTest, DroppingFilesTakesTheFirstOnlyWhenItIsALevel) {
  struct Case {
    std::initializer_list<const char*> Paths;
    const char* Expected;
  } cases[] = {
      {{"/maps/a.T3D", "/maps/b.txt"}, "/maps/a.T3D"},
      {{"/maps/b.txt"}, "/old/level.t3d"},
      {{"/maps/b.txt", "/maps/a.t3d"}, "/old/level.t3d"},
  };
  Open();
  for (const Case& c : cases) {
    // Each list is dropped on the window itself and on the combo box's line edit, and both have to
    // give the same result.
    for (bool onCombo : {false, true}) {
      // Resetting the name before each drop makes a refusal visible: the old level must still be
      // there, and no name can be left over from the previous round.
      W().SetInputFile("/old/level.t3d");
      std::unique_ptr<QMimeData> mime(Files(c.Paths));
      QWidget* target = onCombo ? static_cast<QWidget*>(Input()->lineEdit()) : static_cast<QWidget*>(&W());
      // A drop reaches the widget that accepted the drag's entry.
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
      EXPECT_EQ(Input()->currentText().toStdString(), c.Expected) << *c.Paths.begin() << " combo " << onCombo;
      // The output follows the input in both outcomes: /maps/a.T3D gives /maps/a.wrl, and a
      // refused drop keeps /old/level.wrl.
      EXPECT_EQ(Output()->text().toStdString(), StripExtension(c.Expected) + ".wrl");
    }
  }
}

// Only enter events are sent here, with no drop after them. Over the window the name has to stay
// as it was; over the combo's line edit it changes as soon as the drag enters.
TEST_F(WindowTest, DraggingOverTheComboAppliesTheRuleAlreadyTheWindowDoesNot) {
  Open();
  W().SetInputFile("/old/level.t3d");
  std::unique_ptr<QMimeData> mime(Files({"/maps/a.t3d"}));
  QDragEnterEvent overWindow(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&W(), &overWindow);
  EXPECT_EQ(Input()->currentText(), "/old/level.t3d");
  QDragEnterEvent overCombo(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Input()->lineEdit(), &overCombo);
  EXPECT_EQ(Input()->currentText(), "/maps/a.t3d");
  EXPECT_EQ(Output()->text(), "/maps/a.wrl");
}

// Several chosen files become one string: the common folder first, then the bare file names,
// separated by commas. A single file keeps its plain full path.
TEST_F(WindowTest, MultipleSelectionBecomesTheCommaList) {
  Open();
  QStringList answer = {"/maps/x.t3d", "/maps/y.t3d"};
  QString initial;
  // The replacement dialog captures answer by reference, so assigning a new answer later changes
  // what the next click returns without installing another function.
  W().Dialogs().OpenInput = [&](const QString& start) {
    initial = start;
    return answer;
  };
  W().SetInputFile("/maps/old.t3d");
  Find<QPushButton>("CommandBrowseInput")->click();
  // The dialog is started from the name now in the input field.
  EXPECT_EQ(initial, "/maps/old.t3d");
  EXPECT_EQ(Input()->currentText(), "/maps,x.t3d,y.t3d");
  // The extension is replaced at the end of the whole string, so only the last name changes: y.t3d
  // becomes y.wrl and x.t3d stays.
  EXPECT_EQ(Output()->text(), "/maps,x.t3d,y.wrl");
  answer = {"/maps/z.t3d"};
  Find<QPushButton>("CommandBrowseInput")->click();
  EXPECT_EQ(Input()->currentText(), "/maps/z.t3d");
  // An empty list stands for a cancelled dialog, and both names have to survive it.
  answer = {};  // cancelled
  Find<QPushButton>("CommandBrowseInput")->click();
  EXPECT_EQ(Input()->currentText(), "/maps/z.t3d");
  EXPECT_EQ(Output()->text(), "/maps/z.wrl");
}

// A chosen output name replaces the one derived from the input, and the input stays untouched. An
// empty answer counts as cancelled and keeps the previous choice.
TEST_F(WindowTest, OutputDialogSetsTheOutputUnlessCancelled) {
  Open();
  W().SetInputFile("/maps/a.t3d");
  QString answer = "/scenes/b.wrl";
  W().Dialogs().SaveOutput = [&](const QString&) { return answer; };
  Find<QPushButton>("CommandBrowseOutput")->click();
  EXPECT_EQ(Output()->text(), "/scenes/b.wrl");
  answer.clear();
  Find<QPushButton>("CommandBrowseOutput")->click();
  EXPECT_EQ(Output()->text(), "/scenes/b.wrl");
  EXPECT_EQ(Input()->currentText(), "/maps/a.t3d");
}

// Each browse button has to open the folder chooser with its own caption, start it at the current
// text of its field and write the answer back to that same field.
TEST_F(WindowTest, LibraryFolderChoosersFillTheirField) {
  Open();
  struct Case {
    const char* Button;
    const char* Field;
    const char* Caption;
  } cases[] = {
      {"CommandBrowseSearchPathTxt", "TextSearchPathTxt", "Choose Texture Base Folder"},
      {"CommandBrowseSearchPathSnd", "TextSearchPathSnd", "Choose Sound Base Folder"},
      {"CommandBrowseSearchPathMesh", "TextSearchPathMesh", "Choose Mesh Base Folder"},
  };
  for (const Case& c : cases) {
    QString caption, start;
    // The function is installed anew in each round because it captures that round's caption and
    // start variables by reference. Its answer contains the field name, so a result written to the
    // wrong field would show.
    W().Dialogs().Folder = [&](const QString& cap, const QString& s) {
      caption = cap;
      start = s;
      return QString("/lib/") + c.Field;
    };
    Field(c.Field)->setText("/start");
    Button(c.Button)->click();
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(start, "/start");
    EXPECT_EQ(Field(c.Field)->text(), QString("/lib/") + c.Field);
  }
}

// The limit of sixteen applies to saving, not to the list in memory: the combo box shows all 20
// entries, while the file gets InFile1 to InFile16.
TEST_F(WindowTest, HistoryOfTwentySavesSixteen) {
  Open();
  std::vector<std::string> items;
  for (int i = 1; i <= 20; ++i) items.push_back("/maps/level" + std::to_string(i) + ".t3d");
  W().SetHistory(items);
  EXPECT_EQ(Input()->count(), 20);
  W().SaveSettings();
  auto ini = ReadIni(IniPath());
  // Keys count from 1 and the vector from 0, so InFile1 holds items[0] and InFile16 holds
  // items[15].
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(ini["InFile" + std::to_string(i)], items[static_cast<size_t>(i - 1)]);
  // count is used because operator[] would insert the missing key.
  EXPECT_EQ(ini.count("InFile17"), 0u);
  // Destroying the old window first matters, since Open builds the new window before its
  // assignment would release the old one. The second Open passes no text and so reads the file
  // just saved.
  window_.reset();
  Open();
  EXPECT_EQ(W().History().size(), 16u);
  EXPECT_EQ(Input()->itemText(15).toStdString(), items[15]);
}

// Both keys ask for selection, which is stored as -1, but the two buttons exclude each other.
// Selecting OptionVRML97 after OptionFlux clears the first, in the widgets and in the options read
// from them.
TEST_F(WindowTest, LaterOptionButtonKeyWins) {
  Open("[Marovin]\r\nOptionFlux=-1\r\nOptionVRML97=-1\r\n");
  EXPECT_TRUE(Button("OptionVRML97")->isChecked());
  EXPECT_FALSE(Button("OptionFlux")->isChecked());
  EXPECT_FALSE(W().Options().OptionFlux);
}

// Every stored key with a value other than its first-start value.
std::string FullSettingsFile() {
  // InFile without a number is the current input name; InFile1 to InFile16 are the history.
  std::string s = "[Marovin]\r\nInFile=/maps/cur.t3d\r\n";
  for (int i = 1; i <= 16; ++i) s += "InFile" + std::to_string(i) + "=/maps/h" + std::to_string(i) + ".t3d\r\n";
  s +=
      "OutFile=/scenes/cur.wrl\r\nScale=0.5\r\nTextSearchPathTxt=/lib/tex\r\nTextSearchPathSnd=/lib/snd\r\n"
      "TextSearchPathMesh=/lib/mesh\r\nListBMtypeOut=png\r\nListMaskedBMtypeOut=bmp\r\nListTerrainBMtypeOut=tif\r\n"
      "ListMovement=examine\r\nCheckShowTriggers=1\r\nCheckBuildBrush=1\r\nCheckMovers=1\r\nCheckDoGeometry=1\r\n"
      "CheckIgnore=1\r\nCheckTranslucentSolid=1\r\nCheckHeadlight=1\r\nTextTeleHtOff=40\r\nTextTexPanScale=3\r\n"
      "TextMeshScale=2\r\nTextTerrainScale=3\r\nTab=5\r\nFormWidth=12000\r\nFormHeight=9000\r\n"
      "TextMoverTriggerMargin=60\r\nCheckOutputPlayerStarts=0\r\nCheckOutputFlyThru=0\r\n"
      "CheckOutputFlyThruViewpoints=2\r\nCheckEnclose=1\r\nOptionContact=0\r\nOptionFlux=-1\r\nOptionVRML97=0\r\n"
      "CheckReportMissingMeshes=1\r\nCheckInlineWRL=0\r\nCheckInlineX3D=1\r\nOptionIFSs=0\r\nOptionMeshes=-1\r\n"
      "CheckDoMeshes=0\r\nCheckDoSounds=0\r\nCheckDoLights=0\r\nOptionTerrainEG=0\r\nOptionTerrainIFS=-1\r\n"
      "CheckBreakUpBB=1\r\nTextLightRadiusScale=25\r\nCheckLightTransform=0\r\nOptionIntensityHack=0\r\n"
      "OptionIntensityOverride=-1\r\nCheckIgnoreBlackLight=0\r\nTextAmbientInfluence=.5\r\nCheckFog=0\r\n"
      "TextJavascriptURL=http://example.org/img/\r\nCheckMakePreloadScript=0\r\nCheckXMLtoo=1\r\n"
      "CheckMakeDefaultViewpoint=0\r\nOptionDefViewAsScript=-1\r\nOptionDefViewAsProxSensor=0\r\n"
      "OptionDefViewPSAuto=0\r\nOptionDefViewPSSize=-1\r\nCheckDoTerrain=0\r\nTextVProxSizeX=10\r\n"
      "TextVProxSizeY=20\r\nTextVProxSizeZ=30\r\nCheckBeep=0\r\nCheckFlyThruDelay=0\r\nCheckCreaseAngle=1\r\n"
      "TextCreaseAngle=45\r\nCheckConvertTextures=0\r\nCheckBuildCSG=0\r\n";
  // The three asset kinds share the same five key endings, so this loop adds fifteen keys, such as
  // SoundDestPrependPath=/pre/Sound.
  for (const char* kind : {"Texture", "Sound", "Mesh"})
    s += std::string(kind) + "DestDoCopy=0\r\n" + kind + "DestOverwrite=1\r\n" + kind + "UEd3Behavior=3\r\n" + kind +
         "DestPathBehavior=5\r\n" + kind + "DestPrependPath=/pre/" + kind + "\r\n";
  return s;
}

// Loads the full file, saves it at once and compares the parsed keys from before and after. Line
// order does not matter, but a key that is lost, added or written in another form fails the test.
TEST_F(WindowTest, SettingsRoundTripKeepsEveryKey) {
  std::string text = FullSettingsFile();
  Open(text);
  // The file has to be read before SaveSettings, which writes to the same path.
  auto before = ReadIni(IniPath());
  EXPECT_EQ(W().Pages()->currentIndex(), 5);
  EXPECT_EQ(Input()->currentText(), "/maps/cur.t3d");
  EXPECT_EQ(Output()->text(), "/scenes/cur.wrl");
  // The stored width is in twips, while Qt reports pixels. At 15 twips per pixel, 12000 would be a
  // window 800 pixels wide; rounding absorbs a factor that is not whole.
  EXPECT_EQ(std::lround(W().width() * TwipsPerPixel(&W())), 12000);
  // The stored value 2 is the third state of the check box, beside 0 for unchecked and 1 for
  // checked.
  EXPECT_EQ(Check("CheckOutputFlyThruViewpoints")->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(W().Assets().Sound.DestPrependPath, "/pre/Sound");
  W().SaveSettings();
  auto after = ReadIni(IniPath());
  EXPECT_EQ(after, before);
  // The maps were already compared as a whole; this loop names the key whose value differs.
  for (const auto& [key, value] : before) EXPECT_EQ(after[key], value) << key;
}

// SaveSettings is not called here: close() alone has to write the current names, fields and tab.
TEST_F(WindowTest, ClosingSavesTheSettings) {
  Open();
  W().SetInputFile("/maps/closing.t3d");
  Field("TextScale")->setText("2.5");
  W().close();
  auto ini = ReadIni(IniPath());
  EXPECT_EQ(ini["InFile"], "/maps/closing.t3d");
  EXPECT_EQ(ini["Scale"], "2.5");
  EXPECT_EQ(ini["Tab"], "0");
}

// One enabling rule: what to set, which control, and whether it is then enabled.
struct RuleCase {
  // Printed when the check fails, to tell which of the rules broke.
  const char* Name;
  // Applied in the order listed. Check boxes use 0 or 1, and option buttons use -1 for selected.
  std::vector<std::pair<const char*, const char*>> Set;  // control, stored value
  const char* Control;
  bool Enabled;
};

// One window serves the whole table, so each case starts from the state its predecessor left. Take
// care when reordering cases or adding one that sets only some of the controls its rule depends
// on.
TEST_F(WindowTest, EnablingRules) {
  const RuleCase cases[] = {
      {"break-up needs build brush and meshes", {{"CheckBuildBrush", "1"}, {"OptionMeshes", "-1"}}, "CheckBreakUpBB", true},
      {"break-up off with separate IFSs", {{"CheckBuildBrush", "1"}, {"OptionIFSs", "-1"}}, "CheckBreakUpBB", false},
      {"break-up off without build brush", {{"CheckBuildBrush", "0"}, {"OptionMeshes", "-1"}}, "CheckBreakUpBB", false},
      {"append dash while CCW checked", {{"CheckCCW", "1"}}, "CheckAppendDash", false},
      {"append dash when CCW unchecked", {{"CheckCCW", "0"}}, "CheckAppendDash", true},
      {"fly-through delay on", {{"CheckFlyThruDelay", "1"}}, "TextFlyThruDelay", true},
      {"fly-through delay off", {{"CheckFlyThruDelay", "0"}}, "TextFlyThruDelay", false},
      {"script url on", {{"CheckMakePreloadScript", "1"}}, "TextJavascriptURL", true},
      {"script url off", {{"CheckMakePreloadScript", "0"}}, "TextJavascriptURL", false},
      {"binding with default view", {{"CheckMakeDefaultViewpoint", "1"}}, "OptionDefViewAsScript", true},
      {"binding without default view", {{"CheckMakeDefaultViewpoint", "0"}}, "OptionDefViewAsProxSensor", false},
      {"sensor frame without default view", {{"CheckMakeDefaultViewpoint", "0"}}, "FrameProxSensorSizing", false},
      {"sensor size with sensor binding",
       {{"CheckMakeDefaultViewpoint", "1"}, {"OptionDefViewAsProxSensor", "-1"}}, "TextVProxSizeY", true},
      {"sensor size with script binding",
       {{"CheckMakeDefaultViewpoint", "1"}, {"OptionDefViewAsScript", "-1"}}, "OptionDefViewPSAuto", false},
      {"sensor size without default view",
       {{"CheckMakeDefaultViewpoint", "0"}, {"OptionDefViewAsProxSensor", "-1"}}, "TextVProxSizeX", false},
      {"intensity override", {{"OptionIntensityOverride", "-1"}}, "TextLightIntensity", true},
      {"intensity hack", {{"OptionIntensityHack", "-1"}}, "TextLightIntensity", false},
  };
  Open();
  W().show();
  for (const RuleCase& c : cases) {
    for (const auto& [control, value] : c.Set) {
      // Set as a user would: a click on the check box or option button when its state differs.
      if (auto* check = W().findChild<CheckBox*>(control)) {
        // A click toggles, so it is sent only when the state differs. In the first case
        // CheckBuildBrush starts at 0 and is clicked to reach 1; the second case also wants 1 and
        // leaves it alone.
        if (check->Value() != std::stoi(value)) check->click();
      } else if (auto* button = W().findChild<OptionButton*>(control)) {
        // Only -1 leads to a click. An option button is turned off by choosing another one of its
        // group.
        if (std::string(value) == "-1") button->click();
      }
    }
    // The target is looked up as a plain QWidget because the table names a frame as well as check
    // boxes, option buttons and text fields.
    QWidget* target = W().findChild<QWidget*>(c.Control);
    // ASSERT ends the test here, since a null target would be dereferenced below.
    ASSERT_NE(target, nullptr) << c.Control;
    // The page holding the control is brought to the front first. For the frame, the page is found
    // through OptionDefViewPSAuto. Building a std::string makes this a comparison of text, not of
    // pointers.
    W().Pages()->setCurrentIndex(W().Pages()->TabOf(c.Control == std::string("FrameProxSensorSizing")
                                                        ? "OptionDefViewPSAuto"
                                                        : c.Control));
    EXPECT_EQ(target->isEnabled(), c.Enabled) << c.Name;
  }
}

// Covers rules that change the values of other controls rather than enabling them. The clicks
// build on each other, so their order is part of the test.
TEST_F(WindowTest, RulesOfSkyZoneMeshFlyThroughAndSmoothness) {
  Open();
  Check("CheckSkyZone")->click();
  EXPECT_EQ(Field("TextScale")->text(), "5");
  EXPECT_EQ(List("ListMovement")->currentText(), "fly");
  // Choosing the mesh option while the sky zone is on has to clear the sky zone and replace its
  // scale 5 and fly with 1 and examine.
  Check("CheckIsMesh")->click();
  EXPECT_EQ(Check("CheckSkyZone")->Value(), 0);
  EXPECT_EQ(Field("TextScale")->text(), "1");
  EXPECT_EQ(List("ListMovement")->currentText(), "examine");
  // Turning the mesh option off returns to the first-start values 0.019 and walk, not to the sky
  // zone values that were set before it.
  Check("CheckIsMesh")->click();
  EXPECT_EQ(Field("TextScale")->text(), "0.019");
  EXPECT_EQ(List("ListMovement")->currentText(), "walk");

  // Each click on the fly-through box also moves the viewpoints box: the first puts it in its
  // third state, 2, and the second back to 1.
  Check("CheckOutputFlyThru")->click();
  EXPECT_EQ(Check("CheckOutputFlyThruViewpoints")->Value(), 2);
  EXPECT_EQ(W().Options().CheckOutputFlyThruViewpoints, 2);
  Check("CheckOutputFlyThru")->click();
  EXPECT_EQ(Check("CheckOutputFlyThruViewpoints")->Value(), 1);

  // Values are held between .01 and .5: 0 is raised, 0.7 is lowered and 0.3 keeps its text as
  // typed. Text that is not a number ends at the lower limit.
  const std::pair<const char*, const char*> smooth[] = {{"0", ".01"}, {"0.7", ".5"}, {"0.3", "0.3"}, {"abc", ".01"}};
  for (const auto& [typed, kept] : smooth) {
    auto* field = Field("TextBezierSubD");
    field->setText(typed);
    // setText does not emit editingFinished, so the signal is sent by hand to run the correction.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), kept) << typed;
  }
}

// Exclusion works inside a group only: choosing OptionContact clears OptionFlux, while
// OptionIntensityHack keeps its selection.
TEST_F(WindowTest, OptionButtonsOfAGroupExcludeEachOther) {
  Open();
  Button("OptionFlux")->click();
  Button("OptionContact")->click();
  EXPECT_FALSE(Button("OptionFlux")->isChecked());
  EXPECT_TRUE(Button("OptionContact")->isChecked());
  Button("OptionContact")->click();  // a click never deselects
  EXPECT_TRUE(Button("OptionContact")->isChecked());
  EXPECT_TRUE(Button("OptionIntensityHack")->isChecked());  // other groups untouched
}

TEST_F(WindowTest, SearchPathButtonsShowOnlyOnTheirTab) {
  Open();
  // isVisible is true only when the parents are shown too, so without this call even the button on
  // the current tab would count as hidden.
  W().show();
  const std::pair<const char*, int> buttons[] = {
      {"CommandBrowseSearchPathTxt", 2}, {"CommandBrowseSearchPathMesh", 3}, {"CommandBrowseSearchPathSnd", 4}};
  for (int tab = 0; tab < kTabCount; ++tab) {
    W().Pages()->setCurrentIndex(tab);
    // Every button is checked on every tab, so one that stays visible after its tab is left is
    // caught as well.
    for (const auto& [name, onTab] : buttons) EXPECT_EQ(Button(name)->isVisible(), tab == onTab) << name << tab;
  }
}

TEST_F(WindowTest, ScrollingTheTextureTypeMovesTheMaskedType) {
  Open();
  W().show();
  QComboBox* types = List("ListBMtypeOut");
  // An angle of -120 is one wheel notch downwards, which moves the list one item on, from index 0
  // to 1.
  QWheelEvent wheel(QPointF(5, 5), types->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  W().Pages()->setCurrentIndex(2);
  QApplication::sendEvent(types, &wheel);
  QApplication::processEvents();
  EXPECT_EQ(types->currentIndex(), 1);
  EXPECT_EQ(List("ListMaskedBMtypeOut")->currentIndex(), 1);
  // The link runs one way: the texture type moves the masked type, but a masked type of 3 leaves
  // the texture type at 1.
  List("ListMaskedBMtypeOut")->setCurrentIndex(3);  // choosing the masked type alone stays
  EXPECT_EQ(types->currentIndex(), 1);
}

// Compares positions before and after widening by 1200 - 900 = 300 pixels. The name fields and the
// tabs have to take up all of it, and the browse button has to move by as much.
TEST_F(WindowTest, TheTabPageAndTheNameFieldsFollowTheWindowWidth) {
  Open();
  W().resize(900, 560);
  W().show();
  // Pending layout events have to run before sizes are read, both here and after the second
  // resize.
  QApplication::processEvents();
  const int input = Input()->width(), output = Output()->width(), tabs = W().Pages()->width();
  const int browse = Button("CommandBrowseInput")->x();
  W().resize(1200, 560);
  QApplication::processEvents();
  EXPECT_EQ(Input()->width() - input, 300);
  EXPECT_EQ(Output()->width() - output, 300);
  EXPECT_EQ(W().Pages()->width() - tabs, 300);
  EXPECT_EQ(Button("CommandBrowseInput")->x() - browse, 300);
  EXPECT_EQ(Button("CommandBrowseOutput")->x(), Button("CommandBrowseInput")->x());
}

TEST_F(WindowTest, TabsFollowTheOptionTable) {
  // The table is checked by itself before a window exists, so a faulty entry shows up apart from
  // any widget trouble.
  EXPECT_EQ(ControlTableMismatches(), std::vector<std::string>{});
  Open();
  ASSERT_EQ(W().Pages()->count(), kTabCount);
  for (int i = 0; i < kTabCount; ++i) EXPECT_EQ(W().Pages()->tabText(i), kTabCaptions[i]);
  // Checks each table row against the real widget: its page, its tooltip and, for options, a
  // widget class that fits the kind of value.
  for (const ControlPlace& p : ControlPlaces()) {
    QWidget* w = W().Pages()->Control(p.Control);
    ASSERT_NE(w, nullptr) << p.Control;
    QWidget* page = w;
    while (page && !page->objectName().startsWith("TabPage")) page = page->parentWidget();
    // If no parent has a TabPage name, the walk above ends at null and indexOf returns -1, which
    // fails this comparison.
    EXPECT_EQ(W().Pages()->indexOf(page), p.Tab) << p.Control;
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(p.Tooltip)) << p.Control;
    const OptionEntry* e = FindOption(p.Control);
    // Controls with another role have no option kind to check, so e is used only after this line.
    if (p.Role != ControlRole::Option) continue;
    switch (e->Kind) {
      case OptionKind::Check:
        EXPECT_NE(qobject_cast<CheckBox*>(w), nullptr) << p.Control;
        EXPECT_EQ(static_cast<CheckBox*>(w)->text(), QString::fromUtf8(p.Caption));
        break;
      case OptionKind::OptionButton:
        EXPECT_NE(qobject_cast<OptionButton*>(w), nullptr) << p.Control;
        break;
      case OptionKind::List:
        ASSERT_NE(qobject_cast<QComboBox*>(w), nullptr) << p.Control;
        // The combo box must offer as many items as the option table lists.
        EXPECT_EQ(static_cast<QComboBox*>(w)->count(), static_cast<int>(e->Items.size()));
        break;
      default:
        EXPECT_NE(qobject_cast<QLineEdit*>(w), nullptr) << p.Control;
    }
  }
  // Every option survives a trip through the widgets.
  ConversionOptions o = CommandLineDefaults();
  // Three values are set by hand before the trip: a text, a check box in its third state and a
  // list entry.
  o.TextScale = "7";
  o.CheckOutputFlyThruViewpoints = 2;
  o.ListTerrainBMtypeOut = "gif";
  W().SetOptions(o);
  ConversionOptions back = W().Options();
  // Comparing stored values entry by entry lets a failure name the control that lost its value.
  for (const OptionEntry& e : OptionTable())
    EXPECT_EQ(OptionStoredValue(back, e), OptionStoredValue(o, e)) << e.Control;
}

// Looks at the focus policy of every named button, text field and combo box, so a new control that
// the Tab key cannot reach fails without being listed here.
TEST_F(WindowTest, EveryControlIsReachedByTheKeyboard) {
  Open();
  QList<QWidget*> all = W().findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) continue;
    if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) continue;  // the combo's own field
    // Unnamed widgets and those whose names start with qt_ are skipped, as these are Qt's own
    // inner parts.
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
  }
  EXPECT_TRUE(W().Pages()->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace marovin::ui::testing
