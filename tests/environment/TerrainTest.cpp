/*
 * Checks how terrain actors in a level text become height-field geometry, in the VRML text and in
 * the XML scene alike. ParseTerrainInfo and ReadTerrainLayer are fed short level texts,
 * WriteTerrain gets hand-built records with small BMP height maps, and PassTerrain takes a fixture
 * level through to scenes that must load. Rig holds what the writing tests share: a temporary
 * texture library, the options, a recording host and a conversion run. Library files have to exist
 * before a terrain is written, and run settings are overridden only after the run is made, since
 * making it sets them.
 */
#include "support/RunFixture.h"
#include "environment/Terrain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "core/TextDecode.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// ---- height maps

using testing::Bmp16;
using testing::Bmp8;
using testing::BmpHeaders;
using testing::Flat8;
using testing::Put16;
using testing::Put32;

// ---- a run over a texture library

using PixelHost = RecordingProgress;

struct Rig {
  TempDir dir;
  PixelHost host;
  T3DDocument doc;
  ConversionOptions options;
  AssetOptionsSet assets;
  // Declared last, so the run is destroyed before the host, the options and the document it was
  // made from.
  std::unique_ptr<ConversionRun> run;

  // The callback sees the defaults plus the test paths and runs before Remake, because the run is
  // made from the finished options. The document is still empty then.
  explicit Rig(const std::function<void(ConversionOptions&)>& setup = {}) {
    options = CommandLineDefaults();
    options.TextOutFileName = dir / "out/level.wrl";
    options.TextSearchPathTxt = dir / "lib";
    options.ListBMtypeOut = "bmp";
    options.ListTerrainBMtypeOut = "bmp";
    std::filesystem::create_directories(dir / "out");
    if (setup) setup(options);
    Remake();
  }
  // A run over the current doc (the run holds its own copy of the text).
  void Remake() {
    run = testing::MakeTestRun(host, options, assets, doc);
    // A scale of 1 keeps expected numbers in level units. This value and the flag below are put
    // back on each Remake, so a test assigns its own afterwards.
    run->Settings.MapScale = 1;
    run->PackageQualifiedNames = true;
  }
  void Library(const std::string& file, const std::string& bytes) { WriteFile(dir / ("lib/Pkg/" + file), bytes); }
  XmlElement Scene() const { return run->Writer.Xml.SceneElement; }
};

// Builds the record as parsing leaves it: the map name keeps its opening quote, which WriteTerrain
// strips. An empty texture gives a terrain without texture lines.
TerrainRecord Terrain(const std::string& map, Vec3 scale, const std::string& texture = "Pkg.Grass") {
  TerrainRecord t;
  t.TerrainMap = "'" + map;
  t.TerrainScale = scale;
  t.Layers[0].Texture = texture;
  return t;
}

std::string Xml(const XmlElement& node) {
  std::string out;
  SerializeNode(node, out, 0);
  return out;
}

// ---- reading TerrainInfo blocks

T3DDocument Level(const std::string& text) {
  T3DDocument doc;
  doc.Text = DecodeLevelText(text);
  return doc;
}

T3DDocument Fixture() { return Level(ReadFile(testing::SourceDir() + "/tests/fixtures/environment/terrain.t3d")); }

