/*
 * Runs the conversion from T3D level text to scene files and checks the files, messages, counts
 * and progress it leaves behind. Most tests build a Fixture, write a level into its temporary
 * folder, call Convert and read the text scene and its .x3d companion back from disk. Others go
 * below the command: ConvertMap for one file, MakeTestRun or MakeRun for a single pass over a
 * document in memory, DecodeDocument for the input check. Options, history and the cached document
 * live in the fixture's app, so a second Convert in the same test sees what the first one left.
 * Options have to be set before Convert, which fills in just the two file names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/RunFixture.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "environment/Sounds.h"
#include "geometry/Movers.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// The PlayerStart is what keeps this level from counting as empty, in contrast to kBareLevel. Its
// CR LF line ends matter as well: one test strips them and expects the same scene.
const char* kSmallLevel =
    "Begin Map\r\n"
    "Begin Actor Class=LevelInfo Name=LevelInfo0\r\n"
    "    Title=\"Tiny\"\r\n"
    "End Actor\r\n"
    "Begin Actor Class=PlayerStart Name=PlayerStart0\r\n"
    "    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n"
    "End Actor\r\n"
    "End Map\r\n";

// Nothing in it converts: the scene holds only the header and the navigation node.
const char* kBareLevel =
    "Begin Map\r\nBegin Actor Class=PathNode Name=PathNode0\r\n    Location=(X=1)\r\nEnd Actor\r\nEnd Map\r\n";

// One isolated conversion setup. The folder is declared first and so is destroyed last, after the
// app and the host. Options begin as the command-line defaults, which the expected texts below
// depend on.
struct Fixture {
  TempDir dir;
  testing::TestApp app;
  RecordingProgress host;
  Fixture() { app.Options = CommandLineDefaults(); }
  // The command takes its file names from the options, so they are stored there first. Nothing is
  // reset between calls: options, cache, history and the host's recordings carry over to the next
  // Convert.
  ConvertCommandResult Convert(const std::string& in, const std::string& out) {
    app.Options.ComboInFileName = in;
    app.Options.TextOutFileName = out;
    return RunConvertCommand(app, host);
  }
};

// Searched for as one piece, so the spacing, the bare ".5" and the CR LF line ends are all part of
// the expectation.
const std::string kNavVrml =
    "NavigationInfo {\r\n avatarSize [.5, 1.6, 0.75]\r\nheadlight FALSE\r\n type \"WALK\"\r\n speed 1.5\r\n}\r\n";

// The bare level adds nothing of its own, which lets the X3D be compared whole. The VRML is
// checked in pieces because the text after the third "# " of its header is left open.
TEST(ConvertMap, WritesHeaderNavigationAndXmlSkeleton) {
  Fixture f;
  WriteFile(f.dir / "tiny.t3d", kBareLevel);
  auto r = f.Convert(f.dir / "tiny.t3d", f.dir / "tiny.wrl");
  ASSERT_TRUE(r.AllOk()) << r.Conversions[0].Message;
  std::string wrl = ReadFile(f.dir / "tiny.wrl");
  EXPECT_EQ(wrl.substr(0, std::string("#VRML V2.0 utf8\r\n").size()), "#VRML V2.0 utf8\r\n");
  EXPECT_NE(wrl.find("# Converted by Marovin VRML converter\r\n# Marovin v1.0\r\n# "), std::string::npos);
  EXPECT_NE(wrl.find("\r\n\r\n" + kNavVrml), std::string::npos) << wrl;
  std::string x3d = ReadFile(f.dir / "tiny.x3d");
  EXPECT_EQ(x3d,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!--#comment Converted with Marovin/VRML -->\r\n"
            "<X3D profile='Immersive'>\r\n <Scene>\r\n"
            "  <NavigationInfo type='WALK' headlight='false' avatarSize='.5 1.6 0.75' speed='5.3'/>\r\n"
            " </Scene>\r\n</X3D>\r\n");
  // The .xml copy is written on request through CheckXMLtoo, which the next test sets; the
  // defaults leave it out.
  EXPECT_FALSE(testing::Exists(f.dir / "tiny.xml"));
  EXPECT_EQ(f.host.Pos.back(), "Done");
  // With no geometry the reported box stays inverted: on the first axis it runs from 19000000 down
  // to -19000000.
  EXPECT_EQ(f.host.Progress.back(), "Box: 19000000 19000000.0 -19000000.0 to -19000000 -19000000.0 19000000.0");
  EXPECT_EQ(f.app.Cache.Path, f.dir / "tiny.t3d");
  for (const char* ext : {".wrl", ".x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(f.dir / (std::string("tiny") + ext));
    EXPECT_TRUE(w.empty()) << testing::JoinLines(w);
  }
}

// Every case asks for level.wrl, yet the encoding option decides both the first lines and the
// extension: OptionFlux turns the name into level.x3dv, while the other two keep .wrl.
TEST(ConvertMap, EncodingsNamesAndXmlCopy) {
  struct Case {
    const char* set;
    const char* textName;
    const char* firstLines;
  } cases[] = {
      {"OptionFlux", "level.x3dv", "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n# Converted"},
      {"OptionContact", "level.wrl", "#VRML V2.0 utf8\r\n# Converted"},
      {"OptionVRML97", "level.wrl", "#VRML V2.0 utf8\r\n# Converted"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps one case's encoding option from leaking into the next.
    Fixture f;
    WriteFile(f.dir / "level.t3d", kSmallLevel);
    SetOptionValue(f.app.Options, *FindOption(c.set), "-1");
    f.app.Options.CheckXMLtoo = 1;
    auto r = f.Convert(f.dir / "level.t3d", f.dir / "level.wrl");
    ASSERT_TRUE(r.AllOk());
    std::string text = ReadFile(f.dir / c.textName);
    // With a start position of 0, rfind can match at the very beginning alone, so this is a
    // "starts with" check.
    EXPECT_EQ(text.rfind(c.firstLines, 0), 0u) << c.set;
    EXPECT_EQ(ReadFile(f.dir / "level.xml"), ReadFile(f.dir / "level.x3d"));
    auto w = testing::UnexpectedSceneWarnings(f.dir / c.textName);
    EXPECT_TRUE(w.empty()) << testing::JoinLines(w);
  }
}

// The dash goes in front of the text scene's extension, giving level-.wrl, while the XML scene
// keeps the plain name level.x3d.
TEST(ConvertMap, AppendDashNamesOnlyTheTextScene) {
  Fixture f;
  WriteFile(f.dir / "level.t3d", kSmallLevel);
  f.app.Options.CheckCCW = 0;
  f.app.Options.CheckAppendDash = 1;
  ASSERT_TRUE(f.Convert(f.dir / "level.t3d", f.dir / "level.wrl").AllOk());
  EXPECT_TRUE(testing::Exists(f.dir / "level-.wrl"));
  EXPECT_TRUE(testing::Exists(f.dir / "level.x3d"));
  EXPECT_FALSE(testing::Exists(f.dir / "level.wrl"));
}

// The DEF name comes from the input, not the output: "My Level.t3d" gives My_Level although the
// scene is out.wrl. The two encodings also nest differently: NavigationInfo stands before the
// Transform in VRML but inside it in X3D.
TEST(ConvertMap, EncloseWrapsTheSceneAndClosesBeforeTheRoutes) {
  Fixture f;
  WriteFile(f.dir / "My Level.t3d", kSmallLevel);
  f.app.Options.CheckEnclose = 1;
  f.app.Options.CheckDoGeometry = 0;
  ASSERT_TRUE(f.Convert(f.dir / "My Level.t3d", f.dir / "out.wrl").AllOk());
  std::string wrl = ReadFile(f.dir / "out.wrl");
  size_t nav = wrl.find("NavigationInfo {");
  // The file name's blank cannot stand in an identifier.
  size_t open = wrl.find("DEF My_Level Transform {\r\n children [\r\n\r\n");
  ASSERT_NE(open, std::string::npos) << wrl;
  EXPECT_LT(nav, open);
  // The Transform closes before the deferred routes (here the default view's binding route).
  size_t close = wrl.rfind("]\r\n}\r\n");
  ASSERT_NE(close, std::string::npos);
  // The closing text "]", CR LF, "}", CR LF is six characters long, so the first ROUTE of the file
  // must follow it directly, with nothing between.
  EXPECT_EQ(wrl.find("ROUTE"), close + 6) << wrl;
  std::string x3d = ReadFile(f.dir / "out.x3d");
  EXPECT_NE(x3d.find(" <Scene>\r\n  <Transform DEF='My_Level'>\r\n   <NavigationInfo "), std::string::npos) << x3d;
}

// Builds the end of a scene alone, without any opening Transform. The closing brackets therefore
// come from CheckEnclose, not from a record of what was opened.
TEST(ConvertMap, FinishSceneClosesTheTransformBeforeDeferredRoutes) {
  RecordingProgress host;
  T3DDocument doc;
  ConversionOptions o = CommandLineDefaults();
  o.CheckEnclose = 1;
  auto made = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
  ConversionRun& run = *made;
  ResetSceneWriter(run.Writer);
  // Added before the closing text is written, yet expected after it: the writer holds routes back
  // until FinishScene puts them out.
  AddRoute(run.Writer, "T", "isActive", "S", "set_x");
  FinishScene(run);
  EXPECT_EQ(run.Writer.TextScene, "]\r\n}\r\nROUTE T.isActive TO S.set_x\r\n\r\n");
}

TEST(ConvertMap, EditorGenerationDetection) {
  struct Case {
    const char* text;
    bool qualified;
  } cases[] = {
      {"Begin Actor Class=Brush Name=B\r\n PhysicsVolume=DefaultPhysicsVolume'x'\r\nEnd Actor\r\n", true},
      {"Begin Actor Class=Brush Name=B\r\n physicsvolume=x\r\nEnd Actor\r\n", true},
      {"Begin Polygon Texture=Texture'Pkg.Grp.Rock' Flags=0\r\n", true},
      {"Begin Polygon Texture=Rock Flags=0\r\nBegin Polygon Texture=Pkg.Rock\r\n", false},
      {"Begin Actor Class=Light Name=L\r\nEnd Actor\r\n", false},
      // Any letter case, found from the index's signs; the first "Texture=" in any case is the one read.
      {"Begin Actor Class=Brush Name=B\r\n PHYSICSVOLUME=x\r\nEnd Actor\r\n", true},
      {"Begin Actor Class=Brush Name=B\r\n PhysicsVolumE=x\r\nEnd Actor\r\n", true},
      {"Begin Actor Class=Brush Name=B\r\n PhysicsVolume x\r\n Physics=Volume=\r\nEnd Actor\r\n", false},
      {"Begin Polygon TEXTURE=Pkg.Rock\r\nBegin Polygon Texture=Rock\r\n", true},
      {"Begin Polygon TexturE=Rock\r\nBegin Polygon Texture=Pkg.Rock\r\n", false},
  };
  for (const auto& c : cases) {
    RecordingProgress host;
    TempDir dir;
    WriteFile(dir / "a.t3d", c.text);
    testing::TestApp app;
    app.Options = CommandLineDefaults();
    ConversionResult r = ConvertMap(app, host, dir / "a.t3d", dir / "a.wrl");
    ASSERT_TRUE(r.Ok) << r.Message;
    // The detection is asked about the document that the conversion above left in the cache, so
    // ConvertMap has to succeed first.
    EXPECT_EQ(DetectPackageQualifiedNames(*app.Cache.Document), c.qualified) << c.text;
  }
}

TEST(ConvertMap, PreScanIndexesEveryActorInOrder) {
  RecordingProgress host;
  T3DDocument doc;
  doc.Text = kSmallLevel;
  ConversionOptions o = CommandLineDefaults();
  auto made = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
  ConversionRun& run = *made;
  PassPreScan(run);
  ASSERT_EQ(run.ActorIndex.size(), 2u);
  EXPECT_EQ(run.ActorIndex[0].Header.Class, "LevelInfo");
  EXPECT_EQ(run.ActorIndex[1].Header.Name, "PlayerStart0");
  // Start counts from 1 and points at "Class=", not at "Begin Actor". Here the text has
  // "Class=PlayerStart" at offset 97, so Start is 98.
  EXPECT_EQ(run.ActorIndex[1].Start, static_cast<Pos>(doc.Text.find("Class=PlayerStart")) + 1);
  EXPECT_TRUE(host.SawProgress("PlayerStart0"));
}

// Along the document's index the pre-scan finds the blocks the search finds: a "Class=" inside a
// block is no block of its own, and the last block may run to the text's end.
TEST(ConvertMap, PreScanAlongTheIndexFindsWhatTheSearchFinds) {
  // The Light block holds a second "Class=" in a property and is followed by a stray End Actor.
  // The Trigger block has a quoted name with a blank in it and no End Actor.
  const std::string text =
      "Begin Map\r\nBegin Actor Class=Engine.Light Name=L0\r\n Tag=Lamp\r\n Skin=Class=Odd\r\nEnd Actor\r\n"
      "End Actor\r\nBegin Actor Class=Brush Name=B0\r\nEnd Actor\r\nBegin Actor Class=Trigger Name=\"T 0\"\r\n";
  std::vector<std::vector<std::string>> found[2];
  for (int indexed = 0; indexed < 2; ++indexed) {
    RecordingProgress host;
    auto doc = std::make_shared<T3DDocument>();
    doc->Text = text;
    // Indexing comes after the text is set because the index points into the text's own buffer;
    // assigning the text again could move that buffer.
    if (indexed) IndexDocument(*doc);
    const ConversionOptions o = CommandLineDefaults();
    auto made = MakeRun(host, o, AssetOptionsSet{}, doc, "", o.TextOutFileName);
    // Proves that each round takes the intended way: the index belongs to the document only when
    // its Data is the text's own buffer, which must hold in the second round and not in the first.
    ASSERT_EQ(made->Document.Index.Data == made->Document.Text.data(), indexed == 1);
    PassPreScan(*made);
    for (const ActorIndexEntry& a : made->ActorIndex)
      found[indexed].push_back({a.Header.Class, a.Header.Name, a.Header.Tag, std::to_string(a.Start)});
  }
  // The plain search is checked against fixed values first; otherwise two equally wrong results
  // would pass the comparison at the end. "Engine.Light" is expected as "Light", without its
  // package.
  ASSERT_EQ(found[0].size(), 3u);
  EXPECT_EQ(found[0][0][0], "Light");
  EXPECT_EQ(found[0][2][1], "T 0");
  EXPECT_EQ(found[1], found[0]);
}

// The driver keeps the actor index for the movers pass only when it has a block to convert.
TEST(HasMoverBlocks, EveryMoverClassTheMoversPassConverts) {
  // The class name must match as a whole once a package prefix is set aside: Engine.Mover counts,
  // MoverX does not.
  const struct {
    const char* cls;
    bool mover;
  } cases[] = {{"Mover", true},       {"LoopMover", true}, {"RotatingMover", true}, {"AttachMover", true},
               {"Engine.Mover", true}, {"MoverX", false},  {"ElevatorTrigger", false}, {"Brush", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    T3DDocument doc;
    doc.Text = std::string("Begin Map\r\nBegin Actor Class=") + c.cls + " Name=A0\r\nEnd Actor\r\nEnd Map\r\n";
    // The document is built by hand instead of being decoded, so the test sets this flag itself;
    // the polygon list further down leaves it at its default.
    doc.HasActors = true;
    IndexDocument(doc);
    EXPECT_EQ(HasMoverBlocks(doc), c.mover);
  }
  T3DDocument polygons;  // a brush's polygon list alone holds no actor
  polygons.Text = "Begin PolyList\r\nClass=Mover \r\nEnd PolyList\r\n";
  IndexDocument(polygons);
  EXPECT_FALSE(HasMoverBlocks(polygons));
}

// Pins the order of the passes, their numbers, which run from 1 without gaps, and the captions.
// Passes 3 and 14 to 17 have no caption. A new pass needs both the count and the caption list
// changed: the count check stops the test before the loop could read past the list.
TEST(ConvertMap, PassTableOrderAndCaptions) {
  auto passes = PassTable();
  ASSERT_EQ(passes.size(), 17u);
  const char* captions[] = {"Pre-scan", "Scanning ambience", nullptr, "getting triggers", "Processing meshes",
                            "Processing Brushes", "Processing Movers", "Processing terrain", "Processing non-geo",
                            "Getting Interpolation Points", "Writing Starts", "Writing Ambient Sounds",
                            "Writing SkyZone", nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].Number, static_cast<int>(i) + 1);
    if (captions[i])
      EXPECT_STREQ(passes[i].Caption, captions[i]);
    else
      EXPECT_EQ(passes[i].Caption, nullptr);
  }
}

// The pattern matches A.T3D in spite of its letter case and skips notes.txt. It goes one folder
// down, to old, but not on to old/deeper. Of the output web/x.wrl just the folder is used: each
// scene takes its level's name and keeps its subfolder.
TEST(ConvertCommand, WildcardBatchCoversTheFolderAndItsImmediateSubfolders) {
  Fixture f;
  WriteFile(f.dir / "maps/b.t3d", kSmallLevel);
  WriteFile(f.dir / "maps/A.T3D", kSmallLevel);
  WriteFile(f.dir / "maps/old/c.t3d", kSmallLevel);
  WriteFile(f.dir / "maps/old/deeper/d.t3d", kSmallLevel);
  WriteFile(f.dir / "maps/notes.txt", "x");
  // The target subfolder has to exist beforehand, because a batch does not create it; the next
  // test shows the failure.
  std::filesystem::create_directories(f.dir / "web/old");
  auto r = f.Convert(f.dir / "maps/*.t3d", f.dir / "web/x.wrl");
  ASSERT_EQ(r.Conversions.size(), 3u);
  EXPECT_TRUE(r.AllOk());
  // The order is part of the result: names sorted without regard to case, A before b, and the
  // folder's own files before those of its subfolder.
  EXPECT_EQ(f.host.OutputNames,
            (std::vector<std::string>{f.dir / "web/A.wrl", f.dir / "web/b.wrl", f.dir / "web/old/c.wrl"}));
  EXPECT_TRUE(testing::Exists(f.dir / "web/old/c.x3d"));
  EXPECT_FALSE(testing::Exists(f.dir / "web/old/deeper"));
}

// A level whose target folder is missing still gets its entry in the result, with the reason in
// its message, and the folder is not created on its behalf.
TEST(ConvertCommand, WildcardTargetInAMissingSubfolderFails) {
  Fixture f;
  WriteFile(f.dir / "maps/old/c.t3d", kSmallLevel);
  std::filesystem::create_directories(f.dir / "web");
  auto r = f.Convert(f.dir / "maps/*.t3d", f.dir / "web/x.wrl");
  ASSERT_EQ(r.Conversions.size(), 1u);
  EXPECT_FALSE(r.AllOk());
  EXPECT_NE(r.Conversions[0].Message.find("does not exist"), std::string::npos);
  EXPECT_FALSE(testing::Exists(f.dir / "web/old"));
}

// The first piece of the list is the folder and the later ones are file names in it. The blank
// piece between the two commas yields no conversion, and the scenes land beside their levels,
// whatever output name is given.
TEST(ConvertCommand, CommaListSkipsEmptyPiecesAndHistoryGrowsOnce) {
  Fixture f;
  WriteFile(f.dir / "a.t3d", kSmallLevel);
  WriteFile(f.dir / "b.t3d", kSmallLevel);
  const std::string list = f.dir.Path() + ",a.t3d,,b.t3d";
  auto r = f.Convert(list, "ignored.wrl");
  ASSERT_EQ(r.Conversions.size(), 2u);
  EXPECT_TRUE(r.AllOk());
  EXPECT_TRUE(testing::Exists(f.dir / "a.wrl"));
  EXPECT_TRUE(testing::Exists(f.dir / "b.x3d"));
  f.Convert(list, "ignored.wrl");
  // The same list was converted twice, so a single entry shows that a repeated input is not added
  // again.
  ASSERT_EQ(f.app.History.size(), 1u);
  EXPECT_EQ(f.app.History[0], list);
}

// Empty input counts as success, not as an error, and not one pass is started.
TEST(ConvertCommand, EmptyInputConvertsNothing) {
  Fixture f;
  auto r = f.Convert("", "");
  EXPECT_TRUE(r.AllOk());
  EXPECT_TRUE(f.host.Passes.empty());
}

TEST(ConvertMap, ReusesTheLoadedTextWhenReloadIsUnchecked) {
  Fixture f;
  WriteFile(f.dir / "a.t3d", kSmallLevel);
  ASSERT_TRUE(f.Convert(f.dir / "a.t3d", f.dir / "a.wrl").AllOk());
  // With the file gone, the second conversion can succeed only from the text kept by the first.
  std::filesystem::remove(f.dir / "a.t3d");
  f.app.Options.CheckRescanFile = 0;
  // Changing an option shows that only the text is reused: the scene itself is written anew with
  // the current options.
  f.app.Options.CheckHeadlight = 1;
  // The first conversion's progress must go, or its "Reading file" would still be found below.
  f.host.Progress.clear();
  ASSERT_TRUE(f.Convert(f.dir / "a.t3d", f.dir / "a.wrl").AllOk());
  EXPECT_FALSE(f.host.SawProgress("Reading file"));
  EXPECT_NE(ReadFile(f.dir / "a.wrl").find("headlight TRUE"), std::string::npos);
}

TEST(ConvertMap, LineEndsOfTheInputDoNotChangeTheScene) {
  Fixture f;
  std::string lf;
  // Copies the level without each CR that stands before an LF. Looking one character ahead stays
  // within the literal, since the last step sees its terminating zero.
  for (const char* c = kSmallLevel; *c; ++c)
    if (!(c[0] == '\r' && c[1] == '\n')) lf.push_back(*c);
  WriteFile(f.dir / "crlf.t3d", kSmallLevel);
  WriteFile(f.dir / "lf.t3d", lf);
  ASSERT_TRUE(f.Convert(f.dir / "crlf.t3d", f.dir / "crlf.wrl").AllOk());
  // Taken as a copy, because the next conversion puts another document into the cache.
  std::string a = f.app.Cache.Document->Text;
  ASSERT_TRUE(f.Convert(f.dir / "lf.t3d", f.dir / "lf.wrl").AllOk());
  EXPECT_EQ(f.app.Cache.Document->Text, a);
  EXPECT_EQ(ReadFile(f.dir / "lf.wrl"), ReadFile(f.dir / "crlf.wrl"));
}

// A rejected input must name the full path and the reason, create no text scene and leave an X3D
// from an earlier run as it was.
TEST(ConvertMap, BadInputsFailWithTheFileAndReasonAndLeaveNoScene) {
  struct Case {
    const char* name;
    // A std::string with an explicit length of 10, because the bytes of binary.t3d include zeros,
    // at which a string made from the bare literal would end.
    std::string bytes;
    // Tells whether the input is put on disk at all. It is false just for missing.t3d; folder.t3d
    // is made as a directory without consulting it.
    bool makeFolder;
    const char* reason;
  } cases[] = {
      {"missing.t3d", "", false, "does not exist"},
      {"empty.t3d", "", true, "is empty"},
      {"binary.t3d", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), true, "binary"},
      {"folder.t3d", "", true, "folder"},
      {"README.md", "# Marovin\r\nConverts levels.\r\n", true, "not a T3D level export"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const std::string in = f.dir / c.name;
    if (std::string(c.name) == "folder.t3d")
      std::filesystem::create_directories(in);
    else if (c.makeFolder)
      WriteFile(in, c.bytes);
    WriteFile(f.dir / "out.x3d", "earlier");
    auto r = f.Convert(in, f.dir / "out.wrl");
    ASSERT_EQ(r.Conversions.size(), 1u);
    EXPECT_FALSE(r.AllOk()) << c.name;
    const std::string& m = r.Conversions[0].Message;
    EXPECT_NE(m.find(in), std::string::npos) << m;
    EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    EXPECT_FALSE(testing::Exists(f.dir / "out.wrl")) << c.name;
    EXPECT_EQ(ReadFile(f.dir / "out.x3d"), "earlier");
  }
}

// A path that runs through a plain file is reported like a missing folder, and the converter does
// not create the folder in either case.
TEST(ConvertMap, OutputFolderThatDoesNotExistOrIsAFile) {
  for (const char* out : {"nowhere/out.wrl", "plain.txt/out.wrl"}) {
    Fixture f;
    WriteFile(f.dir / "a.t3d", kSmallLevel);
    WriteFile(f.dir / "plain.txt", "x");
    auto r = f.Convert(f.dir / "a.t3d", f.dir / out);
    EXPECT_FALSE(r.AllOk());
    EXPECT_NE(r.Conversions[0].Message.find("does not exist"), std::string::npos) << r.Conversions[0].Message;
    EXPECT_FALSE(testing::Exists(f.dir / "nowhere"));
  }
}

// An actor block that is cut off, with neither End Actor nor End Map, runs to the end of the text
// and is no reason to fail.
TEST(ConvertMap, MissingEndActorStillConverts) {
  Fixture f;
  WriteFile(f.dir / "cut.t3d", "Begin Map\r\nBegin Actor Class=PlayerStart Name=P0\r\n Location=(X=1)\r\n");
  auto r = f.Convert(f.dir / "cut.t3d", f.dir / "cut.wrl");
  EXPECT_TRUE(r.AllOk());
  EXPECT_TRUE(testing::Exists(f.dir / "cut.wrl"));
}

TEST(ConvertMap, OutputWithoutAFolderGoesToTheCurrentFolder) {
  Fixture f;
  WriteFile(f.dir / "a.t3d", kSmallLevel);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(f.dir.Path());
  auto r = f.Convert("a.t3d", "a.wrl");
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before the fixture's folder goes away.
  std::filesystem::current_path(old);
  EXPECT_TRUE(r.AllOk()) << r.Conversions[0].Message;
  EXPECT_TRUE(testing::Exists(f.dir / "a.wrl"));
  EXPECT_TRUE(testing::Exists(f.dir / "a.x3d"));
}

// Any of the three block starts makes a text a level export; a fragment of polygons is one too.
TEST(DecodeDocument, TellsALevelExportFromOtherText) {
  const struct {
    const char* text;
    bool level;
  } cases[] = {
      {"Begin Map\r\nEnd Map\r\n", true},
      {"begin actor Class=Light Name=L\r\nend actor\r\n", true},
      {"Begin PolyList\r\nEnd PolyList\r\n", true},
      {"Begin Polygon Texture=Rock\r\nEnd Polygon\r\n", true},
      {"# Marovin\r\nConverts levels.\r\n", false},
      {"Begin Mapping the world\r\n", true},  // read as a map: its actors decide
      {"BeginMap", false},
  };
  for (const auto& c : cases) {
    // Starts as true and is cleared only by the exception, so a normal return from DecodeDocument
    // counts as acceptance.
    bool level = true;
    try {
      DecodeDocument("x.t3d", c.text);
    } catch (const ConversionError& e) {
      level = false;
      // The name passed in leads the message, so the caller need not add it.
      EXPECT_EQ(e.Message(), "x.t3d: not a T3D level export (no Begin Map, Begin Actor or Begin PolyList)");
    }
    EXPECT_EQ(level, c.level) << c.text;
  }
}

// Success and emptiness are separate results: both levels convert and write their scene, but the
// bare one also sets NothingConverted and gives the host exactly one message. The other level must
// give none.
TEST(ConvertMap, AnEmptySceneIsWrittenWithAWarning) {
  for (const char* level : {kBareLevel, kSmallLevel}) {
    Fixture f;
    WriteFile(f.dir / "l.t3d", level);
    f.app.Options.CheckEnclose = level == kBareLevel ? 1 : 0;  // the enclosing Transform holds nothing either
    auto r = f.Convert(f.dir / "l.t3d", f.dir / "l.wrl");
    ASSERT_TRUE(r.AllOk()) << r.Conversions[0].Message;
    const bool empty = level == kBareLevel;
    EXPECT_EQ(r.Conversions[0].NothingConverted, empty);
    EXPECT_TRUE(testing::Exists(f.dir / "l.wrl"));
    const std::vector<std::string> warned = {"no actor of " + f.dir / "l.t3d" + " was converted"};
    EXPECT_EQ(f.host.Messages, empty ? warned : std::vector<std::string>{});
  }
}

// A pass's text past a few megabytes goes to its file between actors: the scene ends with the
// sounds pass's text exactly as the pass writes it when it keeps it all.
TEST(ConvertMap, ALongPassHandsItsTextOverWithoutLosingOrRepeatingAny) {
  Fixture f;
  // Enough sounds to pass the 4194304 bytes checked below, provided each one adds about 263 bytes
  // or more to the scene. If the text per sound shrinks, the size checks fail and this number has
  // to grow.
  constexpr int kSounds = 16000;
  std::string level = "Begin Map\r\nBegin Actor Class=LevelInfo Name=LevelInfo0\r\nEnd Actor\r\n";
  for (int i = 0; i < kSounds; ++i) {
    const std::string n = std::to_string(i);
    level += "Begin Actor Class=AmbientSound Name=AmbientSound" + n + "\r\n    Location=(X=" + n +
             ",Y=2,Z=3)\r\n    AmbientSound=Sound'Amb.Loop.s" + n + "'\r\nEnd Actor\r\n";
  }
  level += "End Map\r\n";
  WriteFile(f.dir / "many.t3d", level);
  auto r = f.Convert(f.dir / "many.t3d", f.dir / "many.wrl");
  ASSERT_TRUE(r.AllOk()) << r.Conversions[0].Message;
  const std::string wrl = ReadFile(f.dir / "many.wrl");
  ASSERT_GT(wrl.size(), size_t{4} << 20);
  EXPECT_EQ(wrl.rfind("#VRML V2.0 utf8\r\n", 0), 0u);

  // The same pass over the same text with no file to hand it to.
  RecordingProgress quiet;
  // Uses the same options, assets and cached document as the conversion above, so any difference
  // in the text comes from handing it over to the file.
  auto made = testing::MakeTestRun(quiet, f.app.Options, f.app.Assets, *f.app.Cache.Document);
  PassAmbientSounds(*made);
  const std::string& kept = made->Writer.TextScene;
  ASSERT_GT(kept.size(), size_t{4} << 20);
  // Keeps the subtraction in the next check from wrapping below zero, as both sizes are unsigned.
  ASSERT_GT(wrl.size(), kept.size());
  // Compares the tail of the file with the kept text. Checking a plain truth value keeps a failure
  // from printing megabytes of scene.
  EXPECT_TRUE(wrl.compare(wrl.size() - kept.size(), kept.size(), kept) == 0);
  // The scene loads without a warning (checked by hand: the reader takes half a minute on it).
}

TEST(ConvertMap, ResultCountsTheSceneAndNamesEveryMissingKindWithItsReport) {
  Fixture f;
  // The example is copied into the temporary folder, and the scene and its reports are written
  // beside that copy.
  WriteFile(f.dir / "two.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));
  f.app.Options.CheckBuildCSG = 0;  // the level is built of added brushes only: carved, solid space hides them
  auto r = f.Convert(f.dir / "two.t3d", f.dir / "two.wrl");
  ASSERT_TRUE(r.AllOk()) << r.Conversions[0].Message;
  const ConversionResult& c = r.Conversions[0];
  EXPECT_EQ(c.Counts.Brushes, 9);
  EXPECT_EQ(c.Counts.Polygons, 58);
  EXPECT_EQ(c.Counts.Lights, 5);
  EXPECT_EQ(c.Counts.Sounds, 2);
  EXPECT_EQ(c.Counts.Meshes, 0);
  // One entry for each kind that lacks files, textures before sounds. Meshes were counted as 0 and
  // have no entry. The report's name is the scene's base name with the kind appended, as in
  // twoMissingTextures.txt.
  ASSERT_EQ(c.Missing.size(), 2u);
  EXPECT_EQ(c.Missing[0].Kind, "textures");
  EXPECT_EQ(c.Missing[0].Names, (std::vector<std::string>{"Floor1.jpg", "Metal3.jpg", "Wall2.jpg"}));
  EXPECT_EQ(c.Missing[0].Report, f.dir / "twoMissingTextures.txt");
  EXPECT_EQ(c.Missing[1].Kind, "sounds");
  EXPECT_EQ(c.Missing[1].Names.size(), 2u);
  EXPECT_EQ(c.Missing[1].Report, f.dir / "twoMissingSounds.txt");
  EXPECT_TRUE(c.ConvertedTextures.empty());
}

TEST(ConvertMap, ConvertedTexturesAreReportedBesideTheScene) {
  Fixture f;
  WriteFile(f.dir / "two.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));
  WriteFile(f.dir / "lib/Floor1.bmp", testing::Picture("bmp", 8, 8));
  WriteFile(f.dir / "lib/Wall2.png", testing::Picture("png", 8, 4));
  // A stale report from the start, so the exact comparison below also proves that the file is
  // replaced and not appended to.
  WriteFile(f.dir / "twoConvertedTextures.txt", "left by an earlier run");
  f.app.Options.TextSearchPathTxt = f.dir / "lib";
  auto r = f.Convert(f.dir / "two.t3d", f.dir / "two.wrl");
  ASSERT_TRUE(r.AllOk()) << r.Conversions[0].Message;
  const ConversionResult& c = r.Conversions[0];
  const std::vector<std::string> converted = {f.dir / "lib/Floor1.bmp -> " + f.dir / "Floor1.jpg",
                                              f.dir / "lib/Wall2.png -> " + f.dir / "Wall2.jpg"};
  EXPECT_EQ(c.ConvertedTextures, converted);
  EXPECT_EQ(ReadFile(f.dir / "twoConvertedTextures.txt"), converted[0] + "\r\n" + converted[1] + "\r\n");
  ASSERT_FALSE(c.Missing.empty());
  EXPECT_EQ(c.Missing[0].Names, std::vector<std::string>{"Metal3.jpg"});
  EXPECT_TRUE(testing::Exists(f.dir / "Floor1.jpg"));
  // Nothing to convert: the old report goes.
  f.app.Options.CheckConvertTextures = 0;
  // The pictures made by the first conversion are removed so that they cannot stand in for missing
  // textures: all three must be reported this time.
  std::filesystem::remove(f.dir / "Floor1.jpg");
  std::filesystem::remove(f.dir / "Wall2.jpg");
  auto off = f.Convert(f.dir / "two.t3d", f.dir / "two.wrl");
  EXPECT_TRUE(off.Conversions[0].ConvertedTextures.empty());
  EXPECT_FALSE(testing::Exists(f.dir / "twoConvertedTextures.txt"));
  EXPECT_EQ(off.Conversions[0].Missing[0].Names.size(), 3u);
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

// The bundled carved example: one subtracted room with an added pillar, carved with the
// command-line defaults into closed walls around its player start.
TEST(ConvertMap, TheCarvedExampleGivesARoomAroundItsPlayerStart) {
  TempDir dir;
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  RecordingProgress host;
  const std::string in = testing::SourceDir() + "/examples/CarvedRoom.t3d";
  ConversionResult r = ConvertMap(app, host, in, dir / "CarvedRoom.wrl");
  ASSERT_TRUE(r.Ok) << r.Message;
  const std::string wrl = ReadFile(dir / "CarvedRoom.wrl");
  EXPECT_NE(wrl.find("DEF CSG-World Group {"), std::string::npos);
  EXPECT_NE(wrl.find("DEF V_PlayerStart0 Viewpoint"), std::string::npos);
  for (const char* ext : {".wrl", ".x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(dir / (std::string("CarvedRoom") + ext));
    EXPECT_TRUE(w.empty()) << testing::JoinLines(w);
  }
}

}  // namespace
}  // namespace marovin
