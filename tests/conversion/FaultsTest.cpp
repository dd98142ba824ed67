// Under faults: the scenes of a conversion are replaced together or not at all, input that is not
// a level file or holds NUL characters, and levels written with package-qualified class names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "conversion/Driver.h"
#include "core/FileSystem.h"
#include "support/RecordingProgress.h"
#include "support/RunFixture.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

std::string ExampleLevel() { return ReadFile(testing::SourceDir() + "/examples/TwoRooms.t3d"); }

struct Converter {
  testing::TestApp app;
  RecordingProgress host;
  Converter() { app.Options = CommandLineDefaults(); }
  ConversionResult Convert(const std::string& in, const std::string& out) {
    return testing::ConvertMap(app, host, in, out);
  }
};

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ScenePairs, AnX3dPathThatIsAFolderFailsAndLeavesTheOldTextScene) {
  TempDir dir;
  WriteFile(dir / "level.t3d", ExampleLevel());
  WriteFile(dir / "level.wrl", "old text scene");
  std::filesystem::create_directory(dir / "level.x3d");
  Converter c;
  const ConversionResult r = c.Convert(dir / "level.t3d", dir / "level.wrl");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("level.x3d"), std::string::npos) << r.Message;
  EXPECT_EQ(ReadFile(dir / "level.wrl"), "old text scene");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "level.x3d"));
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"level.t3d", "level.wrl", "level.x3d"}));
}

// A write that fails (the file-size limit stands in for a full disk) keeps the pair an earlier
// conversion wrote, and no temporary stays behind.
TEST(ScenePairs, AFailingWriteKeepsTheEarlierPairWhole) {
  TempDir dir;
  WriteFile(dir / "level.t3d", ExampleLevel());
  Converter first;
  ASSERT_TRUE(first.Convert(dir / "level.t3d", dir / "level.wrl").Ok);
  const std::string wrl = ReadFile(dir / "level.wrl"), x3d = ReadFile(dir / "level.x3d");
  const auto before = Entries(dir.Path());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit{4000, 4000};
    setrlimit(RLIMIT_FSIZE, &limit);
    Converter again;
    again.app.Options.TextScale = "0.02";  // a different scene
    const ConversionResult r = again.Convert(dir / "level.t3d", dir / "level.wrl");
    _exit(r.Ok ? 0 : (r.Message.find("cannot be written") != std::string::npos ? 3 : 4));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFile(dir / "level.wrl"), wrl);
  EXPECT_EQ(ReadFile(dir / "level.x3d"), x3d);
  EXPECT_EQ(Entries(dir.Path()), before);
}

TEST(ScenePairs, TemporariesOfAKilledRunAreRemovedByTheNextConversionIntoTheFolder) {
  TempDir dir;
  WriteFile(dir / "level.t3d", ExampleLevel());
  // A process id that no process holds: the child below has ended when its name is used.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".marovin-" + std::to_string(gone) + "-12345.tmp";
  const std::string live = ".marovin-" + std::to_string(getppid()) + "-12345.tmp";
  WriteFile(dir / stale, "half a scene");
  WriteFile(dir / live, "a scene being written");
  WriteFile(dir / ".marovin-4711.tmp", "left by an earlier naming");
  Converter c;
  ASSERT_TRUE(c.Convert(dir / "level.t3d", dir / "level.wrl").Ok);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{live, "level.t3d", "level.wrl", "level.x3d",
                                                           "levelMissingSounds.txt", "levelMissingTextures.txt"}));
}

TEST(LevelInput, AFifoIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.t3d").c_str(), 0600), 0);
  Converter c;
  const ConversionResult r = c.Convert(dir / "pipe.t3d", dir / "pipe.wrl");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("not a regular file"), std::string::npos) << r.Message;
  EXPECT_EQ(r.Message.find("folder"), std::string::npos) << r.Message;
}

