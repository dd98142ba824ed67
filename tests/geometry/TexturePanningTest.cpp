/*
 * Checks the pass that animates panned textures, by building small conversion runs, setting the
 * counts of panned transforms by hand and comparing what lands in the text scene, the XML document
 * and the route list. PanRun holds one such run and fixes the pan scale and speeds before the pass
 * is called. The counts have to be set before the call, because they decide which timers and
 * routes are written. One test also joins the output to hand-written shapes and loads it in both
 * encodings.
 */
#include <gtest/gtest.h>

#include "support/RunFixture.h"
#include "conversion/ConversionRun.h"
#include "geometry/TexturePanning.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

// The order of the members matters: made is built from host and doc, so both come before it, and
// run refers to the object that made owns, so it comes after.
struct PanRun {
  testing::RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> made;
  ConversionRun& run;
  // With the scale fixed at 4, the cycle of a pan timer is 4 divided by the speed: speed 2 gives 2
  // seconds and speed 3 gives 1.33333333333333.
  explicit PanRun(bool vrml97, double uSpeed = 1, double vSpeed = 1)
      : made(testing::MakeTestRun(host, Options(vrml97), AssetOptionsSet{}, doc)), run(*made) {
    ResetSceneWriter(run.Writer);
    run.Settings.TexPanScale = 4;
    run.Level.Zone.TexUPanSpeed = uSpeed;
    run.Level.Zone.TexVPanSpeed = vSpeed;
  }
  static ConversionOptions Options(bool vrml97) {
    ConversionOptions o;
    o.OptionVRML97 = vrml97;
    return o;
  }
  std::string Xml() const { return SerializeDocument(run.Writer.Xml.Document); }
};

TEST(TexturePanning, NothingWithoutPannedSurfaces) {
  // Both speeds are 1 here, yet nothing may be written: a speed alone does not start an animation
  // while the counts are zero.
  PanRun p(false);
  EXPECT_FALSE(HasTexturePanning(p.run));
  PassTexturePanning(p.run);
  EXPECT_EQ(p.run.Writer.TextScene, "");
  EXPECT_TRUE(p.run.Writer.Routes.RouteElements.empty());
}

TEST(TexturePanning, UPanInterpolatorFormOnceForManySurfaces) {
  PanRun p(false, 2);
  // Fifty surfaces share the one transform TEXTRANSU, so a single timer and interpolator serve
  // them; comparing the whole text shows that no second copy is written.
  p.run.Textures.TexTransUCount = 50;
  ASSERT_TRUE(HasTexturePanning(p.run));
  PassTexturePanning(p.run);
  EXPECT_EQ(p.run.Writer.TextScene,
            "DEF TIMERUPAN TimeSensor {\r\n cycleInterval 2\r\n loop TRUE\r\n enabled TRUE\r\n}\r\n"
            "DEF POSINT2DUPAN PositionInterpolator2D {\r\n key [0 1]\r\n keyValue [0 0, 1 0]\r\n}\r\n\r\n");
  EXPECT_EQ(p.run.Writer.Routes.RouteText,
            "ROUTE POSINT2DUPAN.value_changed TO TEXTRANSU.set_translation\r\n"
            "ROUTE TIMERUPAN.fraction_changed TO POSINT2DUPAN.set_fraction\r\n");
  EXPECT_NE(p.Xml().find("<PositionInterpolator2D DEF='POSINT2DUPAN' key='0 1' keyValue='0 0, 1 0'/>"),
            std::string::npos);
}