TEST(Terrain, ParseReadsTheMapScaleLocationAndLayers) {
  const T3DDocument doc = Fixture();
  Pos pos = 0;
  TerrainRecord t;
  ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
  EXPECT_EQ(t.Header.Name, "TerrainInfo0");
  // The opening quote stays in TerrainMap until WriteTerrain removes it. A layer's Texture is
  // stored bare, its AlphaMap as the full reference.
  EXPECT_EQ(t.TerrainMap, "'Pkg.Heights16");
  EXPECT_EQ(t.TerrainScale, (Vec3{64, 64, 32}));
  EXPECT_EQ(t.Location, (Vec3{1024, -512, -256}));
  EXPECT_EQ(t.DecoLayerOffset, 0.5);
  const TerrainLayer& l0 = t.Layers[0];
  EXPECT_EQ(l0.Texture, "Pkg.Grass");
  EXPECT_EQ(l0.AlphaMap, "Texture'Pkg.Alpha0'");
  EXPECT_EQ(l0.UScale, 8);
  EXPECT_EQ(l0.VScale, 4);
  EXPECT_EQ(l0.TerrainMatrix.XPlane.X, 0.015625);
  EXPECT_EQ(l0.TerrainMatrix.YPlane.Y, 0.015625);
  EXPECT_EQ(l0.TerrainMatrix.WPlane.W, 1);
  EXPECT_EQ(t.Layers[1].Texture, "Pkg.Rock");
  EXPECT_EQ(t.Layers[1].UScale, 2);
  EXPECT_EQ(t.Layers[2].Texture, "");
  // Positions count from 1 but find counts from 0, hence the + 1; 9 is the length of "End Actor".
  // The next call therefore starts just behind this block.
  EXPECT_EQ(pos, static_cast<Pos>(doc.Text.find("End Actor", doc.Text.find("TerrainInfo0"))) + 1 + 9);

  ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
  EXPECT_EQ(t.Header.Name, "TerrainInfo1");
  ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
  EXPECT_EQ(t.Header.Name, "TerrainInfo2");
  EXPECT_EQ(t.TerrainScale, (Vec3{1, 1, 1}));  // no TerrainScale=
  EXPECT_EQ(t.Location, (Vec3{-2048, 0, 128}));
  // VScale as the last entry before ")".
  EXPECT_EQ(t.Layers[0].UScale, 0);
  EXPECT_EQ(t.Layers[0].VScale, 2);
  EXPECT_FALSE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
}

// The second call gets the record that the first one filled. Layer 0 and DrawScale go back to
// their defaults, whereas layer 1, DecoLayerOffset and SoundVolume keep the values of A because B
// does not mention them.
TEST(Terrain, ParseKeepsTheUnresetFieldsOfTheTerrainBefore) {
  const T3DDocument doc = Level(
      "Begin Actor Class=TerrainInfo Name=A\r\n"
      "    TerrainMap=Texture'Pkg.A'\r\n"
      "    Layers(0)=(Texture=Texture'Pkg.G',UScale=3.000000,VScale=5.000000)\r\n"
      "    Layers(1)=(Texture=Texture'Pkg.R',UScale=6.000000,VScale=7.000000)\r\n"
      "    DecoLayerOffset=2.000000\r\n"
      "    DrawScale=4.000000\r\n"
      "    SoundVolume=200\r\n"
      "End Actor\r\n"
      "Begin Actor Class=TerrainInfo Name=B\r\n"
      "    TerrainMap=Pkg.B\r\n"
      "End Actor\r\n");
  Pos pos = 0;
  TerrainRecord t;
  ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
  EXPECT_EQ(t.DrawScale, 4);
  ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
  EXPECT_EQ(t.TerrainMap, "Pkg.B");  // no Texture' prefix: kept as it is
  EXPECT_EQ(t.Layers[0].Texture, "");
  EXPECT_EQ(t.Layers[0].UScale, 1);
  EXPECT_EQ(t.Layers[0].VScale, 1);
  EXPECT_EQ(t.DrawScale, 1);
  EXPECT_EQ(t.Layers[1].Texture, "Pkg.R");
  EXPECT_EQ(t.Layers[1].UScale, 6);
  EXPECT_EQ(t.DecoLayerOffset, 2);
  EXPECT_EQ(t.SoundVolume, 200);
}

// Reading starts at Layers(0) and goes on only while the next index follows. With 0 and 2 given,
// index 1 is not found and P.C is left out; with 1 alone nothing is read. A DecoLayerOffset line
// ahead of Layers(0) also leaves the layers empty.
TEST(Terrain, LayerLinesMustBeConsecutiveFromZero) {
  struct Case {
    const char* layers;
    const char* texture0;
    const char* texture1;
    const char* texture2;
  } cases[] = {
      {"    Layers(0)=(Texture=Texture'P.A',UScale=1)\r\n    Layers(1)=(Texture=Texture'P.B',UScale=1)\r\n"
       "    Layers(2)=(Texture=Texture'P.C',UScale=1)\r\n",
       "P.A", "P.B", "P.C"},
      {"    Layers(1)=(Texture=Texture'P.B',UScale=1)\r\n", "", "", ""},
      {"    Layers(0)=(Texture=Texture'P.A',UScale=1)\r\n    Layers(2)=(Texture=Texture'P.C',UScale=1)\r\n", "P.A", "", ""},
      {"    DecoLayerOffset=0\r\n    Layers(0)=(Texture=Texture'P.A',UScale=1)\r\n", "", "", ""},
  };
  for (const auto& c : cases) {
    const T3DDocument doc =
        Level(std::string("Begin Actor Class=TerrainInfo Name=T\r\n") + c.layers + "End Actor\r\n");
    Pos pos = 0;
    TerrainRecord t;
    ASSERT_TRUE(ParseTerrainInfo(doc, pos, "Class=TerrainInfo", t));
    EXPECT_EQ(t.Layers[0].Texture, c.texture0) << c.layers;
    EXPECT_EQ(t.Layers[1].Texture, c.texture1) << c.layers;
    EXPECT_EQ(t.Layers[2].Texture, c.texture2) << c.layers;
  }
}

