/*
 * Checks the terminal progress line character by character, with no terminal and no real waiting.
 * A Line hands TerminalProgress a clock and a writer of its own, so a test moves now, calls the
 * progress methods and compares the text gathered in written. Tests clear written between steps to
 * see the output of the next calls alone.
 */
#include "cli/TerminalProgress.h"

#include <gtest/gtest.h>

namespace marovin::cli {
namespace {

using namespace std::chrono_literals;

// A progress line over a hand-moved clock, writing into a text.
struct Line {
  std::string written;
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<TerminalProgress> progress;
  // The callbacks capture this, so a Line must stay at the address where it was built.
  explicit Line(bool show, int width = 40, bool timings = false) {
    TerminalProgress::Setup s;
    s.ShowLine = show;
    s.Timings = timings;
    s.Width = width;
    s.Write = [this](std::string_view t) { written += t; };
    s.Now = [this] { return now; };
    progress = std::make_unique<TerminalProgress>(std::move(s));
  }
};

TEST(TerminalProgress, AtMostTenUpdatesASecondOnOneLineCutToTheWidth) {
  Line l(true, 20);
  l.progress->TargetStarted("level.t3d", "level.wrl");
  EXPECT_EQ(l.written, "\rlevel.t3d          ");  // padded to width - 1
  l.written.clear();
  for (int i = 0; i < 50; ++i) {
    // The clock ends 500 ms after the first drawing. One redraw per 100 ms makes 5, and the fifth
    // falls on item 49, the state expected below.
    l.now += 10ms;  // half a second in all
    l.progress->Item(i, 50, "Brush" + std::to_string(i));
  }
  int updates = 0;
  for (char c : l.written) updates += c == '\r';
  EXPECT_EQ(updates, 5);
  // The last shown state, cut to 19 columns.
  EXPECT_EQ(l.written.substr(l.written.rfind('\r')), "\rlevel.t3d: Brush49 ");
  EXPECT_EQ(l.written.find('\n'), std::string::npos);
  l.written.clear();
  l.progress->TargetFinished();
  EXPECT_EQ(l.written, "\r" + std::string(19, ' ') + "\r");  // cleared
  l.written.clear();
  l.progress->TargetFinished();
  EXPECT_EQ(l.written, "");  // nothing left to clear
}

TEST(TerminalProgress, CutNeverSplitsAUtf8Character) {
  Line l(true, 12);
  // Width 12 leaves 11 bytes, room for ten letters and half of the two-byte character; a blank
  // takes the place of that half.
  l.progress->TargetStarted("abcdefghij\xC3\xA9z.t3d", "");  // é straddles column 11
  EXPECT_EQ(l.written, "\rabcdefghij ");
}

TEST(TerminalProgress, MessagesClearTheLineAndNameThePlace) {
  Line l(true, 30);
  l.progress->SetBatch(2, 5);
  l.progress->TargetStarted("a.t3d", "a.wrl");
  // Moves past the 100 ms limit, so the pass is drawn at once.
  l.now += 1s;
  l.progress->PassStarted(6, 17, "Processing Brushes");
  EXPECT_EQ(l.written.substr(l.written.rfind('\r')), "\r2/5 a.t3d [6/17] Processing B") << l.written;
  l.written.clear();
  l.progress->Warn(SourceLocation{"a.t3d", 12, "Brush3"}, "Input file contains badly formatted numbers");
  EXPECT_EQ(l.written, "\r" + std::string(29, ' ') + "\r" +
                           "marovin: a.t3d:12: actor Brush3: Input file contains badly formatted numbers\n");
}

TEST(TerminalProgress, NoLineWhenNotShownButMessagesAndTimings) {
  Line l(false, 40, true);
  l.progress->TargetStarted("a.t3d", "a.wrl");
  l.progress->PassStarted(1, 17, "Pre-scan");
  l.now += 1500ms;
  l.progress->Item(1, 0, "Brush0");
  // Starting a pass closes the one before: 1500 ms go to pass 1, and the 2 ms after it to pass 3,
  // closed by TargetFinished.
  l.progress->PassStarted(3, 17, "");
  l.now += 2ms;
  l.progress->TargetFinished();
  EXPECT_EQ(l.written,
            "marovin: a.t3d: pass 1 Pre-scan: 1.500 s\n"
            "marovin: a.t3d: pass 3: 0.002 s\n");
}

}  // namespace
}  // namespace marovin::cli
