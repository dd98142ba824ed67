/*
 * Merges a conversion's reports into one snapshot guarded by a mutex. Caption reports overwrite
 * the previous ones and raise Version, while preview drawing piles up until Collect takes it or a
 * limit discards it. Warnings bypass the snapshot and go out as a signal.
 */
#include "ui/ProgressRelay.h"

namespace marovin::ui {

namespace {
// Preview drawing is only a picture: beyond this much pending work the oldest is dropped.
constexpr size_t kPendingLineLimit = 200000;
// 4,194,304 pixels, the size of 64 pictures of 256 by 256.
constexpr size_t kPendingPixelLimit = 4u << 20;
}  // namespace

// Also withdraws a cancel request, so it belongs before a conversion starts, not during one.
void ProgressRelay::Reset() {
  std::lock_guard lock(mutex_);
  state_ = ProgressSnapshot{};
  cancel_ = false;
}

// Captions stay in place for the next call; only the drawing and its Cleared mark are removed.
ProgressSnapshot ProgressRelay::Collect() {
  std::lock_guard lock(mutex_);
  ProgressSnapshot out = state_;
  state_.Cleared = false;
  state_.Lines.clear();
  state_.PictureRows.clear();
  return out;
}

void ProgressRelay::TargetStarted(const std::string&, const std::string& output) {
  std::lock_guard lock(mutex_);
  state_.TargetOutput = output;
  ++state_.Targets;
  state_.Pass = 0;
  ++state_.Version;
}

void ProgressRelay::PassStarted(int pass, int passCount, std::string_view caption) {
  std::lock_guard lock(mutex_);
  state_.Pass = pass;
  state_.PassCount = passCount;
  if (!caption.empty()) state_.Pos = caption;
  ++state_.Version;
}

void ProgressRelay::Status(std::string_view pos, std::string_view progress) {
  std::lock_guard lock(mutex_);
  state_.Pos = pos;
  state_.Progress = progress;
  ++state_.Version;
}

void ProgressRelay::Item(std::int64_t, std::int64_t, std::string_view text) {
  std::lock_guard lock(mutex_);
  state_.Progress = text;
  ++state_.Version;
}

void ProgressRelay::TextureShown(std::string_view name, int uniqueMaterials) {
  std::lock_guard lock(mutex_);
  state_.TextureName = name;
  state_.UniqueMaterials = uniqueMaterials;
  ++state_.Version;
}

void ProgressRelay::Warn(const SourceLocation& where, std::string_view text) {
  std::string location = where.Text();
  QString message = QString::fromStdString(location.empty() ? std::string(text) : location + ": " + std::string(text));
  emit Warning(message);
}

// Drawing still pending belongs to the old picture and is dropped. The preview calls leave Version
// alone, so an unchanged Version does not mean there is nothing to draw.
void ProgressRelay::PreviewCleared(int width, int height) {
  std::lock_guard lock(mutex_);
  state_.Cleared = true;
  state_.ClearedWidth = width;
  state_.ClearedHeight = height;
  state_.Lines.clear();
  state_.PictureRows.clear();
}

void ProgressRelay::PreviewLines(std::span<const PreviewLine> lines) {
  std::lock_guard lock(mutex_);
  // With 199,000 lines pending, a batch of 2,000 discards all the pending ones and is itself kept
  // whole.
  if (state_.Lines.size() + lines.size() > kPendingLineLimit) state_.Lines.clear();
  for (const PreviewLine& l : lines) state_.Lines.push_back({l.X1, l.Y1, l.X2, l.Y2});
}

void ProgressRelay::PictureRows(int firstRow, int width, std::span<const std::uint32_t> bgr) {
  std::lock_guard lock(mutex_);
  size_t pending = 0;
  for (const auto& r : state_.PictureRows) pending += r.Pixels.size();
  if (pending + bgr.size() > kPendingPixelLimit) state_.PictureRows.clear();
  state_.PictureRows.push_back({firstRow, width, std::vector<std::uint32_t>(bgr.begin(), bgr.end())});
}

}  // namespace marovin::ui