// The texture entry with a comma behind it is the condition for reading the rest. After an
// AlphaMap alone, UScale=2 does not count and the scale stays 1. Once the texture is found, a
// missing UScale stays 1, and VScale may end at a comma or at the closing bracket.
TEST(Terrain, LayerLineEntries) {
  struct Case {
    const char* line;
    const char* texture;
    double u, v;
  } cases[] = {
      {"Layers(0)=(Texture=Texture'Pkg.Grass',UScale=8.000000,VScale=2.500000,TextureRotation=0)", "Pkg.Grass", 8,
       2.5},
      {"Layers(0)=(Texture=Texture'Pkg.Grass',VScale=16.000000)", "Pkg.Grass", 1, 16},
      {"Layers(0)=(AlphaMap=Texture'Pkg.A',UScale=2.000000)", "", 1, 1},
      {"Layers(0)=(Texture=Texture'Pkg.Grass')", "", 1, 1},  // no "," after the name
  };
  for (const auto& c : cases) {
    TerrainLayer layer;
    ReadTerrainLayer(c.line, layer);
    EXPECT_EQ(layer.Texture, c.texture) << c.line;
    EXPECT_EQ(layer.UScale, c.u) << c.line;
    EXPECT_EQ(layer.VScale, c.v) << c.line;
  }
}

// ---- writing one terrain

const std::string kExampleElevationGrid =
    "DEF Terrain Transform {\r\n"
    " translation -10 0 -10\r\n"
    " children [\r\n"
    "Shape {\r\n"
    "appearance Appearance {\r\n"
    "material Material {\r\n"
    "diffuseColor 0.5 0.5 0.5\r\n"
    "}#mat\r\n"
    "texture ImageTexture { url [\"Pkg/Grass.bmp\"] }\r\n"
    "textureTransform DEF TerrainTrans TextureTransform {\r\n"
    "scale 2 -2\r\n"
    "}\r\n"
    "}#app\r\n"
    "geometry ElevationGrid {\r\n"
    "     height [\r\n"
    "-2 255.992188 \r\n"
    "0 2 \r\n"
    "     ]\r\n"
    "    solid TRUE\r\n"
    "    xDimension 2\r\n"
    "    zDimension 2\r\n"
    "    xSpacing 10\r\n"
    "    zSpacing 10\r\n"
    "  }#eg\r\n"
    "}\r\n"
    "  ]\r\n"
    "}\r\n";

// A 16-bit sample s means (s - 32768) / 256 steps, so 0x8100 is 1 and 0x7F00 is -1; the vertical
// scale of 2 makes them 2 and -2. The BMP stores its bottom row first but the grid lists the top
// row first, so -2 heads the list. Two samples at spacing 10 give an extent of 20, and half of it
// is the translation of -10.
TEST(Terrain, ElevationGridOfTheTwoByTwoExample) {
  Rig r;
  // Bottom row 0x8000 0x8100, top row 0x7F00 0xFFFF: heights 0 1 / -1 127.996.
  r.Library("Heights.bmp", Bmp16(2, 2, {0x8000, 0x8100, 0x7F00, 0xFFFF}));
  r.Library("Grass.bmp", Flat8(4, 4));
  TerrainRecord t = Terrain("Pkg.Heights", {10, 10, 2});
  EXPECT_EQ(WriteTerrain(*r.run, t), kExampleElevationGrid);
  // Writing changes the caller's record: the opening quote is gone from the map name.
  EXPECT_EQ(t.TerrainMap, "Pkg.Heights");
  EXPECT_TRUE(testing::Exists(r.dir / "out/Pkg/Heights.bmp"));
  EXPECT_TRUE(r.host.Messages.empty());
  EXPECT_EQ(Xml(r.Scene().first_child()),
            "<Transform DEF='Terrain' translation='-10 0 -10'>\r\n"
            " <Shape>\r\n"
            "  <Appearance>\r\n"
            "   <Material/>\r\n"
            "   <ImageTexture url='Pkg/Grass.bmp'/>\r\n"
            "   <TextureTransform DEF='TerrainTrans' scale='2 -2'/>\r\n"
            "  </Appearance>\r\n"
            "  <ElevationGrid height='-2 255.992188 \r\n0 2 \r\n' solid='true' xDimension='2' zDimension='2' "
            "xSpacing='10' zSpacing='10'/>\r\n"
            " </Shape>\r\n"
            "</Transform>\r\n");
  // The preview shows the 16-bit map in grey, row 0 at the top.
  ASSERT_EQ(r.host.Pixels.size(), 4u);
  // Grey is the high byte of the sample, used for all three channels: 0x7F00 gives 0x7F7F7F. The
  // sample 0x8100 lies in the bottom row and so comes fourth.
  EXPECT_EQ(r.host.Pixels[0].bgr, 0x7F7F7Fu);
  EXPECT_EQ(r.host.Pixels[1].x, 1);
  EXPECT_EQ(r.host.Pixels[1].bgr, 0xFFFFFFu);
  EXPECT_EQ(r.host.Pixels[3].y, 1);
  EXPECT_EQ(r.host.Pixels[3].bgr, 0x818181u);
}

