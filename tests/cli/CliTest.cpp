#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun Cli(const std::string& args, const TempDir& dir) {
  const std::string errFile = dir / "stderr.txt";
  std::string cmd = std::string("cd '") + dir.Path() + "' && '" + MAROVIN_CLI_PATH + "' " + args + " 2>'" + errFile + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = ::pclose(p);
  return CliRun{WEXITSTATUS(st), out, ReadFile(errFile)};
}

const char* kLevel =
    "Begin Map\r\nBegin Actor Class=PlayerStart Name=PlayerStart0\r\n Location=(X=1,Y=2,Z=3)\r\nEnd Actor\r\nEnd Map\r\n";

TEST(CommandLine, ConvertsAndPrintsTheWrittenScenes) {
  TempDir dir;
  WriteFile(dir / "a.t3d", kLevel);
  CliRun r = Cli("a.t3d", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a.wrl\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a.x3d\n"), std::string::npos);
  EXPECT_NE(r.err.find("Pre-scan"), std::string::npos);  // progress on stderr
  EXPECT_NE(ReadFile(dir / "a.wrl").find("#VRML V2.0 utf8"), std::string::npos);
  EXPECT_FALSE(testing::Exists(dir / "Marovin.ini"));  // the command line never writes settings

  CliRun q = Cli("--quiet --set OptionFlux=-1 --set CheckHeadlight=1 a.t3d out/b.wrl", dir);
  EXPECT_EQ(q.status, 1);  // the folder out/ does not exist
  EXPECT_NE(q.err.find("out/b.wrl"), std::string::npos) << q.err;
  EXPECT_NE(q.err.find("does not exist"), std::string::npos);
  EXPECT_EQ(q.err.find("Pre-scan"), std::string::npos);

  CliRun f = Cli("-q --set OptionFlux=-1 --set CheckHeadlight=1 a.t3d b.wrl", dir);
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "");
  std::string x3dv = ReadFile(dir / "b.x3dv");
  EXPECT_EQ(x3dv.rfind("#X3D V3.0 utf8\r\n", 0), 0u);
  EXPECT_NE(x3dv.find("headlight TRUE"), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitTwo) {
  TempDir dir;
  for (const char* args : {"", "--set Nope=1 a.t3d", "--set CheckFog=5 a.t3d", "--set ListMovement=swim a.t3d",
                           "--set CheckFog a.t3d", "--bogus", "--settings missing.ini a.t3d",
                           "--set TextureDestDoCopy=x a.t3d"}) {
    CliRun r = Cli(args, dir);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << args;
  }
  CliRun h = Cli("--help", dir);
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--set"), std::string::npos);
  CliRun v = Cli("--version", dir);
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("marovin 1.0"), std::string::npos);
}

TEST(CommandLine, SettingsFileAndSetsAndListing) {
  TempDir dir;
  WriteFile(dir / "my.ini", "[Marovin]\r\nOptionFlux=-1\r\nCheckFog=0\r\nScale=2\r\nMeshDestPathBehavior=4\r\n");
  CliRun r = Cli("--settings my.ini --set CheckCCW=0 --set Scale=3 --set TextureDestDoCopy=0 --list-options", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"OptionFlux=-1\n", "OptionVRML97=0\n", "CheckFog=0\n", "Scale=3\n", "CheckCCW=0\n",
                           "MeshDestPathBehavior=4\n", "TextureDestDoCopy=0\n",
                           // Missing keys of the seven check boxes load as unchecked, as in the window.
                           "CheckDoGeometry=0\n", "ListTerrainBMtypeOut=bmp\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  CliRun d = Cli("--list-options", dir);
  for (const char* line : {"CheckDoGeometry=1\n", "CheckMovers=1\n", "CheckIgnore=1\n", "OptionMeshes=-1\n",
                           "OptionVRML97=-1\n", "ListTerrainBMtypeOut=bmp\n", "Scale=0.019\n"})
    EXPECT_NE(d.out.find(line), std::string::npos) << line;
}

TEST(CommandLine, FailedConversionExitsOneNamingTheFile) {
  TempDir dir;
  WriteFile(dir / "empty.t3d", "");
  CliRun r = Cli("empty.t3d", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("empty.t3d: the file is empty"), std::string::npos) << r.err;
  EXPECT_FALSE(testing::Exists(dir / "empty.wrl"));
  CliRun m = Cli("nothing*.t3d", dir);
  EXPECT_EQ(m.status, 0);
  EXPECT_NE(m.err.find("no file matches"), std::string::npos);
}

}  // namespace
}  // namespace marovin
