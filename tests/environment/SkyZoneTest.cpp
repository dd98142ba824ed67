/*
 * Checks how a sky zone becomes a node that inlines the map named by the zone's tag.
 * WriteWorldInline handles one record: it returns the scene text and adds the XML to the writer
 * itself. PassSkyZone finds the record in the document and puts the returned text into the scene.
 * SkyFixture supplies a run with the sky zone option on and a fixed map scale, so both can be
 * called directly.
 */
#include "support/RunFixture.h"
#include "environment/SkyZone.h"

#include <gtest/gtest.h>

#include <memory>

#include "conversion/ConversionRun.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

struct SkyFixture {
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;
  explicit SkyFixture(const std::string& text, ConversionOptions o = CommandLineDefaults()) {
    // Set after the options arrive, so the sky zone is on whatever the caller passes.
    o.CheckSkyZone = 1;
    doc.Text = text;
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    run->Writer.X3DClassic = o.OptionFlux;
    // Fixed by hand so that the expected positions follow: 100 becomes 1.9.
    run->Settings.MapScale = 0.019;
  }
  // Serializes only the children of the Scene element, each from depth 0, so the expected XML
  // needs neither the document head nor an outer indent.
  std::string Xml() const {
    std::string out;
    for (XmlElement e : run->Writer.Xml.SceneElement.children()) SerializeNode(e, out, 0);
    return out;
  }
};

// The body must end with a line end of its own, or End Actor would run on from its last line.
std::string SkyZoneInfo(const std::string& name, const std::string& body) {
  return "Begin Actor Class=SkyZoneInfo Name=" + name + "\r\n" + body + "End Actor\r\n";
}

const std::string kMyMapSky =
    SkyZoneInfo("SkyZoneInfo0", "    Tag=\"MyMap\"\r\n    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n");

// The location (100, 200, 300) comes out as 1.9 5.7 3.8, with Z second and Y last.
const std::string kMyMapText =
    "DEF WT_MyMapWorld Transform {\r\n"
    " translation 1.9 5.7 3.8\r\n"
    " children [\r\n"
    "  Inline {\r\n"
    "   url [\"MyMap.wrl\"]\r\n"
    "  }\r\n"
    " ]\r\n"
    "}\r\n";

TEST(WriteWorldInline, InlinesTheTaggedMapAtTheSkyZoneLocation) {
  SkyFixture f("");
  SkyZoneRecord sky;
  sky.Header.Tag = "MyMap";
  sky.Location = {100, 200, 300};
  EXPECT_EQ(WriteWorldInline(*f.run, sky), kMyMapText);
  // The two encodings differ in more than syntax: the text node is WT_MyMapWorld and links the
  // .wrl file, the XML node is WorldMyMap and links the .x3d file.
  EXPECT_EQ(f.Xml(),
            "<Transform DEF='WorldMyMap' translation='1.9 5.7 3.8'>\r\n"
            " <Inline url='MyMap.x3d'/>\r\n"
            "</Transform>\r\n");
}

// An empty tag is not refused. The node is still written, at the origin, and its link is just the
// file extension.
TEST(WriteWorldInline, WithoutATagTheNamesAreThePrefixesAlone) {
  SkyFixture f("");
  SkyZoneRecord sky;
  const std::string text = WriteWorldInline(*f.run, sky);
  EXPECT_EQ(text.substr(0, text.find('\r')), "DEF WT_World Transform {");
  EXPECT_NE(text.find("\r\n translation 0 0 0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n   url [\".wrl\"]\r\n"), std::string::npos) << text;
  EXPECT_EQ(f.Xml(), "<Transform DEF='World' translation='0 0 0'>\r\n <Inline url='.x3d'/>\r\n</Transform>\r\n");
}

TEST(PassSkyZone, WritesTheFirstSkyZoneInfoOnly) {
  // The LevelInfo comes first and has a tag too, so a search that ignored the class would pick up
  // Level as the map.
  SkyFixture f("Begin Actor Class=LevelInfo Name=LevelInfo0\r\n    Tag=\"Level\"\r\nEnd Actor\r\n" + kMyMapSky +
               SkyZoneInfo("SkyZoneInfo1", "    Tag=\"Other\"\r\n    Location=(X=5.000000)\r\n"));
  PassSkyZone(*f.run);
  // The pass's line end follows the text's own.
  EXPECT_EQ(f.run->Writer.TextScene, kMyMapText + "\r\n");
  EXPECT_EQ(f.Xml().find("Other"), std::string::npos);
  EXPECT_NE(f.Xml().find("DEF='WorldMyMap'"), std::string::npos);
}

TEST(PassSkyZone, NothingWithoutASkyZoneInfo) {
  // A ZoneInfo is no SkyZoneInfo, nor is a class whose name merely starts alike.
  SkyFixture f("Begin Actor Class=ZoneInfo Name=ZoneInfo0\r\n    Tag=\"Z\"\r\nEnd Actor\r\n"
               "Begin Actor Class=SkyZoneInfoEx Name=S0\r\n    Tag=\"X\"\r\nEnd Actor\r\n");
  PassSkyZone(*f.run);
  // Without a match the pass adds nothing, not even its line end.
  EXPECT_EQ(f.run->Writer.TextScene, "");
  EXPECT_EQ(f.Xml(), "");
}

TEST(PassSkyZone, ScenesLoadWithTheMapProvided) {
  struct Case {
    bool flux;
    const char* header;
    const char* name;
  } cases[] = {
      {false, "#VRML V2.0 utf8\r\n", "sky.wrl"},
      {true, "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n", "sky.x3dv"},
  };
  for (const Case& c : cases) {
    ConversionOptions o = CommandLineDefaults();
    o.OptionFlux = c.flux;
    SkyFixture f(kMyMapSky, o);
    PassSkyZone(*f.run);
    // The X3D classic scene links the map's ".wrl" too.
    EXPECT_NE(f.run->Writer.TextScene.find("   url [\"MyMap.wrl\"]\r\n"), std::string::npos);
    // A new folder for each round keeps the files of the other encoding out of it.
    TempDir dir;
    // Both inlined files must exist under the names the scenes link to, since the text scene asks
    // for the .wrl and the XML scene for the .x3d. A single box each is enough for them to load.
    testing::WriteFile(dir / "MyMap.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    testing::WriteFile(dir / "MyMap.x3d",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D version='3.0' profile='Immersive'>"
                       "<Scene><Shape><Box/></Shape></Scene></X3D>\n");
    testing::WriteFile(dir / c.name, c.header + f.run->Writer.TextScene);
    testing::WriteFile(dir / "sky.x3d", SerializeDocument(f.run->Writer.Xml.Document));
    for (const std::string& path : {dir / c.name, dir / "sky.x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(path);
      EXPECT_TRUE(w.empty()) << path << "\n" << testing::JoinLines(w) << testing::ReadFile(path);
    }
  }
}

TEST(SkyZoneOptions, StartsWithNoArrangementSelected) {
  const SkyZoneOptions o;
  // The three flags are joined with or, so a single one set by default would fail the check.
  EXPECT_FALSE(o.OptionMapAndSkyInlined || o.OptionMapInlinesSky || o.OptionSkyInlinesMap);
  EXPECT_EQ(o.TextMapAndSkyContainer, "Map&Sky");
  EXPECT_EQ(o.CheckMoveSkyZoneToOrigin, 0);
}

}  // namespace
}  // namespace marovin