// The texture scale is the sample count times the terrain scale option over the layer scale: 2 / 8
// = 0.25 and -2 / 4 = -0.5. A layer scale of 0 counts as 1. The spacing also takes the map scale,
// 10 x 0.019 = 0.19, which leaves the texture scale alone. Level Y becomes negated scene Z, so Y =
// 50 gives -50 - 10 = -60.
TEST(Terrain, TextureScaleAndSpacingFollowTheLayerScalesAndTheTerrainScale) {
  struct Case {
    double u, v;
    const char* terrainScale;
    const char* mapScale;
    const char* scaleLine;
    const char* xSpacing;
    Vec3 location;
    const char* translation;
  } cases[] = {
      {1, 1, "1", "1", "scale 2 -2", "xSpacing 10", {}, " translation -10 0 -10"},
      {0, 0, "1", "1", "scale 2 -2", "xSpacing 10", {}, " translation -10 0 -10"},
      {8, 4, "1", "1", "scale 0.25 -0.5", "xSpacing 10", {}, " translation -10 0 -10"},
      {1, 1, "2", "1", "scale 4 -4", "xSpacing 20", {}, " translation -20 0 -20"},
      {1, 1, "1", "0.019", "scale 2 -2", "xSpacing 0.19", {}, " translation -0.19 0 -0.19"},
      // Only the horizontal extent is centred; the terrain stands at the actor's height.
      {1, 1, "1", "1", "scale 2 -2", "xSpacing 10", {100, 50, 30}, " translation 90 30.0 -60.0"},
  };
  for (const auto& c : cases) {
    Rig r([&](ConversionOptions& o) { o.TextTerrainScale = c.terrainScale; });
    r.run->Settings.MapScale = LeadingNumber(c.mapScale);
    r.Library("Heights.bmp", Bmp16(2, 2, {0x8000, 0x8000, 0x8000, 0x8000}));
    r.Library("Grass.bmp", Flat8(4, 4));
    TerrainRecord t = Terrain("Pkg.Heights", {10, 10, 2});
    t.Layers[0].UScale = c.u;
    t.Layers[0].VScale = c.v;
    t.Location = c.location;
    const std::string text = WriteTerrain(*r.run, t);
    // The line breaks on both sides make the match cover a whole line, so "scale 2 -2" cannot be
    // found inside "scale 2 -20".
    EXPECT_NE(text.find(std::string("\r\n") + c.scaleLine + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\n    ") + c.xSpacing + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\n") + c.translation + "\r\n"), std::string::npos) << text;
  }
}

