// A conversion on a worker thread while the caller goes on, and a cancel from the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "conversion/Driver.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Counts brush items across threads; the caller cancels once the pass is well under way.
class WorkerProgress : public ConversionProgress {
 public:
  void PassStarted(int pass, int, std::string_view) override { Pass = pass; }
  // Runs on the worker thread. Items of other passes are ignored, so BrushItems grows only while
  // the last pass announced through PassStarted was 6.
  void Item(std::int64_t, std::int64_t, std::string_view) override {
    if (Pass.load() == 6) ++BrushItems;
  }
  bool CancelRequested() const override { return Cancel.load(); }
  // All three fields are atomic because the worker writes Pass and BrushItems while the test
  // thread reads BrushItems and sets Cancel.
  std::atomic<int> Pass{0};
  std::atomic<long> BrushItems{0};
  std::atomic<bool> Cancel{false};
};

TEST(Worker, ACancelHalfwayLeavesNoSceneAndAnEarlierSceneUnchangedAndReturnsAtOnce) {
  TempDir dir;
  constexpr int kBrushes = 3000;
  WriteFile(dir / "big.t3d", testing::BoxLevel(kBrushes));
  WriteFile(dir / "big.wrl", "earlier scene");
  ConvertRequest request{dir / "big.t3d", dir / "big.wrl", CommandLineDefaults(), {}};
  request.Options.ComboInFileName = request.InputName;
  request.Options.TextOutFileName = request.OutputName;

  WorkerProgress progress;
  DocumentCache cache;
  ConvertCommandResult result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = RunConvertCommand(request, cache, progress);
    // Set only after result has been assigned, so a true value means the whole command has
    // returned.
    done = true;
  });
  // Halfway through the brushes, measured by the items reported.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With 3000 brushes the wait ends at 3000 * 6 / 2 = 9000 items. The done flag and the deadline
  // keep the loop from spinning forever if that count is never reached.
  while (progress.BrushItems.load() < kBrushes * 6 / 2 && !done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_FALSE(done.load()) << "the conversion ended before it could be cancelled";
  const auto cancelled = std::chrono::steady_clock::now();
  progress.Cancel = true;
  // result is a plain object written by the worker; joining first makes it valid to read below.
  worker.join();
  const auto returned = std::chrono::steady_clock::now();

  // The time runs from setting the flag to the end of the join, so the conversion has to poll
  // CancelRequested often enough to stop within 100 ms.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelled).count(), 100);
  ASSERT_EQ(result.Conversions.size(), 1u);
  EXPECT_FALSE(result.Conversions[0].Ok);
  EXPECT_TRUE(result.Conversions[0].Cancelled);
  EXPECT_TRUE(result.Conversions[0].Written.empty());
  EXPECT_EQ(ReadFile(dir / "big.wrl"), "earlier scene");
  EXPECT_FALSE(testing::Exists(dir / "big.x3d"));
  // Walks the whole folder so that a leftover temporary file under some other name fails the test
  // too.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_TRUE(entry.path().filename() == "big.t3d" || entry.path().filename() == "big.wrl") << entry.path();
}

}  // namespace
}  // namespace marovin
