#pragma once
// Carries what a conversion on the worker thread reports to the window: the latest captions and
// the pending preview drawing are kept under a lock and collected by the window on a timer, so a
// fast conversion never floods the event queue; notices are sent at once.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "ui/ResultWindows.h"

namespace marovin::ui {

struct ProgressSnapshot {
  std::string Pos, Progress, TextureName, TargetOutput;
  int UniqueMaterials = -1;  // -1 until a material was counted
  int Pass = 0, PassCount = 0;
  int Targets = 0;  // targets begun
  // Preview drawing since the last collection, in order; Cleared first when the picture restarted.
  bool Cleared = false;
  int ClearedWidth = 0, ClearedHeight = 0;
  std::vector<PreviewSegment> Lines;
  struct Rows {
    int FirstRow, Width;
    std::vector<std::uint32_t> Pixels;
  };
  std::vector<Rows> PictureRows;
  std::uint64_t Version = 0;  // grows with every caption change
};

class ProgressRelay : public QObject, public ConversionProgress {
  Q_OBJECT
 public:
  void Reset();
  // Takes the captions and the pending drawing (drawing is handed over once).
  ProgressSnapshot Collect();
  void RequestCancel() { cancel_ = true; }

  void TargetStarted(const std::string& input, const std::string& output) override;
  void PassStarted(int pass, int passCount, std::string_view caption) override;
  void Status(std::string_view pos, std::string_view progress) override;
  void Item(std::int64_t item, std::int64_t itemCount, std::string_view text) override;
  void TextureShown(std::string_view name, int uniqueMaterials) override;
  void Warn(const SourceLocation& where, std::string_view text) override;
  void PreviewCleared(int width, int height) override;
  void PreviewLines(std::span<const PreviewLine> lines) override;
  void PictureRows(int firstRow, int width, std::span<const std::uint32_t> bgr) override;
  bool CancelRequested() const override { return cancel_; }

 signals:
  // Queued to the window's thread.
  void Warning(const QString& text);

 private:
  std::mutex mutex_;
  ProgressSnapshot state_;
  std::atomic<bool> cancel_{false};
};

}  // namespace marovin::ui
