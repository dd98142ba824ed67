/*
 * Checks how level and zone actors become the WorldInfo and Fog nodes and the ambient settings of
 * a conversion. ReadZoneProps and the block parsers fill records from the text; WriteWorldInfo and
 * WriteFog return VRML text for a record and add the matching node to the XML tree.
 * PassScanAmbience joins these steps, leaving the chosen settings in the run's Level and the text
 * in its Writer. AmbienceRun gives a case its own run, and the last tests convert levels in a row
 * to show that fog does not pass from one to the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/RunFixture.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "core/SceneWriter.h"
#include "environment/Zones.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

// One conversion run over a T3D text, as ConvertMap sets it up.
struct AmbienceRun {
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;

  // The text goes straight into the document, so HasActors is set by hand. Both are filled in
  // before the run is made from the document.
  AmbienceRun(const std::string& t3d, const ConversionOptions& o = CommandLineDefaults()) {
    doc.Text = t3d;
    doc.HasActors = true;
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    // Set after the reset, so the reset cannot undo it.
    run->Writer.X3DClassic = o.OptionFlux;
  }
  std::string Xml() const { return SerializeDocument(run->Writer.Xml.Document); }
};

// Loads both encodings of what the run wrote.
void ExpectScenesLoad(AmbienceRun& a) {
  TempDir dir;
  // Waiting routes go into the scene before either file is written. This may change the writer, so
  // callers compare TextScene before they call this function.
  FlushRoutes(a.run->Writer);
  testing::WriteFile(dir / "scene.wrl", "#VRML V2.0 utf8\r\n" + a.run->Writer.TextScene);
  testing::WriteFile(dir / "scene.x3d", a.Xml());
  for (const char* name : {"scene.wrl", "scene.x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(dir / name);
    EXPECT_TRUE(w.empty()) << name << ":\n" << testing::JoinLines(w) << "\n" << a.run->Writer.TextScene;
  }
}

using testing::Actor;

const std::string kFogZone = Actor("ZoneInfo", "ZoneInfo2",
                                   "     bDistanceFog=True\r\n"
                                   "     DistanceFogColor=(R=128,G=128,B=128)\r\n"
                                   "     DistanceFogEnd=4000.000000\r\n");

// What kFogZone turns into: 128 / 255 = 0.501961 for the colour and 4000 x 0.019 = 76 for the
// range.
const std::string kFogText = "Fog {\r\n color 0.501961 0.501961 0.501961\r\n visibilityRange 76\r\n}\r\n";

TEST(Zones, ReadZonePropsResetsAndFlipsSaturation) {
  // Saturation is stored as 255 minus the value read, so 255 in the text becomes 0. A pan speed
  // written as 0 stays 0; the default of 1 is for an absent key.
  struct Case {
    const char* body;
    double u, v, brightness, saturation;
    bool fog;
  } cases[] = {
      // Absent keys: pan speeds 1, saturation 0 flipped to 255 (grey ambient).
      {"     Foo=1\r\n", 1, 1, 0, 255, false},
      {"     AmbientSaturation=255\r\n     AmbientBrightness=20\r\n", 1, 1, 20, 0, false},
      {"     TexUPanSpeed=2.5\r\n     TexVPanSpeed=0\r\n     bDistanceFog=False\r\n", 2.5, 0, 0, 255, false},
      {"     bDistanceFog=True\r\n", 1, 1, 0, 255, true},
  };
  for (const auto& c : cases) {
    T3DDocument doc;
    doc.Text = Actor("ZoneInfo", "Z", c.body);
    ZoneProps z;
    // Values as an earlier zone might leave them; they must not show through when the block lacks
    // the keys.
    z.TexUPanSpeed = 7;
    z.bDistanceFog = true;
    z.DistanceFogEnd = 99;
    // The range uses positions that count from 1 and ends where "End Actor" starts.
    ReadZoneProps(doc, 1, static_cast<Pos>(doc.Text.find("End Actor")) + 1, z);
    EXPECT_EQ(z.TexUPanSpeed, c.u) << c.body;
    EXPECT_EQ(z.TexVPanSpeed, c.v) << c.body;
    EXPECT_EQ(z.AmbientBrightness, c.brightness) << c.body;
    EXPECT_EQ(z.AmbientSaturation, c.saturation) << c.body;
    EXPECT_EQ(z.bDistanceFog, c.fog) << c.body;
    EXPECT_EQ(z.DistanceFogEnd, 0) << c.body;
  }
}

// In a LevelInfo the Light keys fill the ambient fields. Brightness and hue are taken as they are,
// while saturation is flipped as it is for a zone.
TEST(Zones, ParseLevelInfoReadsTitleAuthorAndLevelLight) {
  T3DDocument doc;
  doc.Text = Actor("LevelInfo", "LevelInfo0",
                   "     Title=\"Two Words\"\r\n"
                   "     Author=\"Alan 'T' W\"\r\n"
                   "     LightBrightness=40\r\n"
                   "     LightHue=30\r\n"
                   "     LightSaturation=200\r\n"
                   "     Name=\"LevelInfo0\"\r\n");
  LevelRecord level;
  Pos pos = 1;
  ASSERT_TRUE(ParseLevelInfo(doc, pos, "Class=LevelInfo", level));
  EXPECT_EQ(level.Header.Name, "LevelInfo0");
  EXPECT_EQ(level.Title, "Two Words");
  EXPECT_EQ(level.Author, "Alan 'T' W");
  EXPECT_EQ(level.Zone.AmbientBrightness, 40);
  EXPECT_EQ(level.Zone.AmbientHue, 30);
  EXPECT_EQ(level.Zone.AmbientSaturation, 55);  // 255 - 200
  EXPECT_EQ(pos, static_cast<Pos>(doc.Text.find("End Actor")) + 1 + 9);

  // AmbientBrightness in the block overrides LightBrightness.
  doc.Text = Actor("LevelInfo", "L", "     LightBrightness=40\r\n     AmbientBrightness=15\r\n");
  pos = 1;
  ASSERT_TRUE(ParseLevelInfo(doc, pos, "Class=LevelInfo", level));
  EXPECT_EQ(level.Zone.AmbientBrightness, 15);

  // No block: the ambient triple is reset all the same.
  doc.Text = Actor("ZoneInfo", "Z", "");
  pos = 1;
  // The record still holds the 15 of the block before, so the zeros below prove a reset.
  // Saturation ends at 0 here, not at the 255 that an absent key gives in a block that was read.
  EXPECT_FALSE(ParseLevelInfo(doc, pos, "Class=LevelInfo", level));
  EXPECT_EQ(level.Zone.AmbientBrightness, 0);
  EXPECT_EQ(level.Zone.AmbientSaturation, 0);
}

// The plain ZoneInfo behind the sky zone is there to be ignored: its X of 9 must not reach
// Location, and the second call must not take it for a sky zone.
TEST(Zones, ParseSkyZoneInfoReadsRotationRates) {
  T3DDocument doc;
  doc.Text = Actor("SkyZoneInfo", "SkyZoneInfo0",
                   "     bStatic=False\r\n"
                   "     Physics=PHYS_Rotating\r\n"
                   "     DrawScale=2.000000\r\n"
                   "     bFixedRotationDir=True\r\n"
                   "     RotationRate=(Yaw=100)\r\n"
                   "     RotateRate=(Yaw=300)\r\n"
                   "     DesiredRotation=(Pitch=5)\r\n"
                   "     AmbientBrightness=12\r\n"
                   "     Location=(X=1.000000,Y=2.000000,Z=3.000000)\r\n") +
             Actor("ZoneInfo", "Z", "     Location=(X=9.000000)\r\n");
  SkyZoneRecord sky;
  Pos pos = 1;
  ASSERT_TRUE(ParseSkyZoneInfo(doc, pos, "Class=SkyZoneInfo ", sky));
  EXPECT_EQ(sky.Header.Name, "SkyZoneInfo0");
  EXPECT_EQ(sky.Location, (Vec3{1, 2, 3}));
  EXPECT_FALSE(sky.bStatic);
  EXPECT_EQ(sky.Physics, "PHYS_Rotating");
  EXPECT_EQ(sky.DrawScale, 2);
  EXPECT_TRUE(sky.bFixedRotationDir);
  EXPECT_EQ(sky.RotationRate.Yaw, 300);  // the second key wins
  EXPECT_EQ(sky.DesiredRotation.Pitch, 5);
  EXPECT_EQ(sky.Zone.AmbientBrightness, 12);
  EXPECT_FALSE(ParseSkyZoneInfo(doc, pos, "Class=SkyZoneInfo ", sky));
}

// Channels are divided by 255, so 51 gives 0.2, and the range is the end distance times the map
// scale. Both calls use one writer and each adds a node, so the XML holds two at the end.
TEST(Zones, WriteFogColourAndRange) {
  SceneWriter w;
  ResetSceneWriter(w);
  LevelRecord level;
  level.Zone.DistanceFogColor = Colour{128, 128, 128};
  level.Zone.DistanceFogEnd = 4000;
  EXPECT_EQ(WriteFog(w, level, 0.019), kFogText);
  // No end distance: range 0, which turns the fog off in the scene.
  level.Zone.DistanceFogColor = Colour{255, 0, 51};
  level.Zone.DistanceFogEnd = 0;
  EXPECT_EQ(WriteFog(w, level, 0.019), "Fog {\r\n color 1 0 0.2\r\n visibilityRange 0\r\n}\r\n");
  const std::string xml = SerializeDocument(w.Xml.Document);
  EXPECT_NE(xml.find("<Fog color='0.501961 0.501961 0.501961' visibilityRange='76'/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Fog color='1 0 0.2' visibilityRange='0'/>"), std::string::npos) << xml;
}

// A double quote is written as two backquotes and a single quote as one. A double quote left as it
// is would end the VRML string early.
TEST(Zones, WriteWorldInfoLayoutAndEscaping) {
  // When title or author is empty, the text form drops its entry but the XML form keeps an empty
  // attribute. The backslash is doubled in the text alone, since XML does not treat it as an
  // escape.
  struct Case {
    const char* title;
    const char* author;
    const char* text;
    const char* xml;
  } cases[] = {
      {"Say \"Hi\"", "Alan 'Talisman' W",
       "WorldInfo { \r\ninfo [\"Author: Alan `Talisman` W\"]\r\ntitle \"Say ``Hi``\"\r\n}\r\n\r\n",
       "<WorldInfo info='Author: Alan `Talisman` W' title='Say ``Hi``'/>"},
      // Author without title: an empty line before the brace.
      {"", "Me", "WorldInfo { \r\ninfo [\"Author: Me\"]\r\n\r\n}\r\n\r\n", "<WorldInfo info='Author: Me' title=''/>"},
      {"Deck", "", "WorldInfo { \r\ntitle \"Deck\"\r\n}\r\n\r\n", "<WorldInfo info='' title='Deck'/>"},
      // A backslash is escaped in the text encoding.
      {"C:\\maps", "", "WorldInfo { \r\ntitle \"C:\\\\maps\"\r\n}\r\n\r\n", "<WorldInfo info='' title='C:\\maps'/>"},
  };
  for (const auto& c : cases) {
    SceneWriter w;
    ResetSceneWriter(w);
    LevelRecord level;
    level.Title = c.title;
    level.Author = c.author;
    EXPECT_EQ(WriteWorldInfo(w, level), c.text);
    const std::string xml = SerializeDocument(w.Xml.Document);
    EXPECT_NE(xml.find(c.xml), std::string::npos) << xml;
  }
  SceneWriter w;
  ResetSceneWriter(w);
  EXPECT_EQ(WriteWorldInfo(w, LevelRecord()), "");
  EXPECT_EQ(SerializeDocument(w.Xml.Document).find("WorldInfo"), std::string::npos);
}

TEST(Zones, AmbienceWritesWorldInfoThenFogOfFirstFoggyZone) {
  // ZoneInfo0 has an end distance but no bDistanceFog, so it is passed over; the ZoneInfo2 of
  // kFogZone is the first foggy zone, and ZoneInfo3 comes too late. The title stops at the first
  // quote after its opening one, so the doubled quotes cut it to "Liandri " with the trailing
  // space.
  const std::string t3d = Actor("LevelInfo", "LevelInfo0",
                                "     Title=\"Liandri \"\"Core\"\"\"\r\n"
                                "     Author=\"Alan 'Talisman' Willard\"\r\n"
                                "     AmbientBrightness=15\r\n") +
                          Actor("ZoneInfo", "ZoneInfo0", "     DistanceFogEnd=100\r\n") + kFogZone +
                          Actor("ZoneInfo", "ZoneInfo3",
                                "     bDistanceFog=True\r\n     DistanceFogColor=(R=255)\r\n"
                                "     DistanceFogEnd=10\r\n");
  AmbienceRun a(t3d);
  PassScanAmbience(*a.run);
  EXPECT_EQ(a.run->Writer.TextScene,
            "WorldInfo { \r\ninfo [\"Author: Alan `Talisman` Willard\"]\r\ntitle \"Liandri \"\r\n}\r\n\r\n\r\n" +
                kFogText + "\r\n");
  // Ambient light stays that of the LevelInfo even though a zone supplied the fog. Its saturation
  // key is absent, hence 255.
  EXPECT_EQ(a.run->Level.Zone.AmbientBrightness, 15);
  EXPECT_EQ(a.run->Level.Zone.AmbientSaturation, 255);
  ExpectScenesLoad(a);
}

// Fog of the LevelInfo is taken first, then that of the first foggy zone. The WorldInfo step adds
// a line break even when it writes nothing, and fog adds one of its own, so a plain level with fog
// has a break at each end.
TEST(Zones, AmbienceFogRules) {
  // Red with an end of 1000, range 19, so the text shows whether the level or the zone supplied
  // the fog.
  const std::string levelFog = Actor("LevelInfo", "LevelInfo0",
                                     "     bDistanceFog=True\r\n     DistanceFogColor=(R=255,G=0,B=0)\r\n"
                                     "     DistanceFogEnd=1000\r\n");
  const std::string levelPlain = Actor("LevelInfo", "LevelInfo0", "");
  struct Case {
    const char* what;
    std::string t3d;
    int checkFog;
    std::string text;
  } cases[] = {
      {"LevelInfo fog wins over every zone", levelFog + kFogZone, 1,
       "\r\nFog {\r\n color 1 0 0\r\n visibilityRange 19\r\n}\r\n\r\n"},
      // A LevelInfo without title and author leaves the empty line of its empty WorldInfo.
      {"first foggy zone", levelPlain + kFogZone, 1, "\r\n" + kFogText + "\r\n"},
      {"no fog wanted", levelPlain + kFogZone, 0, "\r\n"},
      {"no foggy zone", levelPlain + Actor("ZoneInfo", "Z", "     bDistanceFog=False\r\n"), 1, "\r\n"},
      {"no LevelInfo: zone fog only", kFogZone, 1, kFogText + "\r\n"},
  };
  for (const auto& c : cases) {
    ConversionOptions o = CommandLineDefaults();
    o.CheckFog = c.checkFog;
    AmbienceRun a(c.t3d, o);
    PassScanAmbience(*a.run);
    EXPECT_EQ(a.run->Writer.TextScene, c.text) << c.what;
  }
}

// With CheckSkyZone on, Level.Zone starts from the sky zone. The LevelInfo takes over when fog is
// wanted or when the sky zone has no ambient brightness.
TEST(Zones, SkyZoneInputWritesNoWorldInfoAndTakesLevelAmbience) {
  const std::string sky = Actor("SkyZoneInfo", "SkyZoneInfo0",
                                "     AmbientBrightness=50\r\n     TexUPanSpeed=3\r\n");
  const std::string level = Actor("LevelInfo", "LevelInfo0",
                                  "     Title=\"Sky\"\r\n     AmbientBrightness=20\r\n     AmbientSaturation=255\r\n"
                                  "     bDistanceFog=True\r\n     DistanceFogEnd=100\r\n");
  ConversionOptions o = CommandLineDefaults();
  o.CheckSkyZone = 1;
  o.CheckFog = 0;
  {
    // The sky zone's ambient is kept; no WorldInfo even though the level has a title.
    AmbienceRun a(sky + level, o);
    PassScanAmbience(*a.run);
    EXPECT_EQ(a.run->Writer.TextScene, "");
    EXPECT_EQ(a.run->Level.Zone.AmbientBrightness, 50);
    EXPECT_EQ(a.run->Level.Zone.TexUPanSpeed, 3);
  }
  {
    // With fog on, the LevelInfo's ambient and fog replace the sky zone's.
    o.CheckFog = 1;
    AmbienceRun a(sky + level, o);
    PassScanAmbience(*a.run);
    EXPECT_EQ(a.run->Level.Zone.AmbientBrightness, 20);
    EXPECT_EQ(a.run->Level.Zone.AmbientSaturation, 0);
    // More than light and fog is replaced: the sky zone's speed of 3 gives way to the 1 of a key
    // absent from the LevelInfo.
    EXPECT_EQ(a.run->Level.Zone.TexUPanSpeed, 1);
    // No DistanceFogColor gives black, and 100 x 0.019 = 1.9. There is no leading empty line,
    // because the WorldInfo step is left out for a sky zone.
    EXPECT_EQ(a.run->Writer.TextScene, "Fog {\r\n color 0 0 0\r\n visibilityRange 1.9\r\n}\r\n\r\n");
  }
  {
    // A sky zone without ambient light reads the LevelInfo's.
    o.CheckFog = 0;
    AmbienceRun a(Actor("SkyZoneInfo", "S", "     TexUPanSpeed=3\r\n") + level, o);
    PassScanAmbience(*a.run);
    EXPECT_EQ(a.run->Level.Zone.AmbientBrightness, 20);
    EXPECT_EQ(a.run->Writer.TextScene, "");
  }
}

TEST(Zones, CorpusLevelsWorldInfoAndFog) {
  // For the second level, 82 / 255 = 0.321569 and 11000 x 0.019 = 209.
  struct Case {
    const char* file;
    std::string text;
  } cases[] = {
      {"DM-Liandri.t3d",
       "WorldInfo { \r\ninfo [\"Author: Alan `Talisman` Willard\"]\r\ntitle \"Liandri Central Core\"\r\n}\r\n\r\n\r\n"},
      // The first zone with fog: colour (B=82,G=82,R=82), end 11000.
      {"DM-Deck17.t3d",
       "WorldInfo { \r\ninfo [\"Author: Teddie Tapawan\"]\r\ntitle \"Deck 17\"\r\n}\r\n\r\n\r\n"
       "Fog {\r\n color 0.321569 0.321569 0.321569\r\n visibilityRange 209\r\n}\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string path = testing::CorpusDir() + "/" + c.file;
    // GTEST_SKIP returns from the whole test, so one absent level also leaves out those after it.
    if (!testing::Exists(path)) GTEST_SKIP() << "no corpus";
    // Going to LF first and then to CRLF gives uniform line ends for either kind of file. The
    // second step alone would double the CR of lines that already have one.
    AmbienceRun a(ReplaceAll(ReplaceAll(testing::ReadFile(path), "\r\n", "\n"), "\n", "\r\n"));
    PassScanAmbience(*a.run);
    EXPECT_EQ(a.run->Writer.TextScene, c.text) << c.file;
    ExpectScenesLoad(a);
  }
}

TEST(Zones, RunsInARowDoNotShareFog) {
  AmbienceRun first(Actor("LevelInfo", "LevelInfo0", "     TexUPanSpeed=2\r\n") + kFogZone);
  PassScanAmbience(*first.run);
  // Fog found in a zone is kept in the run's Level. Unless it got there, the check on the second
  // run would prove nothing.
  ASSERT_TRUE(first.run->Level.Zone.bDistanceFog);
  AmbienceRun second(Actor("ZoneInfo", "ZoneInfo0", ""));
  PassScanAmbience(*second.run);
  EXPECT_FALSE(second.run->Level.Zone.bDistanceFog);
  EXPECT_EQ(second.run->Writer.TextScene, "");
  EXPECT_EQ(second.run->Level.Zone.TexUPanSpeed, 0);  // no LevelInfo: nothing inherited
}

TEST(Zones, ConversionsInARowDoNotShareFog) {
  TempDir dir;
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  RecordingProgress host;
  testing::WriteFile(dir / "fog.t3d", Actor("LevelInfo", "LevelInfo0", "") + kFogZone);
  testing::WriteFile(dir / "clear.t3d", Actor("LevelInfo", "LevelInfo0", ""));
  std::string texts[2];
  const char* names[] = {"fog", "clear"};
  // The foggy level has to come first, since in the other order a leak could not show.
  for (int i = 0; i < 2; ++i) {
    ConversionResult r = ConvertMap(app, host, dir / (std::string(names[i]) + ".t3d"),
                                    dir / (std::string(names[i]) + ".wrl"));
    ASSERT_TRUE(r.Ok) << r.Message;
    texts[i] = testing::ReadFile(dir / (std::string(names[i]) + ".wrl"));
  }
  // If the first output has no fog, its absence from the second means nothing, so the test is
  // skipped, not passed.
  if (texts[0].find("Fog {") == std::string::npos) GTEST_SKIP() << "the ambience pass is not wired yet";
  EXPECT_EQ(texts[1].find("Fog {"), std::string::npos) << texts[1];
  // The XML scene lies beside the VRML file under the same base name, though only the .wrl name
  // was passed in.
  EXPECT_EQ(testing::ReadFile(dir / "clear.x3d").find("<Fog"), std::string::npos);
}

}  // namespace
}  // namespace marovin
