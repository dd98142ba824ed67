/*
 * Checks that the static meshes of a level become Inline nodes linking their mesh files, alike in
 * the text scene and in the XML scene. MeshFixture prepares a conversion run over a temporary
 * folder; a test then writes mesh files into out/ and lib/ and only afterwards calls Pass, which
 * finds them, copies them and writes the nodes. Other tests call single steps directly: reading an
 * actor, choosing a name suffix, listing files, writing one inline. The StaticMeshState carries
 * what the steps share, the table of available meshes and the names already inlined.
 * ExpectScenesLoad closes many of the tests by loading both written scenes.
 */
#include "support/RunFixture.h"
#include "actors/StaticMeshes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "core/TextDecode.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// The smallest scene that loads with a shape in it; tests use it wherever just the presence and
// name of a mesh file matter.
const char* kMeshScene = "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\n";

// A level in a temporary folder: out/ holds the scene, lib/ the mesh library.
struct MeshFixture {
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  StaticMeshState meshes;
  // The run is made from host and doc, so it is declared after them and destroyed before them.
  std::unique_ptr<ConversionRun> run;

  explicit MeshFixture(const std::string& text, ConversionOptions o = CommandLineDefaults(),
                       AssetOptionsSet assets = AssetOptionsSet{}) {
    doc.Text = text;
    o.TextOutFileName = dir / "out/level.wrl";
    o.TextSearchPathMesh = dir / "lib";
    // These files bring out/ and lib/ into being. Their extension is neither .wrl nor .x3d, so
    // they do not show up in the mesh lists.
    WriteFile(dir / "out/.keep", "");
    WriteFile(dir / "lib/.keep", "");
    run = testing::MakeTestRun(host, o, assets, doc);
    ResetSceneWriter(run->Writer);
    run->Writer.X3DClassic = o.OptionFlux;
    // With both scales at 1 the numbers of an actor reach the scene unchanged: X=10 is written as
    // 10. Tests of scaling set other values after construction.
    run->Settings.MapScale = 1;
    run->Settings.MeshScale = 1;
    // True for levels built with MeshActor, false for Ued2Level. It decides whether meshes come
    // from StaticMesh references or from Class names that match a file.
    run->PackageQualifiedNames = DetectPackageQualifiedNames(doc);
    PassPreScan(*run);
  }
  void Pass() { PassStaticMeshes(*run, meshes); }
  std::string Scene() const { return run->Writer.TextScene; }
  std::string Xml() const {
    std::string out;
    // Only the children of the scene element are written, at indent 0, so expected texts start
    // directly with a Transform.
    for (XmlElement e : run->Writer.Xml.SceneElement.children()) SerializeNode(e, out, 0);
    return out;
  }
  // Writes both encodings of the scene into out/ (where the inlines' links point) and loads them.
  void ExpectScenesLoad(bool missingInlines = false) {
    FlushRoutes(run->Writer);
    const std::string text = dir / "out/level.wrl";
    // TextScene holds the nodes alone, so the header line is put in front to make a loadable file.
    WriteFile(text, "#VRML V2.0 utf8\r\n" + run->Writer.TextScene);
    WriteFile(dir / "out/level.x3d", SerializeDocument(run->Writer.Xml.Document));
    testing::SceneCheckOptions check;
    // Set by the test whose scene links a file that was not placed; elsewhere such a link counts
    // as a failure.
    check.MissingInlines = missingInlines;
    for (const std::string& path : {text, dir / "out/level.x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(path, check);
      // The message carries the warnings and the whole scene file, because the temporary folder is
      // gone once the test ends.
      EXPECT_TRUE(w.empty()) << path << "\n" << testing::JoinLines(w) << ReadFile(path);
    }
  }
};

using testing::Actor;

// An UnrealEd 3 level: PhysicsVolume= marks the generation.
std::string MeshActor(const std::string& name, const std::string& mesh, const std::string& more = "") {
  // more takes complete property lines, each with its own line end, and they follow the mesh
  // reference inside the block.
  return Actor("StaticMeshActor", name,
               "    StaticMesh=StaticMesh'" + mesh + "'\r\n    PhysicsVolume=DefaultPhysicsVolume'myLevel.V0'\r\n" +
                   more);
}

// The search strings carry indentation, quotes or line ends on purpose: "  USE MSH_Pkg_Rock\r\n"
// does not count a longer name that starts the same.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> Names(const NameList& list) { return list.Items(); }

TEST(ReadStaticMesh, ReadsFieldsWithinTheBlockAndCutsTheMeshReference) {
  T3DDocument doc;
  doc.Text = Actor("StaticMeshActor", "SM0",
                   "    StaticMesh=StaticMesh'Pkg.Grp.Rock'\r\n    Location=(X=1.000000,Y=2.000000,Z=3.000000)\r\n"
                   "    ColLocation=(X=9.000000)\r\n    Rotation=(Pitch=10,Yaw=20,Roll=30)\r\n"
                   "    DrawScale=1.500000\r\n    DrawScale3D=(X=-1.000000,Z=2.000000)\r\n") +
             Actor("StaticMeshActor", "SM1", "    Tag=\"Plain\"\r\n") +
             Actor("Light", "L0", "    StaticMesh=StaticMesh'Pkg.Other'\r\n    DrawScale=4.000000\r\n");
  // Positions start at 1. Each successful read moves pos on, so the next call returns the next
  // matching actor.
  Pos pos = 1;
  StaticMeshRecord r;
  // The space after the class name ends it, so a longer class name with the same beginning does
  // not match.
  ASSERT_TRUE(ReadStaticMesh(doc, pos, "Class=StaticMeshActor ", r));
  EXPECT_EQ(r.Header.Name, "SM0");
  EXPECT_EQ(r.StaticMesh, "Pkg.Grp.Rock");
  // ColLocation=(X=9) ends in the same word but is another key, and its 9 does not get in.
  EXPECT_EQ(r.Location, (Vec3{1, 2, 3}));
  EXPECT_EQ(r.Rotation.Pitch, 10);
  EXPECT_EQ(r.Rotation.Yaw, 20);
  EXPECT_EQ(r.Rotation.Roll, 30);
  EXPECT_EQ(r.DrawScale, 1.5);
  // Y is absent from the text and comes out as 1, since 0 would flatten the mesh. A coordinate
  // missing from a Location is 0 instead.
  EXPECT_EQ(r.DrawScale3D, (Vec3{-1, 1, 2}));

  // Defaults; the keys of the next block are not read.
  ASSERT_TRUE(ReadStaticMesh(doc, pos, "Class=StaticMeshActor ", r));
  EXPECT_EQ(r.Header.Name, "SM1");
  // The Light that follows names Pkg.Other and a scale of 4; either value would show here if
  // reading ran past the end of the block.
  EXPECT_EQ(r.StaticMesh, "");
  // Without a mesh reference the class name serves as the mesh name, which is what makes classes
  // usable as meshes on UnrealEd 2 levels.
  EXPECT_EQ(MeshName(r), "StaticMeshActor");
  EXPECT_EQ(r.Location, (Vec3{0, 0, 0}));
  EXPECT_EQ(r.DrawScale, 1);
  EXPECT_EQ(r.DrawScale3D, (Vec3{1, 1, 1}));
  EXPECT_FALSE(ReadStaticMesh(doc, pos, "Class=StaticMeshActor ", r));
}

TEST(ReadStaticMesh, KeepsValuesThatAreNotAQualifiedMeshReference) {
  // The reference is cut out of its quotes only when the value has both "StaticMesh" and a dot.
  // StaticMesh'Rock' has no dot and stays whole, quotes included.
  struct Case {
    const char* value;
    const char* mesh;
  } cases[] = {
      {"StaticMesh'Pkg.Rock'", "Pkg.Rock"},
      {"StaticMesh'Rock'", "StaticMesh'Rock'"},  // no "."
      {"Pkg.Rock", "Pkg.Rock"},                  // no "StaticMesh"
      {"Rock", "Rock"},
  };
  for (const Case& c : cases) {
    T3DDocument doc;
    doc.Text = Actor("StaticMeshActor", "A", std::string("    StaticMesh=") + c.value + "\r\n");
    Pos pos = 1;
    StaticMeshRecord r;
    ASSERT_TRUE(ReadStaticMesh(doc, pos, "Class=", r));
    EXPECT_EQ(r.StaticMesh, c.mesh) << c.value;
    EXPECT_EQ(MeshName(r), c.mesh);
  }
}

TEST(MeshSuffix, DashOnlyForAMirroredPlacementWhenAsked) {
  // A placement is mirrored when the product of its three scales is negative: -1 * 2 * 3 = -6
  // gives the dash, while -1 * -1 * 1 = 1 turns the mesh without mirroring it. The option counts
  // only when it is exactly 1, so 2 gives no dash.
  struct Case {
    Vec3 scale;
    int check;
    const char* suffix;
  } cases[] = {
      {{1, 1, -1}, 1, "-"}, {{-1, 2, 3}, 1, "-"}, {{-1, -1, 1}, 1, ""},
      {{1, 1, -1}, 0, ""},  {{1, 1, -1}, 2, ""},  {{1, 1, 1}, 1, ""},
  };
  for (const Case& c : cases) {
    StaticMeshRecord r;
    r.DrawScale3D = c.scale;
    ConversionOptions o;
    o.CheckMeshAppendCCW = c.check;
    EXPECT_EQ(MeshSuffix(r, o), c.suffix) << c.scale.x << " " << c.scale.y << " " << c.scale.z << " " << c.check;
  }
}

TEST(WriteMeshInline, TransformTextAndElementsWithScaleExchangingYAndZ) {
  // The record below is made by hand; the level text is here so that package names are recognized
  // and the link becomes Pkg/Rock.wrl.
  MeshFixture f(MeshActor("SM0", "Pkg.Rock"));
  // Y and Z change places on the way out. Location 100, 200, 300 becomes 1.904762, then 300 *
  // 0.0190476 = 5.714286, then 200 * 0.0190476 = 3.809524; the scale 1, 2, 3 is reordered in the
  // same way.
  f.run->Settings.MapScale = 0.01904761905;
  StaticMeshRecord r;
  r.Header.Name = "SM0";
  r.StaticMesh = "Pkg.Rock";
  r.Location = {100, 200, 300};
  r.DrawScale3D = {1, 2, 3};
  // The last two arguments tell whether a .wrl and a .x3d file exist. With both true the url lists
  // both, .wrl first.
  const std::string text = WriteMeshInline(*f.run, f.meshes, r, f.run->Writer.CurrentParent, true, true);
  EXPECT_EQ(text,
            "DEF MSHT_SM0 Transform {\r\n"
            " translation 1.904762 5.714286 3.809524\r\n"
            " rotation 0 1 0 0\r\n"
            " scale 0.019048 0.057143 0.038095\r\n"
            " children [\r\n"
            "  DEF MSH_Pkg_Rock Inline {\r\n"
            "   url [\"Pkg/Rock.wrl\",\"Pkg/Rock.x3d\"]\r\n"
            "  }\r\n"
            " ]\r\n"
            "}");
  EXPECT_EQ(f.Xml(),
            "<Transform translation='1.904762 5.714286 3.809524' rotation='0 1 0 0' "
            "scale='0.019048 0.057143 0.038095'>\r\n"
            " <Inline DEF='MSH_Pkg_Rock' url='\"Pkg/Rock.wrl\",\"Pkg/Rock.x3d\"'/>\r\n"
            "</Transform>\r\n");
  // The name is recorded as inlined, which lets a later placement of the mesh refer back to this
  // node.
  EXPECT_EQ(Names(f.meshes.InlinedMeshes), std::vector<std::string>{"Pkg.Rock"});
}

TEST(WriteMeshInline, RotationIsAdjustedForTheMeshAxes) {
  MeshFixture f("");
  StaticMeshRecord a;
  a.Header.Name = "A";
  // 16384 is a quarter turn in Unreal's 65536 units. It is taken off the yaw, so this actor comes
  // out unrotated.
  a.Rotation = {0, 16384, 0};
  StaticMeshRecord b = a;
  b.Header.Name = "B";
  // Traced: yaw 18384 - 16384 = 2000, pitch takes the roll 3000, and roll takes -1000, giving the
  // {3000, 2000, -1000} checked below.
  b.Rotation = {1000, 16384 + 2000, 3000};
  const std::string ta = WriteMeshInline(*f.run, f.meshes, a, f.run->Writer.CurrentParent, true, false);
  const std::string tb = WriteMeshInline(*f.run, f.meshes, b, f.run->Writer.CurrentParent, true, false);
  // The expected text is made with the same formatting function, so these checks cover the mapping
  // of the angles and not the number format.
  EXPECT_NE(ta.find("\r\n rotation " + RotatorToRotationText(Rotator{0, 0, 0}) + "\r\n"), std::string::npos) << ta;
  // Pitch takes the roll, Roll the negated pitch.
  EXPECT_NE(tb.find("\r\n rotation " + RotatorToRotationText(Rotator{3000, 2000, -1000}) + "\r\n"), std::string::npos)
      << tb;
}

TEST(WriteMeshInline, ScaleLineOnlyWhenTheScaleIsNotOne) {
  // The written scale is map * draw * mesh * scale3d. In the second row 0.25 * 2 * 2 = 1, so the
  // line is left out although no single factor but the last is 1. In the third, the -1 of Z lands
  // in the second place.
  struct Case {
    double map, draw, mesh;
    Vec3 scale3d;
    const char* line;  // "" when no scale is written
  } cases[] = {
      {0.5, 2, 1, {1, 1, 1}, ""},
      {0.25, 2, 2, {1, 1, 1}, ""},
      {1, 1, 1, {1, 1, -1}, " scale 1 -1 1\r\n"},
      {1, 1, 2, {1, 1, 1}, " scale 2 2 2\r\n"},
      {0.019, 1, 1, {1, 1, 1}, " scale 0.019 0.019 0.019\r\n"},
  };
  for (const Case& c : cases) {
    MeshFixture f("");
    f.run->Settings.MapScale = c.map;
    f.run->Settings.MeshScale = c.mesh;
    StaticMeshRecord r;
    r.Header.Name = "A";
    r.StaticMesh = "Rock";
    r.DrawScale = c.draw;
    r.DrawScale3D = c.scale3d;
    const std::string text = WriteMeshInline(*f.run, f.meshes, r, f.run->Writer.CurrentParent, true, false);
    const size_t at = text.find(" scale ");
    // A row with an empty line expects no scale in either encoding, so the XML is checked as well.
    if (*c.line == 0) {
      EXPECT_EQ(at, std::string::npos) << text;
      EXPECT_EQ(f.Xml().find("scale="), std::string::npos);
    } else {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
  }
}

TEST(WriteMeshInline, NothingWithoutAFileAndOneLinkPerFileKind) {
  MeshFixture f("");
  StaticMeshRecord r;
  r.Header.Name = "A";
  r.StaticMesh = "Rock";
  // With no file of either kind nothing is written to either scene, and the name is not recorded.
  // Recording it would let a later placement refer to a node that was never defined.
  EXPECT_EQ(WriteMeshInline(*f.run, f.meshes, r, f.run->Writer.CurrentParent, false, false), "");
  EXPECT_EQ(f.Xml(), "");
  EXPECT_TRUE(f.meshes.InlinedMeshes.IsEmpty());

  r.Header.Name = "B";
  r.StaticMesh = "Tree";
  EXPECT_NE(WriteMeshInline(*f.run, f.meshes, r, f.run->Writer.CurrentParent, false, true)
                .find("   url [\"Tree.x3d\"]\r\n"),
            std::string::npos);
}

TEST(PassStaticMeshes, FindsAPackageMeshInTheLibraryFolderOfItsPackage) {
  MeshFixture f(MeshActor("SM0", "Pkg.Rock", "    Location=(X=10.000000)\r\n"));
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  // Listing before the pass shows the form in which names arrive: relative to the library, with a
  // slash after the package folder. The pass turns Pkg/Rock.wrl into the table name Pkg.Rock.
  const MeshFileLists files = ListMeshFiles(*f.run);
  EXPECT_EQ(Names(files.Wrl), std::vector<std::string>{"Pkg/Rock.wrl"});
  f.Pass();
  EXPECT_EQ(f.Scene(),
            "DEF MSHT_SM0 Transform {\r\n translation 10 0 0\r\n rotation 0 1 0 0\r\n children [\r\n"
            "  DEF MSH_Pkg_Rock Inline {\r\n   url [\"Pkg/Rock.wrl\"]\r\n  }\r\n ]\r\n}\r\n");
  // The link is relative to the scene, so the file has to be copied to the same place below out/.
  EXPECT_TRUE(testing::Exists(f.dir / "out/Pkg/Rock.wrl"));
  EXPECT_TRUE(f.run->MissingMeshes.IsEmpty());
  ASSERT_EQ(f.meshes.AvailableMeshes.size(), 1u);
  EXPECT_EQ(f.meshes.AvailableMeshes[0].Name, "Pkg.Rock");
  EXPECT_EQ(FindAvailableMesh(f.meshes, "pkg.ROCK"), 0);
  // An unknown mesh gives -1, so the result has to be tested before it is used as an index.
  EXPECT_EQ(FindAvailableMesh(f.meshes, "Pkg.Stone"), -1);
  f.ExpectScenesLoad();
}

TEST(PassStaticMeshes, SharedMeshIsDefinedOnceAndReused) {
  // SM2 repeats the mesh of SM0 with another mesh between them and in other letter case, so the
  // pass has to recognize it by name and not by position or spelling.
  MeshFixture f(MeshActor("SM0", "Pkg.Rock") + MeshActor("SM1", "Pkg.Stone") + MeshActor("SM2", "pkg.rock"));
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  WriteFile(f.dir / "lib/Pkg/Stone.wrl", kMeshScene);
  f.Pass();
  const std::string s = f.Scene();
  EXPECT_EQ(Count(s, "DEF MSHT_"), 3);
  for (const char* name : {"DEF MSHT_SM0 ", "DEF MSHT_SM1 ", "DEF MSHT_SM2 "}) EXPECT_EQ(Count(s, name), 1) << name;
  EXPECT_EQ(Count(s, "  DEF MSH_Pkg_Rock Inline {\r\n"), 1);
  EXPECT_EQ(Count(s, "  DEF MSH_Pkg_Stone Inline {\r\n"), 1);
  // The third names the mesh in other letter case: the same file, so the node as defined.
  EXPECT_EQ(Count(s, "  USE MSH_Pkg_Rock\r\n"), 1) << s;
  // A USE must come after its DEF in the file, or a reader has nothing to refer to.
  EXPECT_LT(s.find("DEF MSH_Pkg_Rock"), s.find("USE MSH_Pkg_Rock"));
  EXPECT_LT(s.find("DEF MSHT_SM2 "), s.find("USE MSH_Pkg_Rock"));
  // The third placement adds no entry, and the spelling of the first one stays.
  EXPECT_EQ(Names(f.meshes.InlinedMeshes), (std::vector<std::string>{"Pkg.Rock", "Pkg.Stone"}));
  const std::string xml = f.Xml();
  EXPECT_EQ(Count(xml, "<Inline DEF='MSH_Pkg_Rock'"), 1);
  EXPECT_EQ(Count(xml, "<Inline USE='MSH_Pkg_Rock'/>"), 1);
  // The second placement that defines a mesh is a copy of the first's shape, with its own values.
  EXPECT_EQ(Count(xml, "<Inline DEF='MSH_Pkg_Stone' url='\"Pkg/Stone.wrl\"'/>"), 1) << xml;
  // Only the Inline is shared. Every placement keeps a Transform of its own for its position and
  // scale.
  EXPECT_EQ(Count(xml, "<Transform "), 3);
  f.ExpectScenesLoad();
}

TEST(PassStaticMeshes, MirroredPlacementUsesTheDashFile) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckMeshAppendCCW = 1;
  // SM0 has a negative Z scale and asks for Pkg.Rock-, while SM1 uses the same mesh unmirrored.
  // Both files exist, so each placement can be checked to get its own.
  MeshFixture f(MeshActor("SM0", "Pkg.Rock", "    DrawScale3D=(Z=-1.000000)\r\n") + MeshActor("SM1", "Pkg.Rock"), o);
  WriteFile(f.dir / "out/Pkg.Rock-.wrl", kMeshScene);  // listed as Pkg/Rock-.wrl
  WriteFile(f.dir / "lib/Pkg/Rock-.wrl", kMeshScene);
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  f.Pass();
  const std::string s = f.Scene();
  EXPECT_NE(s.find("  DEF MSH_Pkg_Rock- Inline {\r\n   url [\"Pkg/Rock-.wrl\"]\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  DEF MSH_Pkg_Rock Inline {\r\n   url [\"Pkg/Rock.wrl\"]\r\n"), std::string::npos) << s;
  EXPECT_TRUE(testing::Exists(f.dir / "out/Pkg/Rock-.wrl"));
  // The dash belongs to the mesh name, so the mirrored file is an entry of its own in the table.
  EXPECT_EQ(FindAvailableMesh(f.meshes, "Pkg.Rock-"), 0);
  f.ExpectScenesLoad();
}

TEST(PassStaticMeshes, MissingMeshesAreReportedOnceAndGetNoNode) {
  // SM0 and SM2 want the same absent mesh in different spellings and give one report. SM3 names no
  // mesh at all; it gets no node and is not reported either.
  MeshFixture f(MeshActor("SM0", "Pkg.Gone") + MeshActor("SM1", "Pkg.Rock") + MeshActor("SM2", "pkg.gone") +
                Actor("StaticMeshActor", "SM3", "    Tag=\"NoMesh\"\r\n"));
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  WriteFile(f.dir / "lib/Gone.wrl", kMeshScene);  // not in the package's folder
  f.Pass();
  EXPECT_EQ(Names(f.run->MissingMeshes), std::vector<std::string>{"Pkg.Gone"});
  EXPECT_EQ(Count(f.Scene(), "DEF MSHT_"), 1);
  EXPECT_NE(f.Scene().find("DEF MSHT_SM1 "), std::string::npos);
}

TEST(PassStaticMeshes, MeshInBothFormsLinksItsWrlOnly) {
  // Rock is there in both forms, Cube only as .x3d. Since WriteMeshInline would link both forms
  // when told of both, the choice of the .wrl is made in the pass.
  MeshFixture f(MeshActor("SM0", "Pkg.Rock") + MeshActor("SM1", "Pkg.Cube"));
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  WriteFile(f.dir / "lib/Pkg/Rock.x3d", "<X3D><Scene><Shape><Box/></Shape></Scene></X3D>");
  WriteFile(f.dir / "lib/Pkg/Cube.x3d",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D version='3.0' profile='Immersive'><Scene>"
            "<Shape><Box/></Shape></Scene></X3D>\n");
  f.Pass();
  const std::string s = f.Scene();
  EXPECT_NE(s.find("   url [\"Pkg/Rock.wrl\"]\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("   url [\"Pkg/Cube.x3d\"]\r\n"), std::string::npos) << s;
  // The form that is not linked is not copied either.
  EXPECT_FALSE(testing::Exists(f.dir / "out/Pkg/Rock.x3d"));
  EXPECT_TRUE(testing::Exists(f.dir / "out/Pkg/Cube.x3d"));
  f.ExpectScenesLoad();
}

TEST(PassStaticMeshes, AListedMeshThatPlacementCannotFindIsStillLinked) {
  // Listed from the output folder as Pkg/Rock.wrl; placement looks for lib/Pkg/Rock.wrl.
  MeshFixture f(MeshActor("SM0", "Pkg.Rock"));
  WriteFile(f.dir / "out/Pkg.Rock.wrl", kMeshScene);
  f.Pass();
  EXPECT_NE(f.Scene().find("   url [\"Pkg/Rock.wrl\"]\r\n"), std::string::npos);
  // Being listed is enough to count as available, so a failed placement alone does not make a mesh
  // missing.
  EXPECT_TRUE(f.run->MissingMeshes.IsEmpty());
  // The file lies at out/Pkg.Rock.wrl while the link says Pkg/Rock.wrl, so the missing inline has
  // to be allowed for here.
  f.ExpectScenesLoad(true);
}

TEST(PassStaticMeshes, NoneRuleLinksAndFindsThePackageNameAsIs) {
  AssetOptionsSet assets;
  // 3 searches the library for the unsplit name, and destination 1 keeps that name in the output
  // folder. Both lib/Pkg.Rock.wrl and lib/Pkg/Rock.wrl exist, so the link tells which one was
  // taken.
  assets.Mesh.UEd3Behavior = 3;
  assets.Mesh.DestPathBehavior = 1;
  MeshFixture f(MeshActor("SM0", "Pkg.Rock"), CommandLineDefaults(), assets);
  WriteFile(f.dir / "lib/Pkg.Rock.wrl", kMeshScene);
  WriteFile(f.dir / "lib/Pkg/Rock.wrl", kMeshScene);
  f.Pass();
  // The rule changes the link but not the node name, in which the dot is an underscore as before.
  EXPECT_NE(f.Scene().find("  DEF MSH_Pkg_Rock Inline {\r\n   url [\"Pkg.Rock.wrl\"]\r\n"), std::string::npos)
      << f.Scene();
  EXPECT_TRUE(testing::Exists(f.dir / "out/Pkg.Rock.wrl"));
  f.ExpectScenesLoad();
}

TEST(ListMeshFiles, OutputFolderThenLibraryWithItsImmediateSubfolders) {
  // The order is part of the result: first the files of out/, then those directly in lib/, then
  // those one folder down, sorted within each group. Rule 1 lists out/Pkg.Rock.wrl as
  // Pkg/Rock.wrl, rule 3 leaves the name whole; the .x3d name stays whole under both.
  struct Case {
    int uEd3Behavior;
    std::vector<std::string> wrl, x3d;
  } cases[] = {
      {1,
       {"Pkg/Rock.wrl", "Tree.wrl", "a.wrl", "Pkg/Extra.wrl", "Pkg/Stone.wrl"},
       {"Pkg.Rock.x3d", "Pkg/Rock.x3d"}},
      {3,
       {"Pkg.Rock.wrl", "Tree.wrl", "a.wrl", "Pkg/Extra.wrl", "Pkg/Stone.wrl"},
       {"Pkg.Rock.x3d", "Pkg/Rock.x3d"}},
  };
  for (const Case& c : cases) {
    AssetOptionsSet assets;
    assets.Mesh.UEd3Behavior = c.uEd3Behavior;
    MeshFixture f("", CommandLineDefaults(), assets);
    WriteFile(f.dir / "out/Pkg.Rock.wrl", kMeshScene);
    WriteFile(f.dir / "out/Pkg.Rock.x3d", "");
    WriteFile(f.dir / "out/Tree.wrl", kMeshScene);
    WriteFile(f.dir / "out/sub/Deep.wrl", kMeshScene);  // the output folder is not searched below
    WriteFile(f.dir / "lib/TREE.WRL", kMeshScene);      // already listed, letter case ignored
    WriteFile(f.dir / "lib/Pkg/Stone.wrl", kMeshScene);
    WriteFile(f.dir / "lib/Pkg/Rock.x3d", "");
    WriteFile(f.dir / "lib/Pkg/Deeper/Gem.wrl", kMeshScene);  // two levels down
    WriteFile(f.dir / "lib/a.wrl", kMeshScene);
    WriteFile(f.dir / "lib/Pkg/Extra.wrl", kMeshScene);
    WriteFile(f.dir / "lib/readme.txt", "");
    const MeshFileLists files = ListMeshFiles(*f.run);
    EXPECT_EQ(Names(files.Wrl), c.wrl) << c.uEd3Behavior;
    EXPECT_EQ(Names(files.X3d), c.x3d) << c.uEd3Behavior;
  }
}

TEST(ListMeshFiles, AnEmptyLibraryFolderIsNoLibrary) {
  // Only the folder and the host of this fixture are used. Its constructor sets a library path in
  // every case, so the run with an empty one is made separately below.
  MeshFixture probe("");
  ConversionOptions o = CommandLineDefaults();
  TempDir other;
  // This file would appear in the list if the empty path were read as the current folder.
  WriteFile(other / "Stray.wrl", kMeshScene);
  o.TextSearchPathMesh = "";
  o.TextOutFileName = probe.dir / "out/level.wrl";
  WriteFile(probe.dir / "out/Tree.wrl", kMeshScene);
  T3DDocument doc;
  auto made = testing::MakeTestRun(probe.host, o, AssetOptionsSet{}, doc);
  ConversionRun& run = *made;
  // The current folder holds a mesh file: it must not be taken for the library.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(other.Path().c_str()), 0);
  const MeshFileLists files = ListMeshFiles(run);
  // The current folder is shared by the whole process, so it is restored before the results are
  // checked.
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(Names(files.Wrl), std::vector<std::string>{"Tree.wrl"});
  EXPECT_TRUE(files.X3d.IsEmpty());
}

// UnrealEd 2 levels: no package names; a Class is a mesh when a file bears its name.
std::string Ued2Level() {
  // The Tree actors stand on both sides of Lamp0, so the scene shows whether placements are
  // grouped by mesh or follow the level. No test gives Brush a file.
  return Actor("Brush", "Brush0", "    Location=(X=1.000000)\r\n") +
         Actor("Tree", "Tree0", "    Location=(X=10.000000)\r\n") +
         Actor("Tree", "Tree1", "    Location=(X=20.000000)\r\n    DrawScale=2.000000\r\n") +
         Actor("Lamp", "Lamp0", "") + Actor("Tree", "Tree2", "    Location=(X=30.000000)\r\n") +
         Actor("Bush", "Bush0", "");
}

TEST(PassStaticMeshes, ClassesWithAMeshFileBecomeInlinesOnUnrealEd2Levels) {
  MeshFixture f(Ued2Level());
  ASSERT_FALSE(f.run->PackageQualifiedNames);
  // The extension and the name differ in letter case from the Class Tree and from the usual .wrl,
  // and both still match.
  WriteFile(f.dir / "lib/tree.WRL", kMeshScene);
  WriteFile(f.dir / "lib/Lamp.x3d",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D version='3.0' profile='Immersive'><Scene>"
            "<Shape><Box/></Shape></Scene></X3D>\n");
  // The two forms of Lamp lie in different folders but end up in one table entry with both flags
  // set.
  WriteFile(f.dir / "out/Lamp.wrl", kMeshScene);
  WriteFile(f.dir / "lib/sub/Bush.wrl", kMeshScene);  // keeps its folder: no Class sub/Bush
  f.Pass();
  ASSERT_EQ(f.meshes.AvailableMeshes.size(), 2u);
  // The output folder is listed first; the table keeps the Class's spelling.
  EXPECT_EQ(f.meshes.AvailableMeshes[0].Name, "Lamp");
  EXPECT_TRUE(f.meshes.AvailableMeshes[0].HasWrl);
  EXPECT_TRUE(f.meshes.AvailableMeshes[0].HasX3d);
  EXPECT_EQ(f.meshes.AvailableMeshes[1].Name, "Tree");
  EXPECT_FALSE(f.meshes.AvailableMeshes[1].HasX3d);

  const std::string s = f.Scene();
  // Three Tree actors and one Lamp. Brush and Bush get nothing.
  EXPECT_EQ(Count(s, "DEF MSHT_"), 4);
  // Tree0 comes before Lamp0 in the level, but the nodes follow the order of the table.
  EXPECT_LT(s.find("DEF MSHT_Lamp0 "), s.find("DEF MSHT_Tree0 "));
  EXPECT_EQ(Count(s, "  DEF MSH_Tree Inline {\r\n   url [\"Tree.wrl\"]\r\n"), 1);
  // Three placements of Tree make one DEF and two USE.
  EXPECT_EQ(Count(s, "  USE MSH_Tree\r\n"), 2);
  EXPECT_NE(s.find("  DEF MSH_Lamp Inline {\r\n   url [\"Lamp.wrl\",\"Lamp.x3d\"]\r\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("Bush"), std::string::npos);
  EXPECT_NE(s.find("DEF MSHT_Tree1 Transform {\r\n translation 20 0 0\r\n rotation 0 1 0 0\r\n"
                   " scale 2 2 2\r\n"),
            std::string::npos)
      << s;
  EXPECT_TRUE(f.run->MissingMeshes.IsEmpty());
  // The copy is named after the Class, so it fits the link Tree.wrl although the library file is
  // tree.WRL.
  EXPECT_TRUE(testing::Exists(f.dir / "out/Tree.wrl"));
  EXPECT_TRUE(testing::Exists(f.dir / "out/Lamp.x3d"));
  f.ExpectScenesLoad();
}

TEST(PassStaticMeshes, NoMeshFilesMeansNoNodesOnUnrealEd2Levels) {
  MeshFixture f(Ued2Level());
  f.Pass();
  EXPECT_EQ(f.Scene(), "");
  EXPECT_EQ(f.Xml(), "");
  EXPECT_TRUE(f.meshes.AvailableMeshes.IsEmpty());
  // On these levels any Class may have no mesh, so a Class without a file is passed over and not
  // reported.
  EXPECT_TRUE(f.run->MissingMeshes.IsEmpty());
}

// The corpus level with a library of one small scene per static mesh it names.
TEST(PassStaticMeshes, EveryStaticMeshOfTheDeckLevelIsInlinedAndTheSceneLoads) {
  std::string bytes = ReadFile(testing::CorpusDir() + "/DM-Deck17.t3d");
  ASSERT_FALSE(bytes.empty());
  const std::string text = DecodeLevelText(bytes);
  // The names and the number of actors are gathered by a plain text scan, so the expected counts
  // do not come from the reader under test.
  std::set<std::string> names;
  int actors = 0;
  for (size_t at = text.find("Class=StaticMeshActor "); at != std::string::npos;
       at = text.find("Class=StaticMeshActor ", at + 1)) {
    ++actors;
    const std::string key = "StaticMesh=StaticMesh'";
    const size_t k = text.find(key, at);
    // The key ends with the opening quote, so the next quote found after it closes the name.
    const size_t q = text.find('\'', k + key.size());
    names.insert(text.substr(k + key.size(), q - k - key.size()));
  }
  // The count of this corpus file is fixed, so a changed or wrongly decoded level fails here and
  // not in the comparisons below.
  ASSERT_EQ(actors, 799);

  MeshFixture f(text);
  ASSERT_TRUE(f.run->PackageQualifiedNames);
  f.run->Settings.MapScale = 0.019;
  for (const std::string& n : names) {
    // Pkg.Grp.Rock is Grp.Rock.wrl in the library's Pkg folder.
    const size_t dot = n.find('.');
    WriteFile(f.dir / ("lib/" + n.substr(0, dot) + "/" + n.substr(dot + 1) + ".wrl"), kMeshScene);
  }
  f.Pass();
  // The message is evaluated only when the check fails, so the index is used only on a list that
  // has an entry.
  EXPECT_TRUE(f.run->MissingMeshes.IsEmpty()) << f.run->MissingMeshes[0];
  const std::string s = f.Scene();
  EXPECT_EQ(Count(s, "DEF MSHT_StaticMeshActor"), actors);
  // Each distinct name is defined once, and the remaining actors of the 799 refer back to those
  // nodes, so both counts together account for every actor.
  EXPECT_EQ(Count(s, " Inline {\r\n"), static_cast<int>(names.size()));
  EXPECT_EQ(Count(s, "  USE MSH_"), actors - static_cast<int>(names.size()));
  EXPECT_EQ(Count(f.Xml(), "<Inline "), actors);
  f.ExpectScenesLoad();
}

}  // namespace
}  // namespace marovin
