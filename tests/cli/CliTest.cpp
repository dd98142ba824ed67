/*
 * Runs the built marovin program as a child process in temporary folders and checks its exit
 * status, its two output streams and the files it leaves. A test fills a folder, calls Cli with an
 * argument string and compares the result; apart from that folder no state passes between runs.
 * The expected status is 0 for success, 1 when an input fails or yields nothing, and 2 for a usage
 * error, which must leave the folder untouched. Some tests also use the option table and defaults
 * linked into the test itself, so that help text and program cannot drift apart.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "core/ConversionOptions.h"
#include "support/SceneCheck.h"
#include "support/TestImages.h"

namespace marovin {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What one run leaves behind: the exit code already taken out of the wait status, and both streams
// in full.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the program in dir; stdinFile (in dir) becomes its standard input.
CliRun Cli(const std::string& args, const TempDir& dir, const std::string& stdinFile = "") {
  // popen gives a pipe for standard output only, so the error stream goes to a file in the same
  // folder. FileList skips that file by name.
  const std::string errFile = dir / "stderr.txt";
  std::string cmd = "cd '" + dir.Path() + "' && '" + MAROVIN_CLI_PATH + "' " + args + " 2>'" + errFile + "'" +
                    (stdinFile.empty() ? " </dev/null" : " <'" + stdinFile + "'");
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // The pipe is read to its end first, because a child writing into a full pipe would block.
  // pclose then waits for the child, and only after that is the error file complete enough to
  // read.
  int st = ::pclose(p);
  return CliRun{WEXITSTATUS(st), out, ReadFile(errFile)};
}

// A small valid level with one player start. Its name turns up in the scene, which tells a test
// which input a scene was made from.
std::string Level(const std::string& startName) {
  return "Begin Map\r\nBegin Actor Class=PlayerStart Name=" + startName +
         "\r\n Location=(X=1,Y=2,Z=3)\r\nEnd Actor\r\nEnd Map\r\n";
}

// A folder of levels and other files the cases convert.
void WriteWorkspace(const TempDir& dir) {
  WriteFile(dir / "a.t3d", Level("StartOfA"));
  WriteFile(dir / "b.t3d", Level("StartOfB"));
  WriteFile(dir / "maps/m1.t3d", Level("M1"));
  WriteFile(dir / "maps/m2.t3d", Level("M2"));
  WriteFile(dir / "maps/sub/m3.t3d", Level("M3"));
  // The next files fail in different ways: this one is no level at all, empty.t3d is a level
  // without actors, and unknown.t3d has an actor of a class that is not converted. The last two
  // still get their scenes written, but count as nothing converted.
  WriteFile(dir / "notes.txt", "# Notes\r\nThis is no level.\r\n");
  WriteFile(dir / "empty.t3d", "Begin Map\r\nEnd Map\r\n");
  WriteFile(dir / "unknown.t3d", "Begin Map\r\nBegin Actor Class=Nothing Name=N\r\nEnd Actor\r\nEnd Map\r\n");
  // The Origin, seventh line of this level, has seven digits before the point where the other
  // numbers have five. The case for this file expects a message naming bad.t3d:7 and still status
  // 0, so the rows above it must not be added to or removed.
  WriteFile(dir / "bad.t3d",
            "Begin Map\r\n"
            "Begin Actor Class=Brush Name=Brush1\r\n"
            "    CsgOper=CSG_Add\r\n"
            "    Begin Brush Name=Brush1\r\n"
            "       Begin PolyList\r\n"
            "          Begin Polygon Texture=Rock\r\n"
            "             Origin   +9999999.000000,+00000.000000,+00000.000000\r\n"
            "             Normal   +00000.000000,+00000.000000,+00001.000000\r\n"
            "             TextureU +00001.000000,+00000.000000,+00000.000000\r\n"
            "             TextureV +00000.000000,+00001.000000,+00000.000000\r\n"
            "             Vertex   +00000.000000,+00000.000000,+00000.000000\r\n"
            "             Vertex   +00064.000000,+00000.000000,+00000.000000\r\n"
            "             Vertex   +00064.000000,+00064.000000,+00000.000000\r\n"
            "          End Polygon\r\n"
            "       End PolyList\r\n"
            "    End Brush\r\n"
            "End Actor\r\n"
            "End Map\r\n");
  // An existing folder for the case that names it as the output file. FileList lists regular files
  // only, so it does not show up there.
  std::filesystem::create_directories(dir / "existing");
}

// One command line and what must come of it. out and err are searched for as parts of the streams,
// not compared whole; a null err is the stricter check, since it demands an empty error stream.
struct Case {
  const char* args;
  int status;
  std::vector<const char*> written;  // files that must exist afterwards
  std::vector<const char*> absent;   // files that must not
  const char* out;                   // stdout holds this ("" checks nothing)
  const char* err;                   // stderr holds this; nullptr: stderr is empty
  // A file name inside the workspace; rows that leave it out run with no input.
  const char* stdinFile = "";
};

// The files of the workspace before any case ran, so that "nothing written" can be checked.
std::vector<std::string> FileList(const TempDir& dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file() && e.path().filename() != "stderr.txt")
      files.push_back(std::filesystem::relative(e.path(), dir.Path()).string());
  // Directory iteration has no fixed order, and the lists from before and after a run are compared
  // element by element.
  std::sort(files.begin(), files.end());
  return files;
}

// Each case gets a fresh folder, so a scene left by one case cannot satisfy or spoil the next.
TEST(CommandLine, ArgumentListsGiveTheirFilesOutputAndExitStatus) {
  const Case cases[] = {
      // Inputs and outputs.
      {"a.t3d", 0, {"a.wrl", "a.x3d"}, {}, "a.wrl\na.x3d\n", nullptr},
      {"a.t3d b.t3d", 0, {"a.wrl", "a.x3d", "b.wrl", "b.x3d"}, {}, "b.wrl\nb.x3d\n", nullptr},
      {"a.t3d scene.wrl", 0, {"scene.wrl", "scene.x3d"}, {"a.wrl"}, "scene.wrl\n", nullptr},
      {"a.t3d scene.x3d", 0, {"scene.wrl", "scene.x3d"}, {"a.wrl"}, "scene.x3d\n", nullptr},
      {"-o scene.x3d a.t3d", 0, {"scene.wrl", "scene.x3d"}, {"a.wrl"}, "", nullptr},
      {"--set OptionFlux=-1 a.t3d -o s.x3dv", 0, {"s.x3dv", "s.x3d"}, {"s.wrl"}, "s.x3dv\ns.x3d\n", nullptr},
      {"-d out a.t3d b.t3d", 0, {"out/a.wrl", "out/a.x3d", "out/b.wrl"}, {"a.wrl"}, "out/a.wrl\n", nullptr},
      {"-d out 'maps/*.t3d'", 0, {"out/m1.wrl", "out/m2.wrl", "out/sub/m3.wrl"}, {"maps/m1.wrl"}, "", nullptr},
      {"'*.t3d' -d out", 1, {"out/a.wrl", "out/maps/m1.wrl", "out/empty.wrl"}, {"out/m1.wrl"}, "", "no actor of empty.t3d"},
      {"'maps/*.t3d'", 0, {"maps/m1.wrl", "maps/m2.wrl", "maps/sub/m3.wrl"}, {}, "", nullptr},
      {"maps,m1.t3d,m2.t3d -d out", 0, {"out/m1.wrl", "out/m2.wrl"}, {"maps/m1.wrl"}, "", nullptr},
      {"a.t3d -o out/", 0, {"out/a.wrl", "out/a.x3d"}, {"out/.wrl"}, "out/a.wrl\n", nullptr},
      {"a.t3d new/", 0, {"new/a.wrl"}, {"new/.wrl"}, "new/a.wrl\n", nullptr},
      {"- -o s.wrl", 0, {"s.wrl", "s.x3d"}, {}, "s.wrl\n", nullptr, "a.t3d"},
      {"-d out -", 0, {"out/stdin.wrl"}, {}, "", nullptr, "b.t3d"},
      // Nothing converted is not success.
      {"'nothing*.t3d'", 1, {}, {}, "", "marovin: nothing*.t3d: no file matches\n"},
      {"notes.txt", 1, {}, {"notes.wrl"}, "", "marovin: notes.txt: not a T3D level export"},
      {"- -o s.wrl", 1, {}, {"s.wrl"}, "", "marovin: stdin: not a T3D level export", "notes.txt"},
      {"missing.t3d", 1, {}, {"missing.wrl"}, "", "marovin: missing.t3d: the file does not exist\n"},
      {"empty.t3d", 1, {"empty.wrl", "empty.x3d"}, {}, "empty.wrl\n", "marovin: no actor of empty.t3d was converted\n"},
      {"unknown.t3d", 1, {"unknown.wrl"}, {}, "", "marovin: no actor of unknown.t3d was converted\n"},
      {"a.t3d 'nothing*.t3d'", 1, {"a.wrl"}, {}, "a.wrl\n", "marovin: nothing*.t3d: no file matches\n"},
      {"bad.t3d", 0, {"bad.wrl"}, {}, "", "marovin: bad.t3d:7: Input file contains badly formatted numbers\n"},
      // Usage errors: nothing is converted.
      {"", 2, {}, {}, "", "marovin: no INPUT given"},
      {"a.t3d b.t3d -o c.wrl", 2, {}, {"a.wrl", "c.wrl"}, "", "marovin: -o names the scene of a single input"},
      {"'maps/*.t3d' -o c.wrl", 2, {}, {"c.wrl", "maps/m1.wrl"}, "", "3 files are to be converted; use -d DIR"},
      {"a.t3d -o existing", 2, {}, {"existing.wrl", "a.wrl"}, "", "marovin: existing: is a folder"},
      {"a.t3d -o a.wrl -d out", 2, {}, {"a.wrl"}, "", "-o and -d exclude each other"},
      {"maps/ a.t3d", 2, {}, {"a.wrl", "maps/.wrl"}, "", "maps/: a folder is not an input"},
      {"a.t3d b.t3d c.wrl", 2, {}, {"a.wrl", "c.wrl"}, "", "c.wrl: a scene is not an input"},
      {"-", 2, {}, {}, "", "reading standard input (-) needs -o FILE or -d DIR"},
      {"a.t3d a.t3d", 2, {}, {"a.wrl"}, "", "two inputs would write this scene"},
      {"--set Scale=abc a.t3d", 2, {}, {"a.wrl"}, "", "marovin: --set Scale=abc: Scale takes a number\n"},
      {"--set TextLightRadiusScale= a.t3d", 2, {}, {"a.wrl"}, "", "TextLightRadiusScale takes a number"},
      {"--set TextScale=2.5x a.t3d", 2, {}, {"a.wrl"}, "", "Scale takes a number"},
      {"--set Nope=1 a.t3d", 2, {}, {}, "", "marovin: --set Nope: unknown option"},
      {"--set CheckFog=5 a.t3d", 2, {}, {}, "", "a check box takes 0, 1 or 2"},
      {"--set ListMovement=swim a.t3d", 2, {}, {}, "", "not one of the items"},
      {"--set CheckFog a.t3d", 2, {}, {}, "", "--set needs KEY=VALUE"},
      {"--set TextureDestDoCopy=x a.t3d", 2, {}, {}, "", "TextureDestDoCopy takes a whole number"},
      {"--settings missing.ini a.t3d", 2, {}, {"a.wrl"}, "", "marovin: missing.ini: the settings file cannot be read"},
      {"--bogus a.t3d", 2, {}, {"a.wrl"}, "", "marovin: "},
      // Accepted number forms.
      {"--set Scale=-1.5e-2 --set TextLightRadiusScale=.5 a.t3d", 0, {"a.wrl"}, {}, "", nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteWorkspace(dir);
    // Taken after the workspace is filled and before the run, so any difference is the program's
    // doing.
    const std::vector<std::string> before = FileList(dir);
    CliRun r = Cli(c.args, dir, c.stdinFile);
    const std::string what = std::string(c.args) + (*c.stdinFile ? std::string(" < ") + c.stdinFile : "");
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    for (const char* f : c.written) EXPECT_TRUE(Exists(dir / f)) << what << ": " << f << "\n" << r.err;
    for (const char* f : c.absent) EXPECT_FALSE(Exists(dir / f)) << what << ": " << f;
    // Status 2 must be decided before the first file is written. Status 1 can come with scenes,
    // when another input succeeded or a level had no usable actor, so there the folder is compared
    // only if the row expects no files.
    if (c.status == 2 || (c.status == 1 && c.written.empty())) {
      EXPECT_EQ(FileList(dir), before) << what << ": nothing may be written";
    }
    // An empty string is found at offset 0, which is how "" comes to check nothing.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
    if (c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    else
      EXPECT_EQ(r.err, "") << what;
    // Every message names the program first.
    std::istringstream lines(r.err);
    // Searching backwards from offset 0 can match only at the very start of the line, so this is a
    // test for a prefix. A message of several lines needs the name on each of them.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("marovin: ", 0), 0u) << what << ": " << line;
  }
}

// Both inputs go through one process, so the check that b.wrl lacks StartOfA shows that nothing of
// the first conversion is carried into the second.
TEST(CommandLine, EveryInputIsConvertedUnderItsOwnName) {
  TempDir dir;
  WriteWorkspace(dir);
  CliRun r = Cli("a.t3d b.t3d", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "a.wrl").find("StartOfA"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "b.wrl").find("StartOfB"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "b.wrl").find("StartOfA"), std::string::npos);
  // Standard input converts as the file does.
  CliRun s = Cli("-q - -o s.wrl", dir, "a.t3d");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(ReadFile(dir / "s.wrl").find("StartOfA"), std::string::npos);
  EXPECT_FALSE(testing::Exists(dir / "Marovin.ini"));  // the command line never writes settings
}

// Standard output is for results and standard error for messages. The same example level is run in
// each mode to show what that mode adds or leaves out.
TEST(CommandLine, QuietJsonVerboseAndProgress) {
  TempDir dir;
  WriteWorkspace(dir);
  WriteFile(dir / "two.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));

  // Not a terminal: no progress; the texts name the files and every missing kind.
  CliRun t = Cli("two.t3d", dir);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err, "");
  // The names are expected in one unbroken run: the two scenes, then the lists of missing files,
  // whose names are built from the input's name.
  EXPECT_NE(t.out.find("two.wrl\ntwo.x3d\ntwoMissingTextures.txt\ntwoMissingSounds.txt\n"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Missing textures: 3, listed in twoMissingTextures.txt\n"
                       "Missing sounds: 2, listed in twoMissingSounds.txt\n"),
            std::string::npos)
      << t.out;
  // The normal report also contains a piece of HTML script; the quiet and JSON runs below must be
  // free of it.
  EXPECT_NE(t.out.find("<SCRIPT language=\"JavaScript\">"), std::string::npos);

  CliRun q = Cli("-q two.t3d", dir);
  EXPECT_EQ(q.status, 0);
  // Compared whole: quiet mode leaves just the file names, one to a line, which a script can read.
  EXPECT_EQ(q.out, "two.wrl\ntwo.x3d\ntwoMissingTextures.txt\ntwoMissingSounds.txt\n");
  EXPECT_EQ(q.err, "");

  // The level is built of added brushes only: carved, solid space would hide them.
  CliRun j = Cli("--set CheckBuildCSG=0 --json two.t3d a.t3d", dir);
  EXPECT_EQ(j.status, 0) << j.err;
  // The time differs from run to run, so its digits are cut out of the output itself and put into
  // the expected text; 10 is the length of "seconds": with its quotes and colon. Everything after
  // the first line is copied over in the same way, so this comparison really tests the first line
  // only, and the second input's line is checked further down.
  EXPECT_EQ(j.out,
            "{\"input\":\"two.t3d\",\"output\":\"two.wrl\",\"ok\":true,\"outputs\":[\"two.wrl\",\"two.x3d\","
            "\"twoMissingTextures.txt\",\"twoMissingSounds.txt\"],\"brushes\":9,\"polygons\":58,\"lights\":5,"
            "\"sounds\":2,\"meshes\":0,\"missing\":{\"textures\":3,\"sounds\":2,\"meshes\":0},"
            "\"converted_textures\":0,\"nothing_converted\":false,\"seconds\":" +
                j.out.substr(j.out.find("\"seconds\":") + 10, j.out.find('}', j.out.find("\"seconds\":")) -
                                                                  j.out.find("\"seconds\":") - 10) +
                "}\n" + j.out.substr(j.out.find('\n') + 1))
      << j.out;
  EXPECT_EQ(j.out.find("<SCRIPT"), std::string::npos);
  EXPECT_NE(j.out.find("\n{\"input\":\"a.t3d\",\"output\":\"a.wrl\",\"ok\":true,"), std::string::npos) << j.out;
  CliRun jf = Cli("--json notes.txt", dir);
  // A failed input is reported as an object on standard output too, with ok false and the message,
  // and the exit status still tells of the failure.
  EXPECT_EQ(jf.status, 1);
  EXPECT_NE(jf.out.find("\"ok\":false,\"message\":\"notes.txt: not a T3D level export"), std::string::npos) << jf.out;

  CliRun v = Cli("-v a.t3d", dir);
  EXPECT_EQ(v.status, 0);
  // The notes go to standard error, so they do not mix with the file names on standard output. The
  // first and a late pass are both looked for, to show that the notes follow the whole conversion.
  EXPECT_NE(v.err.find("marovin: a.t3d: pass 1 Pre-scan: "), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("marovin: a.t3d: pass 17: "), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("marovin: a.t3d: converted in "), std::string::npos) << v.err;

  // --progress forces the line: drawn with carriage returns and cleared at the end.
  CliRun p = Cli("--progress a.t3d", dir);
  EXPECT_EQ(p.status, 0);
  // Must hold before front and back are used, which are undefined on an empty string.
  ASSERT_FALSE(p.err.empty());
  EXPECT_EQ(p.err.front(), '\r');
  EXPECT_NE(p.err.find("a.t3d"), std::string::npos);
  EXPECT_EQ(p.err.back(), '\r');
  // The line is redrawn in place: a newline would leave old states of it standing on a terminal.
  EXPECT_EQ(p.err.find('\n'), std::string::npos);
  // Quiet wins when both are given.
  EXPECT_EQ(Cli("-q --progress a.t3d", dir).err, "");
}

// The level names a mesh that is in no folder here. Missing resources are listed and counted but
// do not change the exit status, which stays 0.
TEST(CommandLine, MissingMeshesAreSummarisedToo) {
  TempDir dir;
  WriteFile(dir / "m.t3d", Level("Start") +
                               testing::Actor("StaticMeshActor", "SM0",
                                              "    StaticMesh=StaticMesh'Pkg.Rock'\r\n"
                                              "    PhysicsVolume=DefaultPhysicsVolume'myLevel.V0'\r\n"));
  CliRun r = Cli("m.t3d", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Missing meshes: 1, listed in mMissingMeshes.txt\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(dir / "mMissingMeshes.txt"));
}

// The example lacks three textures. Supplying Floor1 as a BMP in the search folder brings the
// count down to 2, because the picture is converted to Floor1.jpg beside the scene.
TEST(CommandLine, TexturesOfAnotherTypeAreConvertedAndNamed) {
  TempDir dir;
  WriteFile(dir / "two.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));
  WriteFile(dir / "lib/Floor1.bmp", testing::Picture("bmp", 16, 8));
  CliRun r = Cli("--set TextSearchPathTxt=lib two.t3d", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("two.wrl\ntwo.x3d\ntwoMissingTextures.txt\ntwoMissingSounds.txt\ntwoConvertedTextures.txt\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Missing textures: 2, listed in twoMissingTextures.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Converted textures: 1 from other image types\n  lib/Floor1.bmp -> Floor1.jpg\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Exists(dir / "Floor1.jpg"));
  // The same search folder with conversion switched off: the BMP no longer helps and the count is
  // back at 3. The scenes go to a folder of their own, apart from the Floor1.jpg written by the
  // first run.
  CliRun off = Cli("--json --set CheckConvertTextures=0 --set TextSearchPathTxt=lib two.t3d -d off", dir);
  EXPECT_NE(off.out.find("\"missing\":{\"textures\":3,"), std::string::npos) << off.out;
  EXPECT_NE(off.out.find("\"converted_textures\":0,"), std::string::npos) << off.out;
}

// Collision's switch is collide in VRML97 and enabled in X3D, in both X3D encodings.
TEST(CommandLine, CollisionSpeaksTheEncodingsLanguage) {
  TempDir dir;
  WriteFile(dir / "two.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));
  // Triggers are shown so that the example contains Collision nodes. This run gives the VRML97 and
  // XML pair, the next one the classic X3D and XML pair.
  ASSERT_EQ(Cli("-q --set CheckShowTriggers=1 two.t3d", dir).status, 0);
  ASSERT_EQ(Cli("-q --set CheckShowTriggers=1 --set OptionFlux=-1 two.t3d -o flux.x3dv", dir).status, 0);
  EXPECT_NE(ReadFile(dir / "two.wrl").find(" collide FALSE\r\n"), std::string::npos);
  // Other nodes may rightly have an enabled field, so the search includes the children line that
  // follows it in a Collision.
  EXPECT_EQ(ReadFile(dir / "two.wrl").find("enabled FALSE\r\n children"), std::string::npos);
  const std::string x3dv = ReadFile(dir / "flux.x3dv");
  EXPECT_NE(x3dv.find("Collision {\r\n enabled FALSE\r\n"), std::string::npos);
  EXPECT_EQ(x3dv.find("collide"), std::string::npos);
  for (const char* xml : {"two.x3d", "flux.x3d"}) {
    EXPECT_NE(ReadFile(dir / xml).find("<Collision enabled='false'>"), std::string::npos) << xml;
    EXPECT_EQ(ReadFile(dir / xml).find("collide"), std::string::npos) << xml;
  }
  for (const char* scene : {"two.wrl", "flux.x3dv", "flux.x3d"}) {
    // Looking for words cannot show that a scene is well formed, so the scenes are also loaded and
    // must give no unexpected warning.
    auto w = testing::UnexpectedSceneWarnings(dir / scene);
    EXPECT_TRUE(w.empty()) << scene << "\n" << testing::JoinLines(w);
  }
}

// Follows the settings through their layers: built-in defaults, then the settings file, then
// --set, with --list-options printing the result instead of converting.
TEST(CommandLine, SettingsFileWarningsAndListingReadBack) {
  TempDir dir;
  WriteFile(dir / "my.ini",
            "[Marovin]\r\nOptionFlux=-1\r\nCheckFog=0\r\nScale=2\r\nMeshDestPathBehavior=4\r\nBogus=1\r\nTab=3\r\n"
            "InFile3=x.t3d\r\nCheckCCW=0\r\n");
  // Scale is 2 in the file and 3 on the command line; the listing must say 3. Setting OptionFlux
  // in the file must also turn OptionVRML97 off, since the two exclude each other.
  CliRun r = Cli("--settings my.ini --set Scale=3 --set TextureDestDoCopy=0 --list-options", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared whole, so Bogus is the one key warned about; Tab and InFile3 are accepted silently
  // although this run makes no use of them.
  EXPECT_EQ(r.err, "marovin: my.ini: unknown key ignored: Bogus\n");
  EXPECT_EQ(r.out.rfind("[Marovin]\n", 0), 0u) << r.out;
  // Each text starts and ends with a newline, so it matches a whole line: Scale=3 cannot be found
  // inside TextScale=3 or Scale=3.5.
  for (const char* line : {"\nOptionFlux=-1\n", "\nOptionVRML97=0\n", "\nCheckFog=0\n", "\nScale=3\n", "\nCheckCCW=0\n",
                           "\nMeshDestPathBehavior=4\n", "\nTextureDestDoCopy=0\n", "\nCheckConvertTextures=1\n",
                           // Missing keys of the seven check boxes load as unchecked, as in the window.
                           "\nCheckDoGeometry=0\n", "\nListTerrainBMtypeOut=bmp\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  // The listing is a settings file that reads back unchanged, without warnings.
  WriteFile(dir / "listed.ini", r.out);
  CliRun back = Cli("--settings listed.ini --list-options", dir);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.out, r.out);

  // Without a settings file the check boxes keep their defaults, so CheckDoGeometry is 1 here and
  // not 0 as above.
  CliRun d = Cli("--list-options", dir);
  for (const char* line : {"\nCheckDoGeometry=1\n", "\nCheckMovers=1\n", "\nCheckIgnore=1\n", "\nOptionMeshes=-1\n",
                           "\nOptionVRML97=-1\n", "\nListTerrainBMtypeOut=bmp\n", "\nScale=0.019\n",
                           "\nTextLightRadiusScale=25\n"})
    EXPECT_NE(d.out.find(line), std::string::npos) << line;
  WriteFile(dir / "defaults.ini", d.out);
  // A check box missing from a file can load as unchecked, so this comes out equal only if the
  // listing writes those boxes explicitly.
  EXPECT_EQ(Cli("--settings defaults.ini --list-options", dir).out, d.out);

  // A key outside the section is not read: the run warns, goes on with status 0 and keeps the
  // Scale of 0.019 instead of 2.
  WriteFile(dir / "nosection.ini", "Scale=2\r\n");
  CliRun n = Cli("--settings nosection.ini --list-options", dir);
  EXPECT_EQ(n.status, 0);
  EXPECT_NE(n.err.find("marovin: nosection.ini: no [Marovin] section"), std::string::npos) << n.err;
  EXPECT_NE(n.out.find("\nScale=0.019\n"), std::string::npos);
}

// The two sets of defaults differ here, and each must stay as it is: a plain ConversionOptions has
// 1, while CommandLineDefaults raises it to 25, without which the bundled example would render
// black.
TEST(CommandLine, WindowFirstStartKeepsItsLightRadiusScale) {
  EXPECT_EQ(ConversionOptions{}.TextLightRadiusScale, "1");
  EXPECT_EQ(CommandLineDefaults().TextLightRadiusScale, "25");
}

// The expected rows come from OptionTable, so an option added there without a tab, a caption or a
// help row fails here without any change to this test.
TEST(CommandLine, HelpListsEveryOptionByTabWithDefaultsExamplesAndExitCodes) {
  TempDir dir;
  CliRun h = Cli("--help", dir);
  EXPECT_EQ(h.status, 0);
  const ConversionOptions defaults = CommandLineDefaults();
  for (const char* tab : {"General", "Geometry", "Texture", "Mesh", "Sound", "Lights", "Terrain", "Views"})
    EXPECT_NE(h.out.find("\n " + std::string(tab) + ":\n"), std::string::npos) << tab;
  // Offsets of the tab headings in the help text, used below to find the heading an option stands
  // under.
  std::vector<std::pair<size_t, std::string>> headings;
  for (const char* tab : {"General", "Geometry", "Texture", "Mesh", "Sound", "Lights", "Terrain", "Views"})
    headings.emplace_back(h.out.find("\n " + std::string(tab) + ":\n"), tab);
  for (const OptionEntry& e : OptionTable()) {
    ASSERT_NE(e.Tab, nullptr) << e.Control;
    ASSERT_NE(e.Caption, nullptr) << e.Control;
    if (std::string(e.Tab) == "Main") continue;  // the input and output are arguments
    // An entry without a key of its own goes by its control's name, in the help as in a settings
    // file.
    const std::string key = e.Key ? e.Key : e.Control;
    // The row must show the default right behind the key. The closing space ends the value, so a
    // default of 1 is not matched by 15.
    const size_t at = h.out.find("\n  " + key + "=" + OptionStoredValue(defaults, e) + " ");
    ASSERT_NE(at, std::string::npos) << key << "=" << OptionStoredValue(defaults, e);
    // The match begins with the newline before the row, so the search for the row's end starts one
    // character later.
    const size_t lineEnd = h.out.find('\n', at + 1);
    EXPECT_NE(h.out.substr(at, lineEnd - at).find(e.Caption), std::string::npos) << key;
    // Under its own tab: the nearest heading above names it.
    std::string under;
    // Keeps the largest heading offset that is still below the row. With headings at 100 and 900,
    // a row at 500 belongs to the one at 100. A heading that was not found has the offset npos,
    // which is never below the row.
    size_t best = 0;
    for (const auto& [pos, tab] : headings)
      if (pos < at && pos >= best) best = pos, under = tab;
    if (std::string(e.Tab) != "Main") {
      EXPECT_EQ(under, e.Tab) << key;
    }
  }
  for (const char* text : {"TextureDestPathBehavior=2", "SoundDestDoCopy=1", "MeshUEd3Behavior=1", "Examples:\n",
                           "marovin -d scenes/ maps/*.t3d", "TextSearchPathTxt=", "Exit status:\n", "  0  ", "  1  ",
                           "  2  ", "-o, --output FILE", "-d, --output-dir DIR", "--json", "--progress"})
    EXPECT_NE(h.out.find(text), std::string::npos) << text;
  CliRun v = Cli("--version", dir);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("marovin 1.0", 0), 0u);
}

// The bundled example with the command-line defaults: every player start stands within the
// radius of a light (with light radius scale 1 no light reaches one, and the rooms render black).
TEST(CommandLine, BundledExampleIsLitFromItsPlayerStarts) {
  TempDir dir;
  WriteFile(dir / "TwoRooms.t3d", ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"));
  CliRun r = Cli("-q TwoRooms.t3d", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "TwoRooms.x3d").c_str()));
  // Reads three numbers separated by spaces; a missing attribute gives an empty text and so the
  // origin.
  auto point = [](const char* text) {
    std::array<double, 3> p{};
    std::istringstream in(text);
    in >> p[0] >> p[1] >> p[2];
    return p;
  };
  // A light has no position of its own here: the place is taken from the Transform around it, the
  // radius from the light node.
  struct Light {
    std::array<double, 3> at;
    double radius;
  };
  std::vector<Light> lights;
  // Selects the Transform elements with a light as a direct child, so both can be read from one
  // match.
  for (const auto& x : doc.select_nodes("//Transform[PointLight or SpotLight]")) {
    const pugi::xml_node t = x.node();
    const pugi::xml_node l = t.child("PointLight") ? t.child("PointLight") : t.child("SpotLight");
    // The ambient light is no placed light, and counting it could hide that a start is in the
    // dark.
    if (std::string(l.attribute("DEF").value()) == "GlobalAmbientLight") continue;
    lights.push_back({point(t.attribute("translation").value()), l.attribute("radius").as_double()});
  }
  // Stops the test early if the query finds too few lights, before the distances are judged.
  ASSERT_GE(lights.size(), 4u);
  int starts = 0;
  // The name prefix leaves out V_DefaultViewpoint, which only repeats a start.
  for (const auto& x : doc.select_nodes("//Viewpoint[starts-with(@DEF, 'V_PlayerStart')]")) {
    ++starts;
    const auto p = point(x.node().attribute("position").value());
    bool lit = false;
    for (const Light& l : lights) {
      // The two points are compared as written, which holds as long as neither node lies under a
      // further Transform that moves it.
      const double d = std::hypot(p[0] - l.at[0], p[1] - l.at[1], p[2] - l.at[2]);
      // One light is enough, and the start must be strictly inside its radius.
      lit = lit || d < l.radius;
    }
    EXPECT_TRUE(lit) << x.node().attribute("DEF").value();
  }
  // Without this count the loop would also pass if the query matched no viewpoint at all.
  EXPECT_EQ(starts, 2);
  // 15.675 is 825 times the default Scale of 0.019, so a change to that default shows up here as
  // well as in the listing.
  EXPECT_NE(ReadFile(dir / "TwoRooms.wrl").find("  radius 15.675\r\n"), std::string::npos);
}

}  // namespace
}  // namespace marovin
