/*
 * Runs whole conversions on levels built to do harm: numbers that overflow a double, number texts
 * such as nan and inf, and actor names written in scene syntax. The tests wrap actors with Map,
 * write the level into a temporary folder, start from the command line's default options and then
 * read back the scenes and messages. The overflow test goes through RunConvertCommand with a list
 * of two inputs, because it also checks what happens after a failure; the others call ConvertMap
 * for a single level.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/Driver.h"
#include "support/RecordingProgress.h"
#include "support/RunFixture.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::Actor;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

std::string Map(const std::string& actors) { return "Begin Map\r\n" + actors + "End Map\r\n"; }

// Corners near the largest double: any map scale above 1.8 overflows them.
const std::string kHugeBrush =
    Actor("Brush", "Brush0",
          "    CsgOper=CSG_Add\r\n"
          "    Begin Brush Name=Model0\r\n"
          "       Begin PolyList\r\n"
          "          Begin Polygon Texture=Rock\r\n"
          "             Origin   +00000.000000,+00000.000000,+00000.000000\r\n"
          "             Normal   +00000.000000,+00000.000000,+00001.000000\r\n"
          "             TextureU +00001.000000,+00000.000000,+00000.000000\r\n"
          "             TextureV +00000.000000,+00001.000000,+00000.000000\r\n"
          "             Vertex   +1e308,+00000.000000,+00000.000000\r\n"
          "             Vertex   +00000.000000,+00128.000000,+00000.000000\r\n"
          "             Vertex   -1e308,+00000.000000,+00000.000000\r\n"
          "          End Polygon\r\n"
          "       End PolyList\r\n"
          "    End Brush\r\n");

// An overflow is a failure of the conversion: a message with the file, the actor's line and name and
// the value, no scene under the output names (an earlier one stays as it was), and the batch goes on.
TEST(HostileLevels, AnOverflowEndsTheConversionNamingFileLineActorAndValue) {
  // A case gives the level, the options that lead to the overflow, and the two varying parts of
  // the message: the place after the file name and the value in brackets.
  const struct {
    const char* what;
    std::string level;
    const char* place;  // after the file name
    const char* value;
    // Runs after the defaults are loaded, so it needs to change only what the case is about. It is
    // a plain function pointer, so the lambdas cannot capture anything.
    void (*set)(ConversionOptions&);
  } cases[] = {
      {"teleporter radius", Map(Actor("Teleporter", "Teleporter0", "    CollisionRadius=1e308\r\n")),
       ":2: actor Teleporter0: ", "(nan)", [](ConversionOptions&) {}},
      {"sound radius",
       Map("\r\n" + Actor("AmbientSound", "AmbientSound4",
                          "    AmbientSound=Sound'A.b'\r\n    SoundRadius=1e308\r\n    Location=(X=1)\r\n")),
       ":3: actor AmbientSound4: ", "(inf)", [](ConversionOptions&) {}},
      {"sky-zone polygon corners", Map(kHugeBrush), ":2: actor Brush0: ", "(nan)",
       [](ConversionOptions& o) {
         // Assigning the field runs no handler, so the handler is called by hand to bring in the
         // scale. At 5 the corners become 5e308 and -5e308, beyond the largest double of about
         // 1.8e308, and so turn into infinities of opposite sign; adding those gives nan.
         o.CheckSkyZone = 1;
         OnCheckSkyZoneChanged(o);  // map scale 5
       }},
      {"one-shape-per-polygon corners", Map(kHugeBrush), ":2: actor Brush0: ", "(nan)",
       [](ConversionOptions& o) {
         // These two options choose the layout with one shape per polygon. The last case sets only
         // the scale and so covers the default layout with the same brush.
         o.OptionIFSs = 1;
         o.OptionMeshes = 0;
         o.TextScale = "5";
       }},
      {"combined-layout corners", Map(kHugeBrush), ":2: actor Brush0: ", "(nan)",
       [](ConversionOptions& o) { o.TextScale = "5"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "bad.t3d", c.level);
    WriteFile(dir / "good.t3d", Map(Actor("PlayerStart", "PlayerStart0", "    Location=(X=1)\r\n")));
    WriteFile(dir / "bad.wrl", "earlier");
    testing::TestApp app;
    app.Options = CommandLineDefaults();
    c.set(app.Options);
    // The folder comes first, then the file names, separated by commas. The bad level stands
    // before the good one, so a good scene proves that the batch went on after the failure.
    app.Options.ComboInFileName = dir.Path() + ",bad.t3d,good.t3d";
    // With two inputs the scenes are expected under the input names, bad.wrl and good.wrl, not
    // under this name.
    app.Options.TextOutFileName = dir / "out.wrl";
    RecordingProgress progress;
    ConvertCommandResult r = testing::RunConvertCommand(app, progress);
    // An ASSERT, because both entries are indexed below.
    ASSERT_EQ(r.Conversions.size(), 2u);
    const ConversionResult& bad = r.Conversions[0];
    EXPECT_FALSE(bad.Ok);
    // The whole message is compared. The first case expects the input path followed by ":2: actor
    // Teleporter0: a computed number is not finite (nan)".
    EXPECT_EQ(bad.Message, bad.Input + c.place + "a computed number is not finite " + c.value);
    EXPECT_EQ(ReadFile(dir / "bad.wrl"), "earlier");
    EXPECT_FALSE(Exists(dir / "bad.x3d"));
    // Neither the failed conversion nor the good one may leave a temporary file in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_TRUE(r.Conversions[1].Ok) << r.Conversions[1].Message;
    EXPECT_TRUE(Exists(dir / "good.wrl"));
  }
}

// The three coordinates cover nan, inf and a number too large for a double (-1e999). Reading them
// as zero puts the light at 0 0 0, and the conversion succeeds, unlike an overflow in a computed
// number.
TEST(HostileLevels, NonFiniteNumberTextsReadAsZero) {
  TempDir dir;
  WriteFile(dir / "n.t3d", Map(Actor("Light", "Light0", "    Location=(X=nan,Y=inf,Z=-1e999)\r\n    LightRadius=NaN\r\n")));
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  RecordingProgress progress;
  ConversionResult r = testing::ConvertMap(app, progress, dir / "n.t3d", dir / "n.wrl");
  ASSERT_TRUE(r.Ok) << r.Message;
  const std::string scene = ReadFile(dir / "n.wrl");
  EXPECT_NE(scene.find(" translation 0 0 0\r\n"), std::string::npos) << scene;
  // The search covers the whole text, so a name containing these letters would also fail the test
  // if it reached the scene.
  EXPECT_EQ(scene.find("nan"), std::string::npos);
  EXPECT_EQ(scene.find("inf"), std::string::npos);
  EXPECT_TRUE(testing::UnexpectedSceneWarnings(dir / "n.wrl").empty());
}

// A name from the level is one identifier wherever it is written (DEF, USE, ROUTE ends), in both
// text encodings and the XML: it cannot add nodes to the scene.
TEST(HostileLevels, NamesFromTheLevelCannotAddNodes) {
  // Commas count as white space in VRML, so this name, written out unchanged, would end after X
  // and the rest would be read as nodes.
  const std::string evil = "X,Group{},DEF,Evil,Script{url\"javascript:alert(1)\"},DEF,Y";
  // Each comma, brace, quote and colon becomes one underscore, while the parentheses stay. The
  // "{}," after Group therefore gives three underscores.
  const std::string id = "X_Group___DEF_Evil_Script_url_javascript_alert(1)___DEF_Y";
  for (const char* ext : {".wrl", ".x3dv"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    WriteFile(dir / "evil.t3d",
              Map(Actor("TriggerLight", evil, "    Tag=" + evil + "\r\n    Location=(X=1)\r\n") +
                  Actor("Trigger", "Trigger0", "    Event=" + evil + "\r\n    Location=(X=5)\r\n") +
                  Actor("Light", "Light0", "    Tag=My.Light\r\n    Location=(X=9)\r\n")));
    testing::TestApp app;
    app.Options = CommandLineDefaults();
    // Exactly one of the two text encodings is on in each round.
    app.Options.OptionFlux = std::string(ext) == ".x3dv";
    app.Options.OptionVRML97 = !app.Options.OptionFlux;
    RecordingProgress progress;
    ConversionResult r = testing::ConvertMap(app, progress, dir / "evil.t3d", dir / "evil.wrl");
    ASSERT_TRUE(r.Ok) << r.Message;
    // The output name passed in is evil.wrl in both rounds; the option decides the extension, so
    // the second round finds its text scene in evil.x3dv.
    const std::string scene = ReadFile(dir / (std::string("evil") + ext));
    EXPECT_EQ(scene.find("DEF Evil"), std::string::npos) << scene;
    EXPECT_EQ(scene.find("Script {"), std::string::npos) << scene;
    EXPECT_EQ(scene.find("Script{"), std::string::npos) << scene;
    EXPECT_NE(scene.find("DEF L_" + id + " Transform {"), std::string::npos) << scene;
    EXPECT_NE(scene.find("DEF " + id + " PointLight"), std::string::npos) << scene;
    // The trigger's Event equals the light's Tag, which is what joins them. Both texts have to
    // become the same identifier, or the ROUTE would point to a name that no DEF declares.
    EXPECT_NE(scene.find("ROUTE Trigger0.isActive TO " + id + ".set_on"), std::string::npos) << scene;
    // A dot is replaced as well. This actor's name and Tag differ, which shows that the Transform
    // is named after the Tag and not after Light0.
    EXPECT_NE(scene.find("DEF L_My_Light Transform {"), std::string::npos) << scene;
    const std::string xml = ReadFile(dir / "evil.x3d");
    EXPECT_NE(xml.find("DEF='" + id + "'"), std::string::npos) << xml;
    EXPECT_NE(xml.find("toNode='" + id + "'"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<Script"), std::string::npos) << xml;
    for (const std::string& path : {dir / (std::string("evil") + ext), dir / "evil.x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(path);
      EXPECT_TRUE(w.empty()) << path << "\n" << testing::JoinLines(w);
    }
  }
}

}  // namespace
}  // namespace marovin