// An 8-bit sample g means g - 127 steps, so 127 to 132 become heights 0 to 5. Columns lie 2 apart
// in x, rows 3 apart in z. Points are numbered row by row; with three columns the first quad is 0,
// 3, 4, 1, from one row to the next, across, and back. The last quad is closed by the bracket
// instead of a comma.
TEST(Terrain, IndexedFaceSetPointsQuadsCreaseAngleAndCcw) {
  Rig r([](ConversionOptions& o) {
    o.OptionTerrainEG = false;
    o.OptionTerrainIFS = true;
    o.CheckCreaseAngle = 1;
    o.CheckCCW = 0;
  });
  r.Library("Heights.bmp", Bmp8(3, 2, {127, 128, 129, 130, 131, 132}));
  TerrainRecord t = Terrain("Pkg.Heights", {2, 3, 1}, "");
  const std::string text = WriteTerrain(*r.run, t);
  const std::string geometry =
      "}#app\r\n"
      "geometry IndexedFaceSet {\r\n"
      "    creaseAngle 0.523599\r\n"
      "        ccw FALSE\r\n"
      "     coord DEF C_TerrainCoords Coordinate { point [\r\n"
      "0 0 0 2 1 0 4 2 0 \r\n"
      "0 3 3 2 4 3 4 5 3 \r\n"
      "\r\n"
      "     ]#point\r\n"
      "    }#coord\r\n"
      "coordIndex [\r\n"
      "0, 3, 4, 1, -1,\r\n"
      "1, 4, 5, 2, -1 ]\r\n"
      "  }#ifs\r\n"
      "}\r\n"
      "  ]\r\n"
      "}\r\n";
  ASSERT_GE(text.size(), geometry.size());
  EXPECT_EQ(text.substr(text.size() - geometry.size()), geometry);
  // Without a layer texture there are no texture lines.
  EXPECT_EQ(text.find("texture"), std::string::npos);
  // The geometry is the last child of the Shape. Its index list keeps the line break between quads
  // but ends without the bracket of the text form.
  EXPECT_EQ(Xml(r.Scene().first_child().first_child().last_child()),
            "<IndexedFaceSet creaseAngle='0.523599' ccw='false' coordIndex='0, 3, 4, 1, -1,\r\n1, 4, 5, 2, -1'>\r\n"
            " <Coordinate point='0 0 0 2 1 0 4 2 0 \r\n0 3 3 2 4 3 4 5 3 \r\n\r\n'/>\r\n"
            "</IndexedFaceSet>\r\n");
}

// A quad needs two rows and two columns, so the index list is empty here. Its brackets are still
// written, which keeps the text well formed.
TEST(Terrain, AOnePixelWideOrHighMapHasPointsButNoQuads) {
  struct Case {
    int w, h;
    const char* points;
  } cases[] = {{1, 3, "0 0 0 \r\n0 0 1 \r\n0 0 2 \r\n\r\n"}, {3, 1, "0 0 0 1 0 0 2 0 0 \r\n\r\n"}};
  for (const auto& c : cases) {
    Rig r([](ConversionOptions& o) { o.OptionTerrainEG = false; });
    r.Library("Heights.bmp", Flat8(c.w, c.h));
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1}, "");
    const std::string text = WriteTerrain(*r.run, t);
    EXPECT_NE(text.find(std::string("point [\r\n") + c.points + "     ]#point\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\ncoordIndex [\r\n ]\r\n  }#ifs\r\n"), std::string::npos) << text;
  }
}

TEST(Terrain, RowsBreakAfterEvery128thHeightAnd32ndPoint) {
  {
    Rig r;
    r.Library("Heights.bmp", Flat8(3, 1));
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1}, "");
    EXPECT_NE(WriteTerrain(*r.run, t).find("     height [\r\n0 0 0 \r\n     ]\r\n"), std::string::npos);
  }
  {
    Rig r;
    r.Library("Heights.bmp", Flat8(258, 1));
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1}, "");
    std::string row;
    // The break comes after column indexes 128 and 256 but not after 0, so the first line holds
    // 129 heights, the second 128 and the last one 1.
    for (int c = 0; c < 258; ++c) row += c == 128 || c == 256 ? "0 \r\n" : "0 ";
    EXPECT_NE(WriteTerrain(*r.run, t).find("     height [\r\n" + row + "\r\n     ]\r\n"), std::string::npos);
  }
  {
    Rig r([](ConversionOptions& o) { o.OptionTerrainEG = false; });
    r.Library("Heights.bmp", Flat8(34, 1));
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1}, "");
    std::string row;
    // The same rule with 32: the break follows point 32, the thirty-third, and point 33 stands
    // alone on the next line.
    for (int c = 0; c < 34; ++c) row += std::to_string(c) + " 0 0 " + (c == 32 ? "\r\n" : "");
    EXPECT_NE(WriteTerrain(*r.run, t).find("point [\r\n" + row + "\r\n\r\n     ]#point"), std::string::npos);
  }
}

