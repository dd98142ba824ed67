#pragma once
// The command line's view of a running conversion: one progress line on stderr (at most ten
// updates a second, cut to the terminal's width, cleared when done), messages as
// "marovin: FILE:LINE: text" lines, and with -v the time of every pass.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/Progress.h"

namespace marovin::cli {

class TerminalProgress : public ConversionProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(std::string_view)>;

  struct Setup {
    bool ShowLine = false;  // a terminal, or --progress
    bool Timings = false;   // -v
    int Width = 80;         // columns of the line
    Sink Write;             // receives everything meant for stderr
    Clock Now = [] { return std::chrono::steady_clock::now(); };
  };

  explicit TerminalProgress(Setup setup);
  ~TerminalProgress() override;

  // Batch position shown before the file name ("2/5"); 0 total leaves it out.
  void SetBatch(int index, int total);
  // The file's conversion has ended: closes the last pass's timing and clears the line.
  void TargetFinished();
  // A message line of our own ("marovin: " + text), the progress line cleared first.
  void Message(std::string_view text);
  // Clears the progress line (before output on stdout, at exit).
  void ClearLine();

  void TargetStarted(const std::string& input, const std::string& output) override;
  void PassStarted(int pass, int passCount, std::string_view caption) override;
  void Status(std::string_view pos, std::string_view progress) override;
  void Item(std::int64_t item, std::int64_t itemCount, std::string_view text) override;
  void Warn(const SourceLocation& where, std::string_view text) override;

 private:
  void Show();
  void EndPassTiming();

  Setup setup_;
  std::string input_;
  std::string batch_;
  std::string pass_;
  std::string item_;
  bool lineShown_ = false;
  std::chrono::steady_clock::time_point lastShown_{};
  bool everShown_ = false;
  bool timing_ = false;
  std::string timingCaption_;
  std::chrono::steady_clock::time_point passStart_{};
};

// The columns of the terminal on file descriptor fd, else $COLUMNS, else 80.
int TerminalWidth(int fd);

}  // namespace marovin::cli
