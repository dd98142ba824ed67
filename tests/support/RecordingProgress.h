/*
 * Collects a conversion's progress calls into public fields, so a test can run the conversion and
 * then inspect them. Several callbacks share a vector: Pos takes pass captions and status
 * positions, Progress takes status and item texts. Cancel and CancelAfterChecks are inputs that
 * the test sets to stop a run.
 */
#pragma once
// A progress sink that records what a conversion reports, for tests.
#include <atomic>
#include <string>
#include <vector>

#include "core/Progress.h"

namespace marovin::testing {

class RecordingProgress : public ConversionProgress {
 public:
  struct Pixel {
    int x, y;
    std::uint32_t bgr;
  };

  void TargetStarted(const std::string&, const std::string& output) override { OutputNames.push_back(output); }
  void PassStarted(int pass, int, std::string_view caption) override {
    Passes.push_back(pass);
    if (!caption.empty()) Pos.emplace_back(caption);
  }
  void Status(std::string_view pos, std::string_view progress) override {
    // An empty position is skipped, but an empty progress text is still recorded.
    if (!pos.empty()) Pos.emplace_back(pos);
    Progress.emplace_back(progress);
  }
  void Item(std::int64_t, std::int64_t, std::string_view text) override { Progress.emplace_back(text); }
  void TextureShown(std::string_view name, int uniqueMaterials) override {
    if (!name.empty()) TextureNames.emplace_back(name);
    UniqueMaterials = uniqueMaterials;
  }
  void Warn(const SourceLocation& where, std::string_view text) override {
    Messages.emplace_back(text);
    // Warn adds to both vectors, so Messages[i] belongs to Places[i].
    Places.push_back(where);
  }
  void PreviewLines(std::span<const PreviewLine> lines) override { Lines.insert(Lines.end(), lines.begin(), lines.end()); }
  void PictureRows(int firstRow, int width, std::span<const std::uint32_t> bgr) override {
    // Splits the flat row data into coordinates: with firstRow 4 and width 3, index 5 becomes x 2,
    // y 5. The width must not be zero when there are pixels.
    for (size_t i = 0; i < bgr.size(); ++i)
      Pixels.push_back({static_cast<int>(i % static_cast<size_t>(width)),
                        firstRow + static_cast<int>(i / static_cast<size_t>(width)), bgr[i]});
  }
  bool CancelRequested() const override {
    // Counts before testing, so CancelAfterChecks = 3 lets two checks pass and cancels from the
    // third on. The counter is mutable because this method is const.
    ++CancelChecks;
    return Cancel.load() || (CancelAfterChecks > 0 && CancelChecks >= CancelAfterChecks);
  }

  bool SawProgress(const std::string& t) const {
    for (const auto& p : Progress)
      if (p == t) return true;
    return false;
  }

  std::vector<std::string> Pos, Progress, OutputNames, Messages, TextureNames;
  std::vector<SourceLocation> Places;
  std::vector<int> Passes;
  std::vector<PreviewLine> Lines;
  std::vector<Pixel> Pixels;
  int UniqueMaterials = 0;
  // Atomic, so another thread can set it while the conversion polls.
  std::atomic<bool> Cancel{false};
  long CancelAfterChecks = 0;  // > 0: cancel at that many checks
  mutable long CancelChecks = 0;
};

}  // namespace marovin::testing
