/*
 * Checks how teleporters become exit viewpoints, sensors, scripts and routes, and how visible ones
 * add a spinning model. TeleRun.Make() builds a run over a level text; PassTeleporters() then
 * fills the teleporter table, resolves each URL to a destination and writes to the scene, whose
 * text, XML and routes the tests compare. Options have to be set before the run is made, so tests
 * that change them afterwards build it again. The last test runs the whole conversion through
 * ConvertMap() and loads the resulting files.
 */
#include <gtest/gtest.h>

#include "support/RunFixture.h"
#include "actors/Teleporters.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::Actor;

struct TeleRun {
  testing::RecordingProgress host;
  T3DDocument doc;
  ConversionOptions options = CommandLineDefaults();
  std::unique_ptr<ConversionRun> run;
  TempDir dir;
  // Can be called again on the same object: it replaces the run and starts with an empty scene.
  // The map scale of 1 keeps level units unchanged in the output.
  void Make(const std::string& text) {
    doc.Text = text;
    options.TextOutFileName = dir / "out.wrl";
    run = testing::MakeTestRun(host, options, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    run->Settings.MapScale = 1;
  }
  std::string Xml() const { return SerializeDocument(run->Writer.Xml.Document); }
};

TEST(Teleporters, NoTeleportersWriteNothing) {
  TeleRun t;
  t.Make(Actor("PlayerStart", "P0", ""));
  PassTeleporters(*t.run);
  EXPECT_EQ(t.run->Writer.TextScene, "");
  EXPECT_TRUE(t.run->Writer.Routes.RouteElements.empty());
}

// The table groups teleporters by class, whatever their order in the level: Teleporters A, B and
// C, then F0, then V0. Three of them carry the Tag hub in some letter case, and a search in table
// order reaches B first.
TEST(Teleporters, DestinationsByTagAndTableOrder) {
  TeleRun t;
  t.Make(Actor("VisibleTeleporter", "V0", "    Tag=hub\r\n") + Actor("Teleporter", "A", "    URL=\"Hub\"\r\n") +
         Actor("FavoritesTeleporter", "F0", "    Tag=HUB\r\n") + Actor("Teleporter", "B", "    Tag=hub\r\n") +
         Actor("Teleporter", "C", ""));
  t.options.CheckDoMeshes = 0;
  // Builds the run again, now from options with meshes turned off.
  t.Make(t.doc.Text);
  PassTeleporters(*t.run);
  const auto& table = t.run->Teleporters.Table;
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].Header.Name, "A");
  EXPECT_EQ(table[2].Header.Name, "C");
  EXPECT_EQ(table[3].Header.Name, "F0");
  EXPECT_EQ(table[4].Header.Name, "V0");
  EXPECT_TRUE(table[4].IsVisible);
  EXPECT_EQ(table[0].DestName, "TeleExitB");  // a Teleporter wins over the others with that Tag
  EXPECT_EQ(table[2].DestName, "TeleExitA");  // an empty URL finds the first empty Tag
  const std::string& r = t.run->Writer.Routes.RouteText;
  // Entering A's sensor starts its script. One output binds the viewpoint at A's own exit, the
  // other the viewpoint of its destination, B.
  EXPECT_NE(r.find("ROUTE TeleA.isActive TO SCRIPTTeleA.set_view_changed\r\n"
                   "ROUTE SCRIPTTeleA.go_outchanged TO V_TeleExitA.set_bind\r\n"
                   "ROUTE SCRIPTTeleA.go_inchanged TO V_TeleExitB.set_bind\r\n"),
            std::string::npos)
      << r;
  // With meshes off a visible teleporter is a plain one.
  EXPECT_EQ(t.run->Writer.TextScene.find("VISTELEPORT"), std::string::npos);
}