TEST(Terrain, HeightsScaleByTheStepHeightThenTheMapScale) {
  // Grey level 227 is 100 steps: (100 x 0.1) x 0.1 is exactly 1, 100 x (0.1 x 0.1) is not.
  for (bool grid : {true, false}) {
    SCOPED_TRACE(grid);
    Rig r([&](ConversionOptions& o) {
      o.OptionTerrainEG = grid;
      o.OptionTerrainIFS = !grid;
    });
    r.run->Settings.MapScale = 0.1;
    r.Library("Heights.bmp", Bmp8(1, 1, {227}));
    TerrainRecord t = Terrain("Pkg.Heights", {10, 10, 0.1}, "");
    const std::string text = WriteTerrain(*r.run, t);
    EXPECT_NE(text.find(grid ? "     height [\r\n1 \r\n" : "point [\r\n0 1 0 \r\n"), std::string::npos) << text;
  }
}

// Such a map ends the work with empty text, no message and no node in the scene. A negative BMP
// height means rows stored from the top down, and that form is refused, not flipped.
TEST(Terrain, TerrainsWithoutAUsableHeightMapAreSkippedSilently) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"missing", ""},
      {"top-down", Bmp16(2, -2, {1, 2, 3, 4})},
      {"zero width", Bmp16(0, 2, {})},
      {"no header", "BM"},
  };
  for (const auto& c : cases) {
    Rig r;
    // Empty bytes mean that no file is made, not that an empty one is.
    if (!c.bytes.empty()) r.Library("Heights.bmp", c.bytes);
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1});
    EXPECT_EQ(WriteTerrain(*r.run, t), "") << c.what;
    EXPECT_TRUE(r.host.Messages.empty()) << c.what;
    EXPECT_FALSE(r.Scene().first_child()) << c.what;
  }
  Rig r;
  TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1});
  WriteTerrain(*r.run, t);
  // Nothing is shown to the user, but the missing file is recorded under its package name with the
  // extension.
  EXPECT_EQ(r.run->MissingTextures[0], "Pkg.Heights.bmp");
}

TEST(Terrain, FailuresShowTheStepAndLeaveNothingOfTheTerrain) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> setup;
    std::string message;
  } cases[] = {
      {"picture", [](Rig& r) { r.Library("Heights.bmp", BmpHeaders(2, 2, 8, 54, 0)); },
       "Marovin: Invalid picture loading picture"},
      {"texture copy",
       [](Rig& r) {
         r.Library("Heights.bmp", Flat8(2, 2));
         r.Library("Grass.bmp", Flat8(2, 2));
         // A directory standing where the texture copy has to go makes the copy fail once the
         // height map has been loaded.
         std::filesystem::create_directories(r.dir / "out/Pkg/Grass.bmp");
       },
       " constructing preamble"},
  };
  for (const auto& c : cases) {
    Rig r;
    c.setup(r);
    TerrainRecord t = Terrain("Pkg.Heights", {1, 1, 1});
    EXPECT_EQ(WriteTerrain(*r.run, t), "") << c.what;
    ASSERT_EQ(r.host.Messages.size(), 1u) << c.what;
    const std::string& m = r.host.Messages[0];
    // Drops the nine characters of "Marovin: " when the expected text starts with them, so only
    // the words behind the prefix are compared.
    const std::string box = c.message.substr(c.message.rfind("Marovin: ", 0) == 0 ? 9 : 0);
    // Compares the tail of the message. The min keeps the unsigned start offset from wrapping when
    // the message is shorter than the expected text, which then simply fails to match.
    EXPECT_EQ(m.substr(m.size() - std::min(m.size(), box.size())), box) << m;
    EXPECT_FALSE(r.Scene().first_child()) << c.what;
  }
}

// ---- the pass over a whole level

TEST(Terrain, PassRunsOnlyOnLevelsWithPackageQualifiedNames) {
  // A quoted name with a dot, as in 'a.b', marks the level as package-qualified; 'Heights' has
  // none, so the pass stays off.
  struct Case {
    const char* text;
    bool runs;
  } cases[] = {
      {"Begin Actor Class=TerrainInfo Name=T\r\n PhysicsVolume=DefaultPhysicsVolume'a.b'\r\nEnd Actor\r\n", true},
      {"Begin Actor Class=TerrainInfo Name=T\r\n TerrainMap=Texture'Heights'\r\nEnd Actor\r\n", false},
  };
  for (const auto& c : cases) {
    Rig r;
    r.doc.Text = c.text;
    r.Remake();
    // Remake has just forced the flag to true, so the detected value goes in after it.
    r.run->PackageQualifiedNames = DetectPackageQualifiedNames(r.doc);
    // Index 7 has to be the terrain pass. Reordering the pass table means changing the number here
    // and in the fixture test.
    EXPECT_EQ(PassTable()[7].Runs(*r.run), c.runs) << c.text;
  }
}

