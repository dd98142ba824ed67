/*
 * Checks how conversion options, file history, asset options and window state travel to and from
 * an INI file, and how options react to each other. LoadFrom names the file through
 * SetSettingsFile, then lets LoadSettings fill a Loaded through the pointers in its StoredState;
 * SaveSettings takes the same bundle the other way. Temporary folders keep the tests apart. The
 * Options tests need no file and work on ConversionOptions through FindOption and SetOptionValue,
 * where one change can set several fields.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Settings.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Owns one full set of the state that a settings file covers. State() hands out pointers to these
// members, so its result may be used only while this object lives and stays in place.
struct Loaded {
  ConversionOptions options;
  std::vector<std::string> history;
  AssetOptionsSet assets;
  WindowSettings window;
  StoredState State() { return StoredState{&options, &history, &assets, &window}; }
};

Loaded LoadFrom(const std::string& path) {
  Loaded l;
  SettingsFile f;
  f.SetSettingsFile("Marovin", path);
  LoadSettings(f, l.State());
  return l;
}

TEST(Settings, FirstStartWithoutAFile) {
  TempDir dir;
  Loaded l = LoadFrom(dir / "Marovin.ini");
  const ConversionOptions& o = l.options;
  // The seven check boxes whose missing key gives 0, although three are checked by design.
  for (int v : {o.CheckDoGeometry, o.CheckMovers, o.CheckIgnore, o.CheckHeadlight, o.CheckShowTriggers,
                o.CheckBuildBrush, o.CheckTranslucentSolid})
    EXPECT_EQ(v, 0);
  // None of the three buttons of this group is on without a stored key, whereas
  // OptionIntensityHack and OptionTerrainEG below do start on.
  EXPECT_FALSE(o.OptionVRML97 || o.OptionFlux || o.OptionContact);
  EXPECT_EQ(o.TextScale, "0.019");
  EXPECT_EQ(o.ListTerrainBMtypeOut, "");
  EXPECT_EQ(o.ListMovement, "walk");
  EXPECT_EQ(o.CheckDoLights, 1);
  EXPECT_TRUE(o.OptionIntensityHack);
  EXPECT_TRUE(o.OptionTerrainEG);
  EXPECT_EQ(l.window.Tab, 0);
  EXPECT_TRUE(l.history.empty());
  EXPECT_EQ(o.ComboInFileName, "");
  EXPECT_EQ(l.assets.Texture.DestDoCopy, 1);
  EXPECT_EQ(l.assets.Mesh.DestPathBehavior, 2);
}

TEST(Settings, StoredFormsRoundTrip) {
  TempDir dir;
  Loaded a;
  a.options.ComboInFileName = "/maps/DM-Deck.t3d";
  // Twenty entries are more than the file takes: entry 0 goes to InFile1 and entry 15 to InFile16,
  // and the last four are dropped.
  for (int i = 0; i < 20; ++i) a.history.push_back("/maps/m" + std::to_string(i) + ".t3d");
  a.options.TextScale = "2.5";
  a.options.CheckMovers = 1;
  a.options.CheckOutputFlyThruViewpoints = 2;
  // Goes through SetOptionValue, not a plain assignment, so the option's own rules run. A button
  // that is on is stored as -1 and one that is off as 0, as the lines expected below show.
  SetOptionValue(a.options, *FindOption("OptionFlux"), "-1");
  a.options.ListBMtypeOut = "png";
  a.assets.Sound.DestPrependPath = "http://x/snd/";
  a.assets.Mesh.UEd3Behavior = 3;
  a.window.Tab = 5;
  SettingsFile f;
  f.SetSettingsFile("Marovin", dir / "Marovin.ini");
  SaveSettings(f, a.State());

  std::string text = ReadFile(dir / "Marovin.ini");
  // rfind with position 0 can match only at the very start, so this tests that the section header
  // opens the file.
  EXPECT_EQ(text.rfind("[Marovin]\r\n", 0), 0u) << text;
  for (const char* line : {"InFile=/maps/DM-Deck.t3d\r\n", "InFile1=/maps/m0.t3d\r\n", "InFile16=/maps/m15.t3d\r\n",
                           "Scale=2.5\r\n", "OptionFlux=-1\r\n", "OptionVRML97=0\r\n", "CheckMovers=1\r\n",
                           "CheckOutputFlyThruViewpoints=2\r\n", "SoundDestPrependPath=http://x/snd/\r\n",
                           "MeshUEd3Behavior=3\r\n", "Tab=5\r\n", "TextureDestDoCopy=1\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("InFile17"), std::string::npos);
  EXPECT_EQ(text.find("CheckCCW"), std::string::npos);  // not stored

  Loaded b = LoadFrom(dir / "Marovin.ini");
  EXPECT_EQ(b.options.ComboInFileName, "/maps/DM-Deck.t3d");
  ASSERT_EQ(b.history.size(), 16u);
  EXPECT_EQ(b.history[15], "/maps/m15.t3d");
  EXPECT_EQ(b.options.TextScale, "2.5");
  EXPECT_TRUE(b.options.OptionFlux);
  EXPECT_EQ(b.options.ListBMtypeOut, "png");
  EXPECT_EQ(b.options.CheckOutputFlyThruViewpoints, 2);
  EXPECT_EQ(b.assets.Sound.DestPrependPath, "http://x/snd/");
  EXPECT_EQ(b.assets.Mesh.UEd3Behavior, 3);
  EXPECT_EQ(b.window.Tab, 5);
}

TEST(Settings, LoadingRulesOfButtonsListsHistoryAndLimits) {
  TempDir dir;
  // Mixes valid, unknown, oversized and non-numeric values, with gaps in the history keys, so that
  // one load shows how each kind is treated.
  WriteFile(dir / "Marovin.ini",
            "[Marovin]\r\nOptionFlux=-1\r\nOptionVRML97=-1\r\nListBMtypeOut=webp\r\nListMovement=FLY\r\n"
            "InFile2=/b.t3d\r\nInFile5=/e.t3d\r\nScale=abc\r\nCheckFog=0\r\nTextureDestDoCopy=0\r\n"
            "TextJavascriptURL=" + std::string(400, 'u') + "\r\nCheckDoMeshes=1.9\r\nOptionTerrainIFS=-1\r\n"
            "Unknown=kept\r\n");
  Loaded l = LoadFrom(dir / "Marovin.ini");
  EXPECT_TRUE(l.options.OptionVRML97);  // the later key of the group wins
  EXPECT_FALSE(l.options.OptionFlux);
  EXPECT_EQ(l.options.ListBMtypeOut, "jpg");  // a text naming no item keeps the selection
  EXPECT_EQ(l.options.ListMovement, "fly");
  // Gaps in the numbering are closed: InFile2 and InFile5 become entries 0 and 1, in key order.
  EXPECT_EQ(l.history, (std::vector<std::string>{"/b.t3d", "/e.t3d"}));
  EXPECT_EQ(l.options.TextScale, "abc");  // read as 0 by the conversion
  EXPECT_EQ(l.options.CheckFog, 0);
  EXPECT_EQ(l.options.CheckDoMeshes, 1);  // rounded down
  EXPECT_EQ(l.assets.Texture.DestDoCopy, 0);
  // The 400 characters in the file are cut to 299.
  EXPECT_EQ(l.options.TextJavascriptURL.size(), 299u);
  EXPECT_TRUE(l.options.OptionTerrainIFS);
  // This button is on by default, so loading OptionTerrainIFS=-1 has to switch it off as well; the
  // two exclude each other.
  EXPECT_FALSE(l.options.OptionTerrainEG);

  // Saving keeps keys the program does not know.
  SettingsFile f;
  f.SetSettingsFile("Marovin", dir / "Marovin.ini");
  SaveSettings(f, l.State());
  EXPECT_NE(ReadFile(dir / "Marovin.ini").find("Unknown=kept"), std::string::npos);
}

TEST(Settings, SingleKeyReadsAndWrites) {
  TempDir dir;
  SettingsFile f;
  // The folder sub does not exist yet. The first write has to create it, or the ReadFile below
  // would find nothing.
  f.SetSettingsFile("Marovin", dir / "sub/Marovin.ini");
  EXPECT_EQ(f.ReadSettingText("Missing", "dflt"), "dflt");
  EXPECT_EQ(f.ReadSettingNumber("Missing", 42), 42);
  f.WriteSettingText("Empty", "");
  // A key that is present but empty reads as 0; the default of 42 applies only when the key is
  // missing.
  EXPECT_EQ(f.ReadSettingNumber("Empty", 42), 0);
  f.WriteSettingNumber("N", -7);
  EXPECT_EQ(ReadFile(dir / "sub/Marovin.ini"), "[Marovin]\r\nEmpty=\r\nN=-7\r\n");
  f.WriteSettingText("N", "3.9x");
  // The number is read as far as it goes and then cut to a whole one: "3.9x" gives 3.9, then 3.
  EXPECT_EQ(f.ReadSettingNumber("N", 0), 3);
}

TEST(Settings, SectionAndKeyNamesAsTheFileHoldsThem) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Other]\r\nX=1\r\n[marovin]\r\nscale=2\r\nBogus=3\r\nInFile16=a\r\n");
  SettingsFile file;
  file.SetSettingsFile("Marovin", dir / "a.ini");
  EXPECT_TRUE(file.HasSection());  // letter case ignored, as for the keys
  // Names come back in file order with the letter case of the file. Unknown keys are included and
  // keys of other sections, such as X, are not.
  EXPECT_EQ(file.KeyNames(), (std::vector<std::string>{"scale", "Bogus", "InFile16"}));
  SettingsFile none;
  none.SetSettingsFile("Marovin", dir / "missing.ini");
  EXPECT_FALSE(none.HasSection());
  EXPECT_TRUE(none.KeyNames().empty());
  for (const char* key : {"Scale", "scale", "InFile", "InFile1", "InFile16", "Tab", "FormHeight", "MeshDestPrependPath",
                          "TextureUEd3Behavior", "CheckConvertTextures"})
    EXPECT_TRUE(IsStoredKey(key)) << key;
  // InFile17 lies just past the last history key. TextScale is the option's name, but its stored
  // key is Scale, so only the latter counts here.
  for (const char* key : {"Bogus", "InFile17", "CheckCCW", "TextScale", "TextureDest", ""})
    EXPECT_FALSE(IsStoredKey(key)) << key;
}

TEST(Settings, FileBesideTheProgramOrInTheUserConfig) {
  TempDir dir;
  EXPECT_EQ(DefaultSettingsPath(dir.Path()), dir / "Marovin.ini");
  // The variable belongs to the whole process, so it is removed again at the end. The checks
  // between are EXPECT, which carry on after a failure, so the removal still runs.
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  // The program's folder does not exist, so the path falls back to the user configuration folder.
  EXPECT_EQ(DefaultSettingsPath(dir / "no-such-folder"), dir / "cfg/marovin/Marovin.ini");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Options, ChangeRules) {
  ConversionOptions o;
  // Switching the fly-through off moves the viewpoints choice to 2, and switching it on moves it
  // back to 1.
  SetOptionValue(o, *FindOption("CheckOutputFlyThru"), "0");
  EXPECT_EQ(o.CheckOutputFlyThruViewpoints, 2);
  SetOptionValue(o, *FindOption("CheckOutputFlyThru"), "1");
  EXPECT_EQ(o.CheckOutputFlyThruViewpoints, 1);
  SetOptionValue(o, *FindOption("CheckSkyZone"), "1");
  EXPECT_EQ(o.TextScale, "5");
  EXPECT_EQ(o.ListMovement, "fly");
  // Choosing a mesh clears the sky zone choice and brings its own scale and movement. Clearing it
  // below returns both to the ordinary 0.019 and walk, not to the sky zone's 5 and fly.
  SetOptionValue(o, *FindOption("CheckIsMesh"), "1");
  EXPECT_EQ(o.CheckSkyZone, 0);
  EXPECT_EQ(o.TextScale, "1");
  EXPECT_EQ(o.ListMovement, "examine");
  SetOptionValue(o, *FindOption("CheckIsMesh"), "0");
  EXPECT_EQ(o.TextScale, "0.019");
  EXPECT_EQ(o.ListMovement, "walk");
  // Values are held between .01 and .5. Below the range, 0 and the non-numeric abc (read as 0)
  // give .01; above it, 0.7 gives .5. A value inside keeps its own spelling, so 0.3 does not
  // become .3.
  for (auto [in, out] : {std::pair{"0", ".01"}, {"0.7", ".5"}, {"0.3", "0.3"}, {"abc", ".01"}, {".5", ".5"}}) {
    SetOptionValue(o, *FindOption("TextBezierSubD"), in);
    EXPECT_EQ(o.TextBezierSubD, out) << in;
  }
  std::string why;
  // A check box refuses 3, and a list refuses a text that is not among its items. The reason given
  // for the list names the permitted items, which is why walk must appear in it.
  EXPECT_FALSE(SetOptionValue(o, *FindOption("CheckFog"), "3", &why));
  EXPECT_FALSE(SetOptionValue(o, *FindOption("ListMovement"), "swim", &why));
  EXPECT_NE(why.find("walk"), std::string::npos);
  EXPECT_NE(FindOption("Scale"), nullptr);
  // An option can be found by its stored key or by its field name, and both lead to the same table
  // entry.
  EXPECT_EQ(FindOption("Scale"), FindOption("TextScale"));
  EXPECT_EQ(FindOption("Nope"), nullptr);
}

TEST(Options, EveryStoredKeyIsUniqueAndCommandLineDefaults) {
  std::vector<std::string> keys;
  // Options that are not stored have a null Key and are skipped. Two entries with the same key
  // would overwrite each other in the file.
  for (const auto& s : OptionTable())
    if (s.Key) keys.push_back(s.Key);
  // adjacent_find sees only neighbours, so the keys must be sorted first for it to catch a
  // repeated one.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  ConversionOptions c = CommandLineDefaults();
  // The command line starts with these three at 1, unlike a first start without a settings file,
  // which leaves them at 0.
  EXPECT_EQ(c.CheckDoGeometry, 1);
  EXPECT_EQ(c.CheckMovers, 1);
  EXPECT_EQ(c.CheckIgnore, 1);
  EXPECT_TRUE(c.OptionMeshes);
  EXPECT_TRUE(c.OptionVRML97);
  EXPECT_EQ(c.ListTerrainBMtypeOut, "bmp");
  EXPECT_EQ(c.CheckHeadlight, 0);
}

}  // namespace
}  // namespace marovin
