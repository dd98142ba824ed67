/*
 * Keeps the parts of one progress line (batch position, input, pass, item) in separate strings
 * that the callbacks overwrite, and Show joins and draws them. All output goes through
 * setup_.Write. lineShown_ tells whether a line is on screen, so a message blanks it first and the
 * next update draws it again. Pass timing is a separate state: PassStarted opens it, and the next
 * PassStarted or TargetFinished reports and closes it.
 */
#include "cli/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace marovin::cli {

namespace {

constexpr std::chrono::milliseconds kMinInterval{100};  // ten updates a second

// Cuts a text to at most n bytes without splitting a UTF-8 sequence.
std::string CutToWidth(std::string s, size_t n) {
  if (s.size() <= n) return s;
  // With a two-byte letter in bytes 3 and 4 and n = 4, s[4] is a continuation byte, so cut steps
  // back to 3 and the whole letter goes.
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s;
}

std::string FormatSeconds(std::chrono::steady_clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", std::chrono::duration<double>(d).count());
  return buf;
}

}  // namespace

int TerminalWidth(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* c = std::getenv("COLUMNS")) {
    const int n = std::atoi(c);
    if (n > 0) return n;
  }
  return 80;
}

TerminalProgress::TerminalProgress(Setup setup) : setup_(std::move(setup)) {
  // Keeps Width - 1 in Show positive before its cast to size_t.
  if (setup_.Width < 10) setup_.Width = 10;
}

TerminalProgress::~TerminalProgress() { ClearLine(); }

void TerminalProgress::SetBatch(int index, int total) {
  batch_ = total > 1 ? std::to_string(index) + "/" + std::to_string(total) + " " : "";
}

void TerminalProgress::TargetStarted(const std::string& input, const std::string&) {
  input_ = input;
  pass_.clear();
  item_.clear();
  Show();
}

void TerminalProgress::PassStarted(int pass, int passCount, std::string_view caption) {
  // Must come first: the previous pass is reported from timingCaption_ and passStart_, which are
  // overwritten below.
  EndPassTiming();
  std::string number = "[";
  number += std::to_string(pass);
  number += '/';
  number += std::to_string(passCount);
  number += ']';
  pass_ = caption.empty() ? number : number + " " + std::string(caption);
  item_.clear();
  if (setup_.Timings) {
    timing_ = true;
    timingCaption_ = "pass ";
    timingCaption_ += std::to_string(pass);
    if (!caption.empty()) {
      timingCaption_ += ' ';
      timingCaption_ += caption;
    }
    passStart_ = setup_.Now();
  }
  Show();
}

void TerminalProgress::Status(std::string_view pos, std::string_view progress) {
  // An empty pos keeps the current pass label and changes the item alone.
  if (!pos.empty()) pass_ = pos;
  item_ = progress;
  Show();
}

void TerminalProgress::Item(std::int64_t, std::int64_t, std::string_view text) {
  item_ = text;
  Show();
}

void TerminalProgress::Warn(const SourceLocation& where, std::string_view text) {
  const std::string place = where.Text();
  Message(place.empty() ? std::string(text) : place + ": " + std::string(text));
}

void TerminalProgress::Message(std::string_view text) {
  ClearLine();
  setup_.Write("marovin: " + std::string(text) + "\n");
}

void TerminalProgress::TargetFinished() {
  EndPassTiming();
  ClearLine();
}

void TerminalProgress::EndPassTiming() {
  if (!timing_) return;
  timing_ = false;
  Message(input_ + ": " + timingCaption_ + ": " + FormatSeconds(setup_.Now() - passStart_));
}

void TerminalProgress::ClearLine() {
  if (!lineShown_) return;
  // A return, Width - 1 spaces and a return: this covers exactly the columns Show fills and leaves
  // the cursor at the left edge.
  std::string blank(static_cast<size_t>(setup_.Width + 1), ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  setup_.Write(blank);
  lineShown_ = false;
}

void TerminalProgress::Show() {
  if (!setup_.ShowLine) return;
  const auto now = setup_.Now();
  // everShown_ lets the first draw through whatever the clock reads. A skipped update stays in the
  // members, so a later draw shows it unless it was overwritten.
  if (everShown_ && now - lastShown_ < kMinInterval) return;
  everShown_ = true;
  lastShown_ = now;
  std::string line = batch_ + input_;
  if (!pass_.empty()) line += " " + pass_;
  if (!item_.empty()) line += ": " + item_;
  // The last column stays free: writing into it wraps on some terminals.
  line = CutToWidth(line, static_cast<size_t>(setup_.Width - 1));
  // The padding wipes out what a longer earlier line left on the right.
  line.resize(static_cast<size_t>(setup_.Width - 1), ' ');
  setup_.Write("\r" + line);
  lineShown_ = true;
}

}  // namespace marovin::cli