TEST(TexturePanning, ScriptFormWithVrml97) {
  // VRML97 has no PositionInterpolator2D, so a Script turns the timer's fraction into the 2D
  // translation.
  PanRun p(true);
  p.run.Textures.TexTransUCount = 1;
  p.run.Textures.TexTransVCount = 1;
  PassTexturePanning(p.run);
  const std::string& t = p.run.Writer.TextScene;
  EXPECT_NE(t.find("DEF SCRIPTUPAN Script {\r\n   eventIn  SFFloat  set_translation\r\n   eventOut SFVec2f  trans\r\n"
                   "   url \"javascript:\r\n      function set_translation(value,time) {\r\n"
                   "         var newScale = new SFVec2f(value,0);\r\n         trans = newScale;\r\n      }\r\n   \"\r\n}\r\n"),
            std::string::npos)
      << t;
  // The V script moves by the negated fraction and names its output trans_changed, where the U
  // script uses trans. The routes below have to repeat exactly these names.
  EXPECT_NE(t.find("         var newScale = new SFVec2f(0,-value);\r\n         trans_changed = newScale;"),
            std::string::npos);
  EXPECT_EQ(p.run.Writer.Routes.RouteText,
            "ROUTE SCRIPTUPAN.trans TO TEXTRANSU.translation\r\n"
            "ROUTE TIMERUPAN.fraction_changed TO SCRIPTUPAN.set_translation\r\n"
            "ROUTE SCRIPTVPAN.trans_changed TO TEXTRANSV.set_translation\r\n"
            "ROUTE TIMERVPAN.fraction_changed TO SCRIPTVPAN.set_translation\r\n");
  std::string xml = p.Xml();
  EXPECT_NE(xml.find("<field name='trans' type='SFVec2f' accessType='outputOnly'/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("url='javascript:\r\n      function set_translation(value,time) {\r\n"), std::string::npos);
}

TEST(TexturePanning, SmallWavyAlwaysTenSecondsAndLoadsInBothEncodings) {
  for (bool vrml97 : {false, true}) {
    PanRun p(vrml97, 3, 5);
    p.run.Textures.TexTransSmallWavyCount = 2;
    p.run.Textures.TexTransUCount = 1;
    p.run.Textures.TexTransVCount = 1;
    PassTexturePanning(p.run);
    const std::string& t = p.run.Writer.TextScene;
    // The wavy timer stays at 10 seconds although the speeds are 3 and 5, while the U timer still
    // follows its speed with 4 / 3.
    EXPECT_NE(t.find("DEF TIMERSMALLWAVY TimeSensor {\r\n cycleInterval 10\r\n"), std::string::npos);
    EXPECT_NE(t.find("DEF TIMERUPAN TimeSensor {\r\n cycleInterval 1.33333333333333\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" DEF WAVYPOSINT PositionInterpolator {\r\n key [ 0 .111"), std::string::npos);
    EXPECT_NE(p.Xml().find("<field name='set_pos' type='SFVec3f' accessType='inputOnly'/>"), std::string::npos);

    // The animated transforms must exist for the routes to load: give them a shape.
    testing::TempDir dir;
    const std::string shape =
        "Shape { appearance Appearance { textureTransform DEF TEXTRANSU TextureTransform { } } }\r\n"
        "Shape { appearance Appearance { textureTransform DEF TEXTRANSV TextureTransform { } } }\r\n"
        "Shape { appearance Appearance { textureTransform DEF TEXTRANSSMALLWAVY TextureTransform { } } }\r\n";
    // The flush works on the writer whose text and XML are read below, so it has to run before
    // either is saved.
    FlushRoutes(p.run.Writer);
    testing::WriteFile(dir / "pan.wrl", "#VRML V2.0 utf8\r\n" + shape + p.run.Writer.TextScene);
    auto warnings = testing::UnexpectedSceneWarnings(dir / "pan.wrl");
    EXPECT_TRUE(warnings.empty()) << testing::JoinLines(warnings);
    std::string xml = p.Xml();
    const std::string xshape =
        "<Shape><Appearance><TextureTransform DEF='TEXTRANSU'/></Appearance></Shape>"
        "<Shape><Appearance><TextureTransform DEF='TEXTRANSV'/></Appearance></Shape>"
        "<Shape><Appearance><TextureTransform DEF='TEXTRANSSMALLWAVY'/></Appearance></Shape>";
    // The 7 is the length of "<Scene>", so the shapes go in right behind the opening tag and their
    // DEF names come before the nodes and routes of the pass.
    xml.replace(xml.find("<Scene>") + 7, 0, xshape);
    testing::WriteFile(dir / "pan.x3d", xml);
    warnings = testing::UnexpectedSceneWarnings(dir / "pan.x3d");
    EXPECT_TRUE(warnings.empty()) << testing::JoinLines(warnings);
  }
}

}  // namespace
}  // namespace marovin
