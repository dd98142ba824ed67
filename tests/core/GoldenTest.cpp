#include <gtest/gtest.h>

#include <filesystem>

#include "support/RunFixture.h"
#include "conversion/Driver.h"
#include "support/Golden.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Conversion {
  TempDir dir;
  testing::TestApp app;
  testing::RecordingProgress host;
  Conversion() {
    app.Options = CommandLineDefaults();
    app.Options.CheckBeep = 0;
    app.Options.CheckBuildCSG = 0;  // the goldens show every brush as its own Transform
  }
  // Converts a copy of the level under its own name, so the scenes do not depend on where it lies.
  ConversionResult Run(const std::string& level, const std::string& name) {
    WriteFile(dir / ("in/" + name + ".t3d"), ReadFile(level));
    std::filesystem::create_directories(dir / "out");
    return ConvertMap(app, host, dir / ("in/" + name + ".t3d"), dir / ("out/" + name + ".wrl"));
  }
  void ExpectLoads(const std::string& name, const char* textExt = ".wrl") {
    for (const char* ext : {textExt, ".x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(dir / ("out/" + name + ext));
      EXPECT_TRUE(w.empty()) << name << ext << "\n" << testing::JoinLines(w);
    }
  }
};

// The bundled example level with the command-line defaults and no asset library.
TEST(Golden, ExampleLevel) {
  Conversion c;
  ConversionResult r = c.Run(testing::SourceDir() + "/examples/TwoRooms.t3d", "TwoRooms");
  ASSERT_TRUE(r.Ok) << r.Message;
  testing::ExpectGolden("TwoRooms.wrl", c.dir / "out/TwoRooms.wrl");
  testing::ExpectGolden("TwoRooms.x3d", c.dir / "out/TwoRooms.x3d");
  c.ExpectLoads("TwoRooms");
}

// The example level with a texture library of generated images: each image type gets its true
// size, so every type gives the same texture coordinates as PNG.
TEST(Golden, TexturedLevelWithGeneratedImages) {
  std::string png;
  for (const char* type : {"png", "bmp", "jpg"}) {
    Conversion c;
    c.app.Options.ListBMtypeOut = type;
    c.app.Options.TextSearchPathTxt = c.dir / "library";
    const struct {
      const char* name;
      int w, h;
    } images[] = {{"Floor1", 64, 32}, {"Wall2", 128, 64}, {"sub/Metal3", 32, 32}};
    for (const auto& i : images)
      WriteFile(c.dir / ("library/" + std::string(i.name) + "." + type), testing::Picture(type, i.w, i.h));
    ConversionResult r = c.Run(testing::SourceDir() + "/examples/TwoRooms.t3d", "Textured");
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_TRUE(testing::Exists(c.dir / (std::string("out/Metal3.") + type)));
    EXPECT_FALSE(testing::Exists(c.dir / "out/TexturedMissingTextures.txt"));
    const std::string wrl = ReadFile(c.dir / "out/Textured.wrl");
    if (std::string(type) == "png") {
      testing::ExpectGolden("Textured.wrl", c.dir / "out/Textured.wrl");
      testing::ExpectGolden("Textured.x3d", c.dir / "out/Textured.x3d");
      png = wrl;
      c.ExpectLoads("Textured");
    } else {
      std::string expected = png;
      for (size_t p; (p = expected.find(".png\"")) != std::string::npos;)
        expected.replace(p, 5, std::string(".") + type + "\"");
      EXPECT_TRUE(wrl == expected) << type;
    }
  }
}

// A small UnrealEd 3 level with generated 16-bit and 8-bit height maps and a texture library.
TEST(Golden, UnrealEd3TerrainLevel) {
  for (bool elevationGrid : {true, false}) {
    Conversion c;
    c.app.Options.OptionTerrainEG = elevationGrid;
    c.app.Options.OptionTerrainIFS = !elevationGrid;
    c.app.Options.TextSearchPathTxt = c.dir / "library";
    std::vector<std::uint16_t> s16;
    for (int i = 0; i < 8 * 6; ++i) s16.push_back(static_cast<std::uint16_t>(0x6000 + 397 * i));
    std::vector<std::uint8_t> s8;
    for (int i = 0; i < 5 * 4; ++i) s8.push_back(static_cast<std::uint8_t>(90 + 7 * i));
    WriteFile(c.dir / "library/Pkg/Heights16.bmp", testing::Bmp16(8, 6, s16));
    WriteFile(c.dir / "library/Pkg/Heights8.bmp", testing::Bmp8(5, 4, s8));
    WriteFile(c.dir / "library/Pkg/Grass.bmp", testing::Flat8(8, 8));
    WriteFile(c.dir / "library/Pkg/Rock.bmp", testing::Flat8(16, 8));
    const std::string name = elevationGrid ? "TerrainEG" : "TerrainIFS";
    ConversionResult r = c.Run(testing::SourceDir() + "/tests/fixtures/environment/terrain.t3d", name);
    ASSERT_TRUE(r.Ok) << r.Message;
    testing::ExpectGolden(name + ".wrl", c.dir / ("out/" + name + ".wrl"));
    testing::ExpectGolden(name + ".x3d", c.dir / ("out/" + name + ".x3d"));
    c.ExpectLoads(name);
  }
}