// T1 stands at the origin, so the viewpoint position and the sensor size show the plain offsets
// and dimensions without a location added.
TEST(Teleporters, ExitViewpointSensorAndScript) {
  TeleRun t;
  t.Make(Actor("Teleporter", "T1", ""));
  PassTeleporters(*t.run);
  const std::string& s = t.run->Writer.TextScene;
  EXPECT_NE(s.find("DEF V_TeleExitT1 Viewpoint {\r\n  position 92 32 0\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("80 72 80"), std::string::npos) << s;
  // The script acts on the value true, sent on entering the sensor. The false sent on leaving
  // fails the test inside the function and changes nothing.
  EXPECT_NE(s.find("DEF SCRIPTTeleT1 Script {\r\n eventIn SFBool set_view_changed\r\n eventOut SFBool go_inchanged\r\n"
                   " eventOut SFBool go_outchanged\r\n url \"javascript:\r\n  function set_view_changed(value,time) {\r\n"
                   "    if (value)\r\n    {\r\n     go_inchanged = true;\r\n     go_outchanged = false;\r\n    }\r\n  }\r\n"
                   " \"\r\n}\r\n"),
            std::string::npos);
  // The scripts come after the last teleporter's nodes.
  EXPECT_GT(s.find("DEF SCRIPTTeleT1"), s.find("DEF V_TeleExitT1"));
  // What VRML97 calls eventOut is outputOnly in X3D.
  EXPECT_NE(t.Xml().find("<field name='go_inchanged' type='SFBool' accessType='outputOnly'/>"), std::string::npos);
}

TEST(Teleporters, VisibleModelsShareOneTimerAndReportTheirFiles) {
  TeleRun t;
  t.options.ListMaskedBMtypeOut = "jpg";
  t.Make(Actor("VisibleTeleporter", "V0", "    Location=(X=10,Y=20,Z=0)\r\n") + Actor("VisibleTeleporter", "V1", ""));
  t.options.TextOutFileName = t.dir / "out.wrl";
  t.options.TextSearchPathTxt = t.dir / "tex";
  t.options.TextSearchPathMesh = t.dir / "mesh";
  WriteFile(t.dir / "mesh/TheVisTeleporter.wrl", "#VRML V2.0 utf8\r\nShape { geometry Box { } }\r\n");
  WriteFile(t.dir / "tex/VisTeleport.jpg", "not really a picture");
  // Made by hand rather than with Make(), after the search paths were set, so that the new run is
  // built with them.
  t.run = testing::MakeTestRun(t.host, t.options, AssetOptionsSet{}, t.doc);
  ResetSceneWriter(t.run->Writer);
  t.run->Settings.MapScale = 1;
  PassTeleporters(*t.run);
  const std::string& s = t.run->Writer.TextScene;
  // Y=20 becomes the third number, and the height of 0 is raised to 32 in the second.
  EXPECT_NE(s.find("  DEF VISTELEPORT0 Transform {\r\n   translation 10 32.0 20.0\r\n   scale .5 .5 .5\r\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("DEF VISTELEPORT1 Transform"), std::string::npos);
  // The first and last match are at the same position, so two models do not lead to two timers.
  EXPECT_EQ(s.find("VISTELEPORTTIMER TimeSensor"), s.rfind("VISTELEPORTTIMER TimeSensor"));
  // A full turn in thirds of about 120 degrees. Orientations are interpolated along the shorter
  // way, so steps below half a turn keep the spin in one direction.
  EXPECT_NE(s.find(" keyValue [0 1 0 0, 0 1 0 2.0944, 0 1 0 4.18879, 0 1 0 0]\r\n}\r\n\r\n"), std::string::npos);
  EXPECT_EQ(t.run->Teleporters.VisibleTeleporterCount, 2);
  int interpolatorRoutes = 0;
  for (const auto& r : t.run->Writer.Routes.RouteElements)
    if (r.FromNode == "VISTELEPORTTIMER" || r.FromNode == "VISTELEPORTROTINT") ++interpolatorRoutes;
  // One route drives the interpolator from the timer, and one more goes to each of the two models.
  EXPECT_EQ(interpolatorRoutes, 3);
  EXPECT_TRUE(testing::Exists(t.dir / "TheVisTeleporter.wrl"));
  EXPECT_TRUE(testing::Exists(t.dir / "VisTeleport.jpg"));
  // Only the XML model is missing.
  EXPECT_TRUE(t.run->TexturesMissing);
  EXPECT_EQ(FindInList(t.run->MissingTextures, "VisTeleport.png"), -1);
  // The XML scene links the .x3d model even though no such file was found.
  EXPECT_NE(t.Xml().find("<Inline url='TheVisTeleporter.x3d'/>"), std::string::npos);
}

// The two teleporters name each other's Tag, so both have a destination. The models lie next to
// the level but the picture does not, which leaves the picture to be reported.
TEST(Teleporters, MissingImageIsReportedAsPngAndScenesLoad) {
  TempDir dir;
  WriteFile(dir / "tele.t3d", "Begin Map\r\n" +
                                  Actor("VisibleTeleporter", "V0", "    Tag=a\r\n    URL=\"b\"\r\n") +
                                  Actor("Teleporter", "T0", "    Tag=b\r\n    URL=\"a\"\r\n    Location=(X=300)\r\n") +
                                  "End Map\r\n");
  WriteFile(dir / "TheVisTeleporter.wrl", "#VRML V2.0 utf8\r\nShape { geometry Box { } }\r\n");
  WriteFile(dir / "TheVisTeleporter.x3d",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<X3D profile='Immersive' version='3.0'><Scene><Shape><Box/></Shape></Scene></X3D>\r\n");
  // Runs the conversion once for each text form: .wrl with the option off, .x3dv with it on. The
  // .x3d file is expected both times.
  for (const char* flux : {"0", "-1"}) {
    testing::TestApp app;
    app.Options = CommandLineDefaults();
    app.Options.ListMaskedBMtypeOut = "jpg";
    app.Options.OptionFlux = std::string(flux) == "-1";
    testing::RecordingProgress host;
    ConversionResult r = ConvertMap(app, host, dir / "tele.t3d", dir / "tele.wrl");
    ASSERT_TRUE(r.Ok) << r.Message;
    for (const char* ext : {app.Options.OptionFlux ? ".x3dv" : ".wrl", ".x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(dir / (std::string("tele") + ext));
      EXPECT_TRUE(w.empty()) << ext << "\n" << testing::JoinLines(w);
    }
    // The list is named after the output file, and the picture appears there as .png although jpg
    // is the chosen type.
    EXPECT_NE(ReadFile(dir / "teleMissingTextures.txt").find("VisTeleport.png"), std::string::npos);
  }
}

}  // namespace
}  // namespace marovin
