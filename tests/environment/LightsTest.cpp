/*
 * Runs the light passes over small T3D texts and compares the scene they write in its two
 * encodings, the text scene and the XML document. A LightRun holds one run: its constructor sets
 * up options, directories and a fresh writer, a test then adds triggers, bitmaps or an ambient
 * setting, and calls PassLights or PassTriggerLights. Both passes write to the same writer, so
 * text, XML, routes and kept scripts are read from the run afterwards. ExpectScenesLoad comes last
 * in a test, because it flushes the routes that some tests first inspect apart from the scene.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/RunFixture.h"
#include "actors/Triggers.h"
#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "environment/Lights.h"
#include "environment/Zones.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

using testing::Actor;

// The examples' radii are at light radius scale 1, the window's first-start value (the command
// line starts from 25).
ConversionOptions LightOptions() {
  ConversionOptions o = CommandLineDefaults();
  // The expected radii follow (LightRadius + 1) x 0.019 x this scale. LightRadius=9 gives 10 x
  // 0.019 = 0.19, and a light without the key gives 65 x 0.019 = 1.235. At a scale of 25 the
  // latter would be 30.875.
  o.TextLightRadiusScale = "1";
  return o;
}

// A light pass over a T3D text, set up as ConvertMap sets up the run.
struct LightRun {
  // Members are destroyed in reverse order, so the run goes first, while the directory, host and
  // document it was made from still exist. Keep run declared last.
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;

  // The options are taken by value, so a test can change its own copy afterwards and build a
  // second run from it. The paths are filled in here because they depend on the directory that
  // belongs to this object.
  explicit LightRun(const std::string& t3d, ConversionOptions o = LightOptions()) {
    doc.Text = t3d;
    doc.HasActors = true;
    o.TextOutFileName = dir / "out/level.wrl";
    o.TextSearchPathTxt = dir / "lib";
    // Both kinds of texture, plain and masked, are to come out as bmp, which is also the format
    // that Bmp() builds for the search path.
    o.ListBMtypeOut = "bmp";
    o.ListMaskedBMtypeOut = "bmp";
    // The placeholder file makes the out directory exist before anything is written beside the
    // scene.
    testing::WriteFile(dir / "out/.keep", "");
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    // Set after the reset, so that the reset cannot overwrite it. It has to agree with OptionFlux,
    // or the writer would spell the text in the other dialect.
    run->Writer.X3DClassic = o.OptionFlux;
  }
  const std::string& Text() const { return run->Writer.TextScene; }
  std::string Xml() const { return SerializeDocument(run->Writer.Xml.Document); }

  // Closes the scene and loads both encodings.
  void ExpectScenesLoad(bool classicX3d = false) {
    // ROUTE statements gather in Writer.Routes during the passes. They are flushed before Text()
    // and Xml() are read below, so the saved scenes are checked together with their routes.
    FlushRoutes(run->Writer);
    // The passes write nodes without a header, as the exact comparisons in the tests show, so the
    // text needs one here. The XML is serialized as a whole document and is saved as it is.
    const std::string header = classicX3d ? "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n" : "#VRML V2.0 utf8\r\n";
    const std::string textName = classicX3d ? "scene.x3dv" : "scene.wrl";
    testing::WriteFile(dir / textName, header + Text());
    testing::WriteFile(dir / "scene.x3d", Xml());
    for (const std::string& name : {textName, std::string("scene.x3d")}) {
      // A warning the checker does not expect, in either encoding, fails the test and prints the
      // text scene with it.
      auto w = testing::UnexpectedSceneWarnings(dir / name);
      EXPECT_TRUE(w.empty()) << name << ":\n" << testing::JoinLines(w) << "\n" << Text();
    }
  }
};

// A 24-bit BMP of the given size.
std::string Bmp(int width, int height) {
  // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets (15 + 3)
  // / 4 * 4 = 16, while a width of 8 needs 24 and stays at 24.
  const int row = (width * 3 + 3) / 4 * 4;
  const int size = 54 + row * height;
  // The zero fill also supplies the header fields not set below and black pixels. For 8 x 4 the
  // size is 54 + 24 * 4 = 150 bytes.
  std::string b(static_cast<size_t>(size), '\0');
  // Writes the n low bytes of v, lowest byte first, as BMP requires, whatever the byte order of
  // the machine.
  auto put = [&b](int at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<uint32_t>(row * height), 4);
  return b;
}

// The tag and the actor name differ, so the tests can tell which one names what: the Transform
// becomes L_Torch3 and the light inside it Light5. The three coordinates differ too, which shows
// the change of axes.
const std::string kTorch =
    Actor("Light", "Light5",
          "     Tag=\"Torch3\"\r\n     Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n");

// 1.0000015 is the double 1.00000149999999998...: the six-decimal text of the value is 1.000001,
// where rounding its 15-digit text would give 1.000002.
TEST(Lights, TranslationRoundsTheBinaryValueInBothEncodings) {
  // The text is spelled with CRLF line ends, as in the other levels here, and the value has seven
  // decimals, one more than is written.
  const std::string level =
      "Begin Map\r\n" + Actor("Light", "Light0", "    Location=(X=1.0000015,Y=0.000000,Z=0.000000)\r\n") +
      "End Map\r\n";
  for (bool flux : {false, true}) {
    ConversionOptions o = LightOptions();
    // At scale 1 the coordinate reaches the number formatting unchanged. Any other scale would
    // multiply it first, and the digit at issue would be lost.
    o.TextScale = "1";
    // The two options are set as opposites, so each round asks for exactly one text dialect. The
    // translation must read the same in both, and in the XML as well.
    o.OptionFlux = flux;
    o.OptionVRML97 = !flux;
    LightRun r(level, o);
    PassLights(*r.run);
    EXPECT_NE(r.Text().find(" translation 1.000001 0 0\r\n"), std::string::npos) << r.Text();
    EXPECT_NE(r.Xml().find("translation='1.000001 0 0'"), std::string::npos) << r.Xml();
  }
}

TEST(Lights, DefaultLightInBothIntensityModes) {
  ConversionOptions o = LightOptions();
  // With the override, the intensity is the given text, 0.8, and the colour is darkened instead.
  // The second half of the test runs the plain options, where the brightness goes into the
  // intensity as 64 / 255 = 0.25098.
  o.OptionIntensityHack = false;
  o.OptionIntensityOverride = true;
  o.TextLightIntensity = "0.8";
  LightRun a(kTorch, o);
  PassLights(*a.run);
  EXPECT_EQ(a.Text(),
            "DEF L_Torch3 Transform {\r\n"
            " translation 1.9 5.7 3.8\r\n"
            " children [\r\n"
            "    DEF Light5 PointLight\r\n"
            "    {\r\n"
            "  intensity 0.8\r\n"
            "  color 0.500979 0.500979 0.500979\r\n"
            "  radius 1.235\r\n"
            "  attenuation 0 1 0\r\n"
            "  on TRUE\r\n"
            "    }\r\n"
            "  ]\r\n"
            "}\r\n"
            "\r\n");
  EXPECT_NE(a.Xml().find("<Transform DEF='L_Torch3' translation='1.9 5.7 3.8'>\r\n"
                         "   <PointLight DEF='Light5' color='0.500979 0.500979 0.500979' intensity='0.8' "
                         "location='0 0 0' radius='1.235' attenuation='0 1 0' on='true'/>\r\n"),
            std::string::npos)
      << a.Xml();
  // The pass reports one progress position. The host of a run with lights switched off must stay
  // empty, which a later test checks.
  EXPECT_EQ(a.host.Pos, std::vector<std::string>{"Writing Lights"});
  a.ExpectScenesLoad();

  // The intensity hack: brightness 64 as intensity, the colour at full value.
  LightRun b(kTorch);
  PassLights(*b.run);
  EXPECT_NE(b.Text().find("  intensity 0.25098\r\n  color 1 1 1\r\n"), std::string::npos) << b.Text();
}

// One actor of each light class, with the exact node expected. Point and spot lights carry a
// location and a radius, while a directional light has neither and keeps only its direction. A
// Pitch of -16384 is a quarter turn down, so the direction becomes 0 -1 0.
TEST(Lights, LightKindsAndTheirFields) {
  struct Case {
    std::string actor;
    std::string text;  // the light node, without a Transform
    std::string xml;
  } cases[] = {
      {Actor("Light", "L1", "     Location=(X=100.000000)\r\n     LightRadius=9\r\n     LightHue=3\r\n"
                            "     LightSaturation=0\r\n     LightBrightness=255\r\n"),
       "    DEF L1 PointLight\r\n    {\r\n location 1.9 0 0\r\n  intensity 1\r\n  color 1 0.272965 0\r\n"
       "  radius 0.19\r\n  attenuation 0 1 0\r\n  on TRUE\r\n    }\r\n",
       "<PointLight DEF='L1' color='1 0.272965 0' intensity='1' location='0 0 0' radius='0.19' "
       "attenuation='0 1 0' on='true'/>"},
      {Actor("Spotlight", "S1", "     Rotation=(Pitch=-16384)\r\n     LightHue=0\r\n     LightSaturation=0\r\n"),
       "    DEF S1 SpotLight\r\n    {\r\n location 0 0 0\r\n  intensity 0.25098\r\n  color 1 0 0\r\n"
       "  radius 1.235\r\n  direction 0 -1 0\r\n  cutOffAngle 0.392699\r\n  beamWidth 0.788478\r\n"
       "  on TRUE\r\n    }\r\n",
       "<SpotLight DEF='S1' color='1 0 0' intensity='0.25098' location='0 0 0' radius='1.235' "
       "direction='0 -1 0' cutOffAngle='0.392699' beamWidth='0.788478' on='true'/>"},
      {Actor("Sunlight", "D1", "     Location=(X=100.000000)\r\n     LightCone=64\r\n"),
       "    DEF D1 DirectionalLight\r\n    {\r\n  intensity 0.25098\r\n  color 1 1 1\r\n"
       "  direction 1 0 0\r\n  on TRUE\r\n    }\r\n",
       "<DirectionalLight DEF='D1' color='1 1 1' intensity='0.25098' direction='1 0 0' on='true'/>"},
      // Class=Light also finds LightBulb, a point light.
      {Actor("LightBulb", "B1", ""),
       "    DEF B1 PointLight\r\n    {\r\n location 0 0 0\r\n  intensity 0.25098\r\n  color 1 1 1\r\n"
       "  radius 1.235\r\n  attenuation 0 1 0\r\n  on TRUE\r\n    }\r\n",
       "<PointLight DEF='B1' color='1 1 1' intensity='0.25098' location='0 0 0' radius='1.235' "
       "attenuation='0 1 0' on='true'/>"},
      // Class searches are case-sensitive: a lower-case spotlight is not converted.
      {Actor("spotlight", "X1", ""), "", ""},
  };
  for (const auto& c : cases) {
    ConversionOptions o = LightOptions();
    // Without the Transform, the position moves into the text light's own location field: X=100
    // gives 1.9 0 0. The light in the XML is still expected at 0 0 0.
    o.CheckLightTransform = 0;
    LightRun a(c.actor, o);
    PassLights(*a.run);
    // A converted light is followed by an empty line. For the lower-case class not even that line
    // is there, because no light was found at all, unlike a light that is found and then skipped.
    EXPECT_EQ(a.Text(), c.text.empty() ? "" : c.text + "\r\n") << c.actor;
    // An empty find string would match at once, so the case without a light skips the XML check,
    // and there is no scene worth loading.
    if (!c.xml.empty()) {
      EXPECT_NE(a.Xml().find(c.xml), std::string::npos) << a.Xml();
      a.ExpectScenesLoad();
    }
  }
}

// Lights of one kind after the first are copies of its shape: each holds its own values, in
// either order of kinds, and the shapes kept aside are never written.
TEST(Lights, LaterLightsOfAKindHoldTheirOwnValues) {
  // The first light of each kind sets values that the second leaves out, such as radius,
  // brightness, rotation and hue. A value left behind in a copied shape would therefore show up in
  // the second light, where the default is expected.
  const std::string point = Actor("Light", "L1", "     LightRadius=9\r\n     LightBrightness=255\r\n");
  const std::string spot = Actor("Spotlight", "S1", "     Rotation=(Pitch=-16384)\r\n     LightHue=0\r\n");
  const std::string sun = Actor("Sunlight", "D1", "     LightCone=64\r\n");
  const std::string point2 = Actor("Light", "L2", "     Location=(X=100.000000)\r\n");
  // LightCone=64 gives a cutOffAngle of 64 / 256 x pi / 4 = 0.19635 and a beamWidth of 64 / 255 x
  // pi / 2 = 0.394239. With no LightCone both are twice as large, as for a cone of 128.
  const std::string spot2 = Actor("Spotlight", "S2", "     LightCone=64\r\n");
  // A Yaw of 16384 is a quarter turn, which takes the direction from 1 0 0 to 0 0 1.
  const std::string sun2 = Actor("Sunlight", "D2", "     Rotation=(Yaw=16384)\r\n");
  // In the first level L2, S2 and D2 each follow another light of their kind. In the second, L2
  // and D2 come first in theirs. The expected nodes are the same both times, so the place in the
  // level must not matter.
  for (const std::string& level : {point + spot + sun + point2 + spot2 + sun2, sun2 + point2 + spot + spot2 + point}) {
    ConversionOptions o = LightOptions();
    // The Transform is asked for here, so that the position of L2 is checked on L_L2 as well.
    o.CheckLightTransform = -1;
    LightRun a(level, o);
    PassLights(*a.run);
    const std::string xml = a.Xml();
    for (const char* expected :
         {"<Transform DEF='L_L2' translation='1.9 0 0'>", "<PointLight DEF='L2' color='1 1 1' intensity='0.25098' "
                                                           "location='0 0 0' radius='1.235' attenuation='0 1 0' on='true'/>",
          "<SpotLight DEF='S2' color='1 1 1' intensity='0.25098' location='0 0 0' radius='1.235' "
          "direction='1 0 0' cutOffAngle='0.19635' beamWidth='0.394239' on='true'/>",
          "<DirectionalLight DEF='D2' color='1 1 1' intensity='0.25098' direction='0 0 1' on='true'/>"})
      EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    // An attribute that a copy left unfilled would appear as an empty value.
    EXPECT_EQ(xml.find("=''"), std::string::npos) << xml;
    a.ExpectScenesLoad();
  }
}

// Two separate rules can drop a light: it is black while black lights are ignored, or it is static
// while static lights are not written. Each row sets the two options and says whether the light
// survives both.
TEST(Lights, SkippedLights) {
  struct Case {
    const char* body;
    int ignoreBlack, outputStatic;
    bool written;
  } cases[] = {
      {"     LightBrightness=0\r\n", 1, 1, false},
      {"     LightBrightness=0.5\r\n", 1, 1, true},  // only exactly 0 is black
      {"     LightBrightness=0\r\n", 0, 1, true},
      {"", 1, 0, false},                           // static light
      {"     bDynamicLight=True\r\n", 1, 0, true},
      {"     LightType=LT_Flicker\r\n", 1, 0, true},  // flickering lights are dynamic
  };
  for (const auto& c : cases) {
    ConversionOptions o = LightOptions();
    o.CheckIgnoreBlackLight = c.ignoreBlack;
    o.CheckOutputStaticLights = c.outputStatic;
    LightRun a(Actor("Light", "L1", c.body), o);
    PassLights(*a.run);
    // A skipped light leaves the empty line of its empty text.
    if (c.written)
      EXPECT_NE(a.Text().find("DEF L1 PointLight"), std::string::npos) << c.body;
    else
      EXPECT_EQ(a.Text(), "\r\n") << c.body;
  }
}

// A light's scene owes nothing to the lights before it, so a black light the writer skips can
// be read no further than its brightness: a light after a full one and a black one is written
// as it is alone.
TEST(Lights, LightAfterFullAndBlackLightsIsWrittenAsAlone) {
  const std::string full = Actor("Light", "A1",
                                 "     LightBrightness=200\r\n     LightHue=80\r\n     LightSaturation=10\r\n"
                                 "     LightRadius=30\r\n     LightCone=40\r\n     LightType=LT_Steady\r\n"
                                 "     bDynamicLight=True\r\n     Location=(X=5,Y=6,Z=7)\r\n"
                                 "     Rotation=(Pitch=100)\r\n     AmbientSound=Sound'Pkg.Hum'\r\n"
                                 "     SoundRadius=9\r\n     Texture=Texture'Pkg.Flare'\r\n     Style=STY_Translucent\r\n"
                                 "     DrawScale=3\r\n");
  const std::string black = Actor("Light", "B1",
                                  "     LightBrightness=0\r\n     LightHue=20\r\n     Location=(X=1)\r\n"
                                  "     AmbientSound=Sound'Pkg.Buzz'\r\n     Texture=Texture'Pkg.Dot'\r\n");
  const std::string bare = Actor("Light", "C1", "     Location=(Y=2)\r\n");
  // With 1 the black light is dropped, with 0 it is written. The light after it must come out the
  // same either way.
  for (int ignoreBlack : {1, 0}) {
    ConversionOptions o = LightOptions();
    o.CheckIgnoreBlackLight = ignoreBlack;
    LightRun after(full + black + bare, o), alone(bare, o);
    PassLights(*after.run);
    PassLights(*alone.run);
    const std::string& text = after.Text();
    // Needed before the subtraction below, since a shorter text would make the unsigned difference
    // wrap round to a huge offset and substr would throw.
    ASSERT_GE(text.size(), alone.Text().size());
    // The bare light stands last in the level, so its text must be the very end of the longer
    // scene.
    EXPECT_EQ(text.substr(text.size() - alone.Text().size()), alone.Text()) << ignoreBlack;
    const std::string xml = after.Xml(), own = alone.Xml();
    // The XML documents differ as wholes, so only the element of the bare light is compared, from
    // its opening Transform up to the first closing tag.
    const size_t from = own.find("<Transform DEF='L_C1'");
    ASSERT_NE(from, std::string::npos) << own;
    const std::string element = own.substr(from, own.find("</Transform>", from) - from);
    EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
  }
}

// The tag names the Transform only if it says something of its own. An empty tag, or one that
// merely repeats a light class in any letter case, falls back to the actor name, as otherwise many
// lights would share one DEF name.
TEST(Lights, LightDefName) {
  struct Case {
    const char* tag;
    const char* def;
  } cases[] = {{"", "L_Light7"}, {"Light", "L_Light7"}, {"light", "L_Light7"},
               {"SPOTLIGHT", "L_Light7"}, {"Torch3", "L_Torch3"}};
  for (const auto& c : cases) {
    LightRecord l;
    l.Header.Name = "Light7";
    l.Header.Tag = c.tag;
    EXPECT_EQ(LightDefName(l), c.def) << c.tag;
  }
}

// With no actor in the level, the scene ambient alone produces a light. Its brightness of 15 is
// written as ambientIntensity 15 / 255 = 0.058824, with no intensity in either encoding, and its
// radius is one unit, 0.019.
TEST(Lights, AmbientLightFromTheSceneAmbient) {
  LightRun a("");
  // The ambient has to be in the level before the pass runs, because the pass reads it from there.
  SetSceneAmbient(a.run->Level, SceneAmbient{15, 0, 255});
  PassLights(*a.run);
  EXPECT_EQ(a.Text(),
            "DEF L_GlobalAmbientLight Transform {\r\n translation 0 0 0\r\n children [\r\n"
            "    DEF GlobalAmbientLight PointLight\r\n    {\r\n  ambientIntensity 0.058824\r\n"
            "  color 1 1 1\r\n  radius 0.019\r\n  on TRUE\r\n    }\r\n  ]\r\n}\r\n\r\n");
  EXPECT_NE(a.Xml().find("<PointLight DEF='GlobalAmbientLight' color='1 1 1' ambientIntensity='0.058824' "
                         "location='0 0 0' radius='0.019' on='true'/>"),
            std::string::npos)
      << a.Xml();
  a.ExpectScenesLoad();

  // The ambient light is static.
  ConversionOptions o = LightOptions();
  o.CheckOutputStaticLights = 0;
  LightRun b("", o);
  SetSceneAmbient(b.run->Level, SceneAmbient{15, 0, 255});
  PassLights(*b.run);
  // The ambient light is still reached and then skipped as static, which leaves the empty line.
  // The run without any ambient brightness below leaves no text at all.
  EXPECT_EQ(b.Text(), "\r\n");
  // No ambient brightness, no ambient light; and nothing at all without CheckDoLights.
  LightRun c("");
  PassLights(*c.run);
  EXPECT_EQ(c.Text(), "");
  o = LightOptions();
  o.CheckDoLights = 0;
  LightRun d(kTorch, o);
  PassLights(*d.run);
  EXPECT_EQ(d.Text(), "");
  // The option is checked before progress is reported, so a run without lights does not announce
  // the step either.
  EXPECT_TRUE(d.host.Pos.empty());
}

// The percent sign stands for the light's name. Each event from the timer calls set_time, which
// switches the light on or off at random with about even odds. The value passed in is not used.
const std::string kFlickerScript =
    "DEF %SCRIPT Script {\r\n"
    "eventIn  SFFloat  set_time\r\n"
    "eventOut SFBool  bool_changed\r\n"
    "url \"javascript:\r\n"
    "  function set_time(value,time) {\r\n"
    "     bool_changed = (Math.random() > .5);\r\n"
    "  }\r\n"
    "\"\r\n"
    "}\r\n";

// Takes the template by value and fills in the name, so the shared constant stays as it is.
std::string Named(std::string s, const std::string& name) { return ReplaceAll(s, "%", name); }

// The level lists flare, torch flame and lights in the reverse of the order expected in the scene,
// so the order must come from the pass and not from the level. The two spellings of LT_Flicker
// show that the type is matched without regard to case.
TEST(Lights, FlickerScriptsComeAfterTheLastTorchFlameAndBeforeSprites) {
  const std::string t3d = Actor("UTFlare", "Flare1", "") +
                          Actor("TorchFlame", "Torch1", "     LightType=LT_Flicker\r\n") +
                          Actor("Light", "Light1", "     LightType=LT_FLICKER\r\n") +
                          Actor("Light", "Light2", "");
  LightRun a(t3d);
  PassLights(*a.run);
  const std::string& text = a.Text();
  const std::string timer =
      "DEF FlickerTimer TimeSensor {\r\n cycleInterval 1\r\n loop TRUE\r\n enabled TRUE\r\n}\r\n";
  // The timer goes with its light, inside the Transform.
  EXPECT_NE(text.find("  on TRUE\r\n    }\r\n" + timer + "  ]\r\n}\r\n"), std::string::npos) << text;
  const size_t light1 = text.find("DEF Light1 PointLight");
  const size_t torch = text.find("DEF Torch1 PointLight");
  // Both scripts are searched for as one string, so they must stand next to each other, in the
  // order their lights were written, with one empty line after the block.
  const size_t scripts = text.find(Named(kFlickerScript, "Light1") + Named(kFlickerScript, "Torch1") + "\r\n");
  const size_t flare = text.find("DEF Flare1 Transform {\r\n translation 0 0 0\r\n children [\r\n  ]\r\n}\r\n");
  ASSERT_NE(scripts, std::string::npos) << text;
  ASSERT_NE(flare, std::string::npos) << text;
  EXPECT_LT(light1, torch);
  EXPECT_LT(torch, scripts);
  EXPECT_LT(scripts, flare);
  // Scripts are collected here while the lights are written and put out after the last torch
  // flame. The buffer must then be empty, or a later write would repeat them.
  EXPECT_TRUE(a.run->Lights.ScriptText.empty());
  // Each flickering light needs two routes: the timer drives its script, and the script switches
  // the light. This is compared before ExpectScenesLoad, which flushes the routes.
  EXPECT_EQ(a.run->Writer.Routes.RouteText,
            "ROUTE Light1SCRIPT.bool_changed TO Light1.set_on\r\n"
            "ROUTE FlickerTimer.fraction_changed TO Light1SCRIPT.set_time\r\n"
            "ROUTE Torch1SCRIPT.bool_changed TO Torch1.set_on\r\n"
            "ROUTE FlickerTimer.fraction_changed TO Torch1SCRIPT.set_time\r\n");
  const std::string xml = a.Xml();
  // In the XML the script source is an attribute value, so its greater-than sign is escaped, and
  // the two events become field elements with X3D access types.
  EXPECT_NE(xml.find("<Script DEF='Light1SCRIPT' url='javascript:\r\n  function set_time(value,time) {\r\n"
                     "     bool_changed = (Math.random() &gt; .5);\r\n  }\r\n'>\r\n"
                     "   <field name='set_time' type='SFFloat' accessType='inputOnly'/>\r\n"
                     "   <field name='bool_changed' type='SFBool' accessType='outputOnly'/>\r\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<TimeSensor DEF='FlickerTimer' cycleInterval='1' loop='true' enabled='true'/>"),
            std::string::npos);
  a.ExpectScenesLoad();
}

// Classic X3D spells the script's interface inputOnly and outputOnly where VRML97 has eventIn and
// eventOut.
TEST(Lights, FlickerScriptFieldsInClassicX3d) {
  ConversionOptions o = LightOptions();
  o.OptionFlux = true;
  o.OptionVRML97 = false;
  LightRun a(Actor("Light", "Light1", "     LightType=LT_Flicker\r\n"), o);
  PassLights(*a.run);
  EXPECT_NE(a.Text().find("DEF Light1SCRIPT Script {\r\ninputOnly  SFFloat  set_time\r\n"
                          "outputOnly SFBool  bool_changed\r\n"),
            std::string::npos)
      << a.Text();
  // The flag selects the X3D header and the .x3dv name, without which the loader would read these
  // keywords as VRML97.
  a.ExpectScenesLoad(true);
}

TEST(Lights, LightSoundAndSpriteBillboard) {
  const std::string t3d =
      Actor("Light", "Light1",
            "     AmbientSound=Sound'AmbPkg.Fire.crackle'\r\n"
            "     Texture=WetTexture'SpaceFX.worm3d'\r\n"
            "     Style=STY_Translucent\r\n"
            "     DrawScale=0.5\r\n");
  ConversionOptions o = LightOptions();
  o.CheckLightTransform = 0;  // a display texture asks for the Transform anyway
  LightRun a(t3d, o);
  // The bitmap is written after the run is set up, since its directory exists only from then on,
  // but before the pass, which takes the sprite size from it.
  testing::WriteFile(a.dir / "lib/worm3d.bmp", Bmp(8, 4));
  PassLights(*a.run);
  const std::string& text = a.Text();
  EXPECT_EQ(text.substr(0, text.find("    DEF Light1")),
            "DEF L_Light1 Transform {\r\n translation 0 0 0\r\n children [\r\n");
  // The light hands the sound writer the name S_Light1. That becomes the clip's DEF, and the Sound
  // node puts another S_ in front, hence S_S_Light1.
  EXPECT_NE(text.find("  on TRUE\r\n    }\r\nDEF S_S_Light1 Sound {\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  source DEF S_Light1 AudioClip  {\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" }\r\nBillboard {\r\n axisOfRotation 0 0 0\r\n children [\r\n Collision {\r\n"
                      "  collide FALSE\r\n   children [\r\n    Shape {\r\n      appearance DEF "),
            std::string::npos)
      << text;
  // 2 x 8 x 0.5 x 0.019 and 2 x 4 x 0.5 x 0.019
  EXPECT_NE(text.find("\r\n     geometry Box { size 0.152 0.076 0.0001 }\r\n    }\r\n   ]\r\n  }\r\n ]\r\n}\r\n"
                      "  ]\r\n}\r\n\r\n"),
            std::string::npos)
      << text;
  // Masked, unlit and translucent.
  EXPECT_GE(FindTexture(a.run->Textures.Entries, "worm3d", 4194306 | 4), 0);
  const std::string xml = a.Xml();
  EXPECT_NE(xml.find("<Sound DEF='S_S_Light1'"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Billboard axisOfRotation='0 0 0'>\r\n    <Collision enabled='false'>\r\n     <Shape>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Box size='0.152 0.076 0.0001'/>"), std::string::npos) << xml;
  // The scene ambient is back as it was.
  EXPECT_EQ(a.run->Level.Zone.AmbientBrightness, 0);
  a.ExpectScenesLoad();
}

// Flares take their own actor name as DEF, without the L_ of lights. With no DrawScale the box is
// 2 x pixels x 0.019, so 16 x 32 gives 0.608 by 1.216 and the fallback of 256 gives 9.728.
TEST(Lights, UTFlareSprites) {
  const std::string t3d = Actor("UTFlare", "UTFlare0",
                                "     Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n"
                                "     Texture=WetTexture'SpaceFX.worm3d'\r\n") +
                          Actor("UTFlare", "UTFlare1", "     Texture=Texture'Pkg.Unknown'\r\n");
  LightRun a(t3d);
  testing::WriteFile(a.dir / "lib/worm3d.bmp", Bmp(16, 32));
  PassLights(*a.run);
  const std::string& text = a.Text();
  EXPECT_EQ(text.substr(0, text.find("Billboard")), "DEF UTFlare0 Transform {\r\n translation 1.9 5.7 3.8\r\n children [\r\n");
  EXPECT_NE(text.find("     geometry Box { size 0.608 1.216 0.0001 }\r\n"), std::string::npos) << text;
  // A texture of unknown size gets a 256 x 256 box.
  EXPECT_NE(text.find("     geometry Box { size 9.728 9.728 0.0001 }\r\n"), std::string::npos) << text;
  EXPECT_NE(a.Xml().find("<Transform DEF='UTFlare0' translation='1.9 5.7 3.8'>\r\n   <Billboard"),
            std::string::npos)
      << a.Xml();
  // The second flare's nodes are copies of the first's shapes, with its own values and children.
  const std::string xml = a.Xml();
  const size_t second = xml.find("<Transform DEF='UTFlare1' translation='0 0 0'>\r\n   <Billboard axisOfRotation='0 0 0'>"
                                 "\r\n    <Collision enabled='false'>\r\n     <Shape>\r\n      <Appearance");
  ASSERT_NE(second, std::string::npos) << xml;
  // Searching from the start of the second flare keeps a box that belongs to the first from
  // satisfying the check.
  EXPECT_NE(xml.find("<Box size='9.728 9.728 0.0001'/>\r\n     </Shape>", second), std::string::npos) << xml;
  a.ExpectScenesLoad();
}

// A trigger light is tied to a trigger whose Event equals its Tag, whatever the letter case. The
// light without a matching trigger is left out altogether, since nothing could ever switch it on.
TEST(Lights, TriggerLights) {
  const std::string t3d =
      Actor("TriggerLight", "TriggerLight0", "     Tag=\"Lamp\"\r\n     LightType=LT_Flicker\r\n") +
      Actor("TriggerLight", "TriggerLight1", "     Tag=\"Nobody\"\r\n") +
      Actor("TriggerLight", "TriggerLight2", "     Tag=\"Lamp2\"\r\n     bInitiallyOn=True\r\n");
  ConversionOptions o = LightOptions();
  o.CheckOutputStaticLights = 0;  // trigger lights are dynamic
  LightRun a(t3d, o);
  // Trigger1 and Trigger2 both fire the tag Lamp, in different letter case. Only the first of them
  // gets a route to the light, but both are marked as having a target. Trigger0 matches no light
  // and stays unmarked.
  const char* triggers[][2] = {{"Trigger0", "Other"}, {"Trigger1", "lamp"}, {"Trigger2", "Lamp"}, {"Trigger3", "Lamp2"}};
  for (const auto& t : triggers) {
    TriggerRecord r;
    r.Header.Name = t[0];
    r.Header.Event = t[1];
    AppendTrigger(a.run->Triggers, r);
  }
  // The triggers must be in the table by now, because this pass looks them up there and sets
  // HasTarget on them.
  PassTriggerLights(*a.run);
  const std::string& text = a.Text();
  EXPECT_EQ(text.find("TriggerLight1"), std::string::npos) << text;  // no trigger fires it
  // Without bInitiallyOn the light starts off; its Script follows it.
  EXPECT_NE(text.find("  on FALSE\r\n    }\r\nDEF FlickerTimer TimeSensor {"), std::string::npos) << text;
  EXPECT_NE(text.find("  ]\r\n}\r\n" + Named(kFlickerScript, "TriggerLight0") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  on TRUE\r\n"), std::string::npos) << text;
  EXPECT_NE(a.Xml().find("<PointLight DEF='TriggerLight0' color='1 1 1' intensity='0.25098' location='0 0 0' "
                         "radius='1.235' attenuation='0 1 0' on='false'/>"),
            std::string::npos)
      << a.Xml();
  EXPECT_NE(a.run->Writer.Routes.RouteText.find("ROUTE Trigger1.isActive TO TriggerLight0.set_on\r\n"),
            std::string::npos);
  EXPECT_NE(a.run->Writer.Routes.RouteText.find("ROUTE Trigger3.isActive TO TriggerLight2.set_on\r\n"),
            std::string::npos);
  EXPECT_EQ(a.run->Writer.Routes.RouteText.find("Trigger2"), std::string::npos);
  const bool marked[] = {false, true, true, true};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(a.run->Triggers.Table[i].HasTarget, marked[i]) << i;
  // The routes name Trigger1 and Trigger3 as their sources, so the sensor pass has to run before
  // the scenes are loaded.
  PassTriggerSensors(*a.run);
  a.ExpectScenesLoad();

  o.CheckDoLights = 0;
  LightRun b(t3d, o);
  PassTriggerLights(*b.run);
  EXPECT_EQ(b.Text(), "");
}

// The trigger's Event does match, but the light is black and is not written. A route to it would
// name a missing node, and a mark would claim a target that the scene does not hold.
TEST(Lights, SkippedTriggerLightGetsNoRouteAndMarksNoTrigger) {
  ConversionOptions o = LightOptions();
  LightRun a(Actor("TriggerLight", "Dark0", "     Tag=\"Lamp\"\r\n     LightBrightness=0\r\n"), o);
  TriggerRecord r;
  r.Header.Name = "Trigger0";
  r.Header.Event = "Lamp";
  AppendTrigger(a.run->Triggers, r);
  PassTriggerLights(*a.run);
  EXPECT_EQ(a.run->Writer.Routes.RouteText, "");
  EXPECT_FALSE(a.run->Triggers.Table[0].HasTarget);
}

TEST(Lights, CorpusLevelLoads) {
  const std::string path = testing::CorpusDir() + "/DM-Liandri.t3d";
  // The corpus is optional, so its absence skips the test instead of failing it.
  if (!testing::Exists(path)) GTEST_SKIP() << "no corpus";
  std::string t3d = testing::ReadFile(path);
  // Going through plain LF first gives CRLF throughout, whichever line ends the file has. A direct
  // replacement would turn an existing CRLF into CR CR LF.
  t3d = ReplaceAll(ReplaceAll(t3d, "\r\n", "\n"), "\n", "\r\n");
  LightRun a(t3d);
  PassLights(*a.run);
  size_t lights = 0;
  for (size_t p = a.Text().find(" PointLight\r\n"); p != std::string::npos; p = a.Text().find(" PointLight\r\n", p + 1))
    ++lights;
  // The lower bound makes sure that the load check below runs on a scene with real content.
  EXPECT_GT(lights, 100u);
  a.ExpectScenesLoad();
}

}  // namespace
}  // namespace marovin