const char* kMeshWrl = "#VRML V2.0 utf8\r\nShape { geometry Box { size 2 2 2 } }\r\n";
const char* kMeshX3d =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<X3D profile='Immersive' version='3.0'><Scene><Shape><Box size='2 2 2'/></Shape></Scene></X3D>\r\n";

// An UnrealEd 2 level: a camera fly-through along a special event's path, panned and wavy
// surfaces, two teleporters (one visible, with its model files in the libraries). Enclosed in a
// Transform too, where the routes and the BooleanFilter prototype must stay out of the children.
TEST(Golden, UnrealEd2FlyThroughTeleportersAndPanning) {
  for (int enclose : {0, 1}) {
    Conversion c;
    c.app.Options.CheckEnclose = enclose;
    c.app.Options.TextSearchPathMesh = c.dir / "meshes";
    c.app.Options.TextSearchPathTxt = c.dir / "textures";
    WriteFile(c.dir / "meshes/TheVisTeleporter.wrl", kMeshWrl);
    WriteFile(c.dir / "meshes/TheVisTeleporter.x3d", kMeshX3d);
    WriteFile(c.dir / "textures/VisTeleport.jpg", testing::Picture("jpg", 16, 16));
    const std::string name = enclose ? "FlyThruEnclosed" : "FlyThru";
    ConversionResult r = c.Run(testing::SourceDir() + "/tests/fixtures/actors/ue2-flythrough.t3d", name);
    ASSERT_TRUE(r.Ok) << r.Message;
    testing::ExpectGolden(name + ".wrl", c.dir / ("out/" + name + ".wrl"));
    testing::ExpectGolden(name + ".x3d", c.dir / ("out/" + name + ".x3d"));
    c.ExpectLoads(name);
  }
}

// An UnrealEd 3 level: static meshes from a mesh library (one shared by two actors, one
// missing), a scene manager's camera with a Bezier segment.
TEST(Golden, UnrealEd3MeshesAndSceneManagerCamera) {
  for (bool flux : {false, true}) {
    Conversion c;
    c.app.Options.OptionFlux = flux;
    c.app.Options.OptionVRML97 = !flux;
    c.app.Options.TextSearchPathMesh = c.dir / "meshes";
    WriteFile(c.dir / "meshes/Pkg/Rock.wrl", kMeshWrl);
    WriteFile(c.dir / "meshes/Pkg/Rock.x3d", kMeshX3d);
    const std::string name = flux ? "Meshes3" : "Meshes";
    ConversionResult r = c.Run(testing::SourceDir() + "/tests/fixtures/actors/ue3-meshes.t3d", name);
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_TRUE(testing::Exists(c.dir / "out/Pkg/Rock.wrl"));
    const char* ext = flux ? ".x3dv" : ".wrl";
    testing::ExpectGolden(name + ext, c.dir / ("out/" + name + ext));
    testing::ExpectGolden(name + ".x3d", c.dir / ("out/" + name + ".x3d"));
    EXPECT_NE(ReadFile(c.dir / ("out/" + name + "MissingMeshes.txt")).find("Missing"), std::string::npos);
    c.ExpectLoads(name, ext);
  }
}

// The sky-zone part of a map: a scene that inlines the main map.
TEST(Golden, SkyZoneScene) {
  Conversion c;
  SetOptionValue(c.app.Options, *FindOption("CheckSkyZone"), "1");
  ConversionResult r = c.Run(testing::SourceDir() + "/tests/fixtures/actors/skyzone.t3d", "Sky");
  ASSERT_TRUE(r.Ok) << r.Message;
  testing::ExpectGolden("Sky.wrl", c.dir / "out/Sky.wrl");
  testing::ExpectGolden("Sky.x3d", c.dir / "out/Sky.x3d");
}

}  // namespace
}  // namespace marovin
