// What the worker reports reaches the window through the relay: latest captions, drawing once.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/ProgressRelay.h"

namespace marovin::ui::testing {
namespace {

// Captions are state and drawing is a queue: a caption stays until a newer one replaces it, while
// lines and picture rows leave the relay with the Collect that returns them.
TEST(ProgressRelay, KeepsTheLatestCaptionsAndHandsDrawingOverOnce) {
  ProgressRelay relay;
  relay.TargetStarted("in.t3d", "out.wrl");
  relay.PassStarted(3, 17, "Processing Brushes");
  relay.Item(1, 0, "Brush1");
  // This replaces Brush1 before anyone has collected it, so the window never sees the first item.
  relay.Item(2, 0, "Brush2");
  relay.TextureShown("Rock", 4);
  const PreviewLine lines[] = {{0, 0, 5, 5}, {5, 5, 9, 0}};
  relay.PreviewLines(lines);
  ProgressSnapshot s = relay.Collect();
  EXPECT_EQ(s.Pos, "Processing Brushes");
  EXPECT_EQ(s.Progress, "Brush2");
  EXPECT_EQ(s.Pass, 3);
  EXPECT_EQ(s.PassCount, 17);
  EXPECT_EQ(s.TextureName, "Rock");
  EXPECT_EQ(s.UniqueMaterials, 4);
  EXPECT_EQ(s.TargetOutput, "out.wrl");
  EXPECT_EQ(s.Lines.size(), 2u);
  // With no report in between, the version stays the same and the captions are repeated, but the
  // two lines are not handed over again.
  ProgressSnapshot again = relay.Collect();
  EXPECT_EQ(again.Version, s.Version);  // nothing new
  EXPECT_TRUE(again.Lines.empty());
  EXPECT_EQ(again.Progress, "Brush2");

  // An empty first text is a value too: it blanks the position caption instead of keeping
  // Processing Brushes.
  relay.Status("", "Reading file");
  relay.PreviewLines(lines);
  relay.PreviewCleared(64, 32);  // drawing before the restart is dropped
  const std::uint32_t row[] = {1, 2};
  relay.PictureRows(0, 2, row);
  s = relay.Collect();
  EXPECT_EQ(s.Pos, "");
  EXPECT_EQ(s.Progress, "Reading file");
  EXPECT_TRUE(s.Cleared);
  EXPECT_EQ(s.ClearedWidth, 64);
  EXPECT_TRUE(s.Lines.empty());
  ASSERT_EQ(s.PictureRows.size(), 1u);
  EXPECT_EQ(s.PictureRows[0].Pixels, (std::vector<std::uint32_t>{1, 2}));
}

// A warning is signalled at once, without a Collect, as file, line and text joined by colons. A
// cancel request stays set until Reset clears it.
TEST(ProgressRelay, NoticesAreSignalledWithTheirPlaceAndCancelIsSeen) {
  ProgressRelay relay;
  QSignalSpy warnings(&relay, &ProgressRelay::Warning);
  relay.Warn(SourceLocation{"level.t3d", 12, {}}, "Input file contains badly formatted numbers");
  ASSERT_EQ(warnings.count(), 1);
  EXPECT_EQ(warnings[0][0].toString(), "level.t3d:12: Input file contains badly formatted numbers");
  EXPECT_FALSE(relay.CancelRequested());
  relay.RequestCancel();
  EXPECT_TRUE(relay.CancelRequested());
  relay.Reset();
  EXPECT_FALSE(relay.CancelRequested());
}

}  // namespace
}  // namespace marovin::ui::testing
