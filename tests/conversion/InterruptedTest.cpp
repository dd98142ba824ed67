// A conversion killed halfway, or one that runs out of file space: no scene under the final names,
// an earlier scene there unchanged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/Driver.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::BoxLevel;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Tells the parent (one byte down a pipe) when the brush pass is halfway.
class HalfwaySignal : public ConversionProgress {
 public:
  HalfwaySignal(int fd, long items) : fd_(fd), items_(items) {}
  void PassStarted(int pass, int, std::string_view) override { pass_ = pass; }
  void Item(std::int64_t, std::int64_t, std::string_view) override {
    if (pass_ == 6 && ++seen_ == items_) {
      const char c = 'h';
      if (::write(fd_, &c, 1) != 1) _exit(3);
    }
  }

 private:
  int fd_;
  long items_;
  int pass_ = 0;
  long seen_ = 0;
};

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".tmp") found.push_back(e.path().filename().string());
  return found;
}

TEST(Interrupted, ASigkillHalfwayLeavesTheEarlierSceneAndNoNewOne) {
  TempDir dir;
  constexpr int kBrushes = 3000;
  WriteFile(dir / "big.t3d", BoxLevel(kBrushes));
  WriteFile(dir / "big.wrl", "earlier scene");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ConvertRequest request{dir / "big.t3d", dir / "big.wrl", CommandLineDefaults(), {}};
    HalfwaySignal progress(fds[1], kBrushes * 6 / 2);
    DocumentCache cache;
    ConvertMap(request, ConversionTarget{request.InputName, request.OutputName}, cache, progress);
    _exit(0);
  }
  ::close(fds[1]);
  char c = 0;
  const bool halfway = ::read(fds[0], &c, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  ASSERT_TRUE(halfway) << "the child ended before the brush pass was halfway";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadFile(dir / "big.wrl"), "earlier scene");
  EXPECT_FALSE(Exists(dir / "big.x3d"));
  EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{}) << "killed before anything was written";
}

// The command line under a file-size limit of 256 KiB (RLIMIT_FSIZE, as "ulimit -f 256"): the text
// scene fits (about 100 KiB), the XML scene does not (each "&" of the title is "&amp;" there, 340 KiB).
// The conversion ends with exit 1 and a message, and neither file is left: not the text scene either.
TEST(Interrupted, AFileSizeLimitEndsTheConversionWithAMessageAndLeavesNothing) {
  TempDir dir;
  WriteFile(dir / "big.t3d", BoxLevel(50, std::string(60000, '&')));
  WriteFile(dir / "big.wrl", "earlier scene");
  const std::string err = dir / "stderr.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(3);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) _exit(3);
    const rlimit limit{256 * 1024, 256 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const std::string in = dir / "big.t3d", out = dir / "big.wrl";
    ::execl(MAROVIN_CLI_PATH, MAROVIN_CLI_PATH, "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = ReadFile(err);
  EXPECT_NE(message.find("big.x3d: the file cannot be written: "), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(dir / "big.wrl"), "earlier scene");
  EXPECT_FALSE(Exists(dir / "big.x3d"));
  EXPECT_FALSE(Exists(dir / "bigMissingTextures.txt"));
  EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace marovin