// Samples rise through the zero level 0x8000: 8 x 6 of them run from 24576 to 43235, so heights of
// both signs occur and no value wraps at 16 bits.
std::string Samples16(int w, int h) {
  std::vector<std::uint16_t> s;
  for (int i = 0; i < w * h; ++i) s.push_back(static_cast<std::uint16_t>(0x6000 + 397 * i));
  return Bmp16(w, h, s);
}

// The 8-bit counterpart around the zero level 127: 5 x 4 gives 90 to 223. A twenty-fifth sample
// would be 258 and wrap to 2.
std::vector<std::uint8_t> Levels8(int w, int h) {
  std::vector<std::uint8_t> s;
  for (int i = 0; i < w * h; ++i) s.push_back(static_cast<std::uint8_t>(90 + 7 * i));
  return s;
}

TEST(Terrain, FixtureLevelConvertsInBothFormsAndLoads) {
  for (bool elevationGrid : {true, false}) {
    Rig r([&](ConversionOptions& o) {
      o.OptionTerrainEG = elevationGrid;
      o.OptionTerrainIFS = !elevationGrid;
    });
    r.Library("Heights16.bmp", Samples16(8, 6));
    r.Library("Heights8.bmp", Bmp8(5, 4, Levels8(5, 4)));
    r.Library("Grass.bmp", Flat8(8, 8));
    r.Library("Rock.bmp", Flat8(8, 8));
    r.doc = Fixture();
    // The run from the constructor was made with an empty document and has to be replaced. The
    // library files are on disk and stay valid for the new run.
    r.Remake();
    r.run->Settings.MapScale = 0.019;
    r.run->PackageQualifiedNames = DetectPackageQualifiedNames(r.doc);
    ASSERT_TRUE(PassTable()[7].Runs(*r.run));
    PassTerrain(*r.run);
    EXPECT_TRUE(r.host.Messages.empty()) << testing::JoinLines(r.host.Messages);

    const std::string& text = r.run->Writer.TextScene;
    // Two terrains with the same names; the one without a height map leaves its empty line.
    const size_t first = text.find("DEF Terrain Transform {");
    const size_t second = text.find("DEF Terrain Transform {", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find("DEF Terrain Transform {", second + 1), std::string::npos);
    // The seven characters are the closing brace and three CRLF pairs: the line end of the brace,
    // the line after the first terrain, and the one from the skipped terrain.
    EXPECT_EQ(text.substr(second - 7, 7), "}\r\n\r\n\r\n");
    EXPECT_NE(text.find("url [\"Pkg/Grass.bmp\"]"), std::string::npos);
    EXPECT_NE(text.find("url [\"Pkg/Rock.bmp\"]"), std::string::npos);
    EXPECT_NE(text.find("scale 1 -1.5\r\n"), std::string::npos);  // 8 / 8, -6 / 4
    EXPECT_NE(text.find("scale 5 -2\r\n"), std::string::npos);    // UScale 0 counts as 1
    EXPECT_TRUE(testing::Exists(r.dir / "out/Pkg/Heights16.bmp"));
    EXPECT_TRUE(testing::Exists(r.dir / "out/Pkg/Heights8.bmp"));
    EXPECT_EQ(r.run->MissingTextures[0], "Pkg.Missing.bmp");

    const std::string name = elevationGrid ? "eg" : "ifs";
    // TextScene holds only nodes, so the VRML header line is put in front to make a file that
    // loads.
    WriteFile(r.dir / (name + ".wrl"), "#VRML V2.0 utf8\r\n" + text);
    WriteFile(r.dir / (name + ".x3d"), SerializeDocument(r.run->Writer.Xml.Document));
    for (const char* ext : {".wrl", ".x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(r.dir / (name + ext));
      EXPECT_TRUE(w.empty()) << name << ext << "\n" << testing::JoinLines(w);
    }
  }
}

}  // namespace
}  // namespace marovin