// NUL characters (past the first 64 KB, where the file still counts as text, or from UTF-16)
// never reach the scenes: the level converts as if they were not there.
TEST(LevelInput, NulCharactersAreDropped) {
  TempDir dir;
  // Blanks before the map put its names past the first 64 KB.
  const std::string level = std::string(70000, ' ') + "\r\n" + ExampleLevel();
  std::string withNuls = level;
  const size_t at = withNuls.find("Name=", 70000);
  ASSERT_NE(at, std::string::npos);
  withNuls.insert(at + 6, std::string("\0\0", 2));
  withNuls.insert(withNuls.size() - 4, std::string(1, '\0'));
  std::string utf16 = "\xFF\xFE";
  for (char ch : withNuls) {
    utf16 += ch;
    utf16 += '\0';
  }
  const std::pair<const char*, const std::string*> inputs[] = {{"a", &level}, {"b", &withNuls}, {"c", &utf16}};
  Converter c;
  for (const auto& [sub, text] : inputs) {
    std::filesystem::create_directories(dir / sub);
    WriteFile(dir / (std::string(sub) + "/level.t3d"), *text);
    const ConversionResult r = c.Convert(dir / (std::string(sub) + "/level.t3d"), dir / (std::string(sub) + "/level.wrl"));
    ASSERT_TRUE(r.Ok) << sub << ": " << r.Message;
  }
  for (const char* sub : {"b", "c"}) {
    for (const char* file : {"/level.wrl", "/level.x3d"}) {
      const std::string got = ReadFile(dir / (std::string(sub) + file));
      EXPECT_EQ(got.find('\0'), std::string::npos) << sub << file;
    }
    EXPECT_EQ(ReadFile(dir / (std::string(sub) + "/level.wrl")), ReadFile(dir / "a/level.wrl")) << sub;
    EXPECT_EQ(ReadFile(dir / (std::string(sub) + "/level.x3d")), ReadFile(dir / "a/level.x3d")) << sub;
  }
}

// Some exports write "Class=Engine.Brush": such a level converts exactly as the plain one.
TEST(LevelInput, PackageQualifiedClassNamesConvertAsThePlainClasses) {
  TempDir dir;
  const std::string level = ExampleLevel();
  const std::string qualified = std::regex_replace(level, std::regex("Begin Actor Class=(\\w+)"),
                                                   "Begin Actor Class=Engine.$1");
  ASSERT_NE(qualified, level);
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  WriteFile(dir / "a/level.t3d", level);
  WriteFile(dir / "b/level.t3d", qualified);
  Converter c;
  ASSERT_TRUE(c.Convert(dir / "a/level.t3d", dir / "a/level.wrl").Ok);
  ASSERT_TRUE(c.Convert(dir / "b/level.t3d", dir / "b/level.wrl").Ok);
  const std::string plainScene = ReadFile(dir / "a/level.wrl");
  EXPECT_NE(plainScene.find("IndexedFaceSet"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "b/level.wrl"), plainScene);
  EXPECT_EQ(ReadFile(dir / "b/level.x3d"), ReadFile(dir / "a/level.x3d"));
}

TEST(LevelInput, AnOverlongActorNameIsCutWithAWarningNamingTheActor) {
  TempDir dir;
  std::string level = ExampleLevel();
  const size_t at = level.find("Name=", level.find("Class=Brush Name=Brush1"));  // not the builder brush
  const size_t end = level.find_first_of("\r\n", at);
  const std::string name = level.substr(at + 5, end - at - 5);
  const std::string longName = name + std::string(3000, 'x');
  level.replace(at + 5, end - at - 5, longName);
  WriteFile(dir / "level.t3d", level);
  Converter c;
  // One shape per polygon: each polygon's DEF names repeat the brush name (brushes written whole).
  c.app.Options.OptionIFSs = true;
  c.app.Options.OptionMeshes = false;
  c.app.Options.CheckBuildCSG = 0;
  ASSERT_TRUE(c.Convert(dir / "level.t3d", dir / "level.wrl").Ok);
  const std::string cut = longName.substr(0, kMaxActorNameLength);
  const std::string wrl = ReadFile(dir / "level.wrl");
  EXPECT_NE(wrl.find(cut), std::string::npos);
  EXPECT_EQ(wrl.find(cut + "x"), std::string::npos);
  bool warned = false;
  for (size_t i = 0; i < c.host.Messages.size(); ++i)
    if (c.host.Places[i].Actor == cut && c.host.Messages[i].find("1024") != std::string::npos) warned = true;
  EXPECT_TRUE(warned);
  EXPECT_EQ(testing::JoinLines(testing::UnexpectedSceneWarnings(dir / "level.wrl")), "");
  EXPECT_EQ(testing::JoinLines(testing::UnexpectedSceneWarnings(dir / "level.x3d")), "");
}

}  // namespace
}  // namespace marovin
