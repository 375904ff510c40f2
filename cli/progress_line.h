#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compare/comparison_progress.h"
#include "platform/log.h"

namespace csvshare {

// The text of the progress line: "3 of 40 files, 1.2 GiB read, 356.4 MiB/s",
// or "3/40 1.2G 356.4M/s" where that does not fit. The text stays out of the
// terminal's last column, where some consoles wrap at once (a wrapped line
// can no longer be erased); it is cut short on a very narrow terminal.
// `columns` 0 (a width the system does not tell) takes the short form.
std::string progressText(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytes,
                         double seconds, int columns);

// The columns that `text` takes on a terminal, at most: a character beyond
// ASCII counts two, as the widest do.
int columnsTaken(std::string_view text);

// What the progress line shows and when it is due, apart from the clock and
// the terminal. Nothing is due in the first second, so a short run draws
// nothing; after that the line is due ten times a second at most.
//
// The line is drawn where the cursor stands: at the start of a line, or,
// from `startColumn` on, after text that must stay on that line (the
// overwrite question, answered from a pipe, has no line feed after it).
// There it takes the room left, and backspaces take it off again, so the
// text before it stays as it was; with too little room nothing is drawn
// until a log entry has moved on to a new line.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietStart = std::chrono::seconds(1);
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);
  // Less room than this after other text shows too little to be of use.
  static constexpr int kNarrowestRoom = 12;

  explicit ProgressLine(Clock::time_point start, int startColumn = 0)
      : start_(start), due_(start + kQuietStart), startColumn_(startColumn) {}

  void filesFound(std::size_t count) { filesTotal_ = count; }
  void bytesRead(std::size_t count) { bytes_ += count; }
  void fileDone() { ++filesDone_; }

  bool isDue(Clock::time_point now) const { return now >= due_; }
  // The bytes that put the figures at `now` in place of the line shown.
  std::string redraw(Clock::time_point now, int columns);
  // "\r", spaces over the line shown, "\r" (after other text: backspaces,
  // spaces, backspaces): on every terminal, without escape sequences that
  // a Windows console may not take. Empty when none is shown.
  std::string erasure() const;
  const std::string& shown() const { return shown_; }
  // The erasure; nothing is shown afterwards.
  std::string clear();
  // A log entry, ended by a line feed, stands where the line was: from now
  // on the line starts a line of its own.
  void movedToLineStart() { startColumn_ = 0; }

 private:
  Clock::time_point start_;
  Clock::time_point due_;
  std::size_t filesTotal_ = 0;
  std::size_t filesDone_ = 0;
  std::uint64_t bytes_ = 0;
  int startColumn_;
  std::string shown_;
};

// The progress line of a comparison on standard error, which must be a
// terminal, drawn from `startColumn` on (see ProgressLine). Log entries make
// way for it while it lives; it is taken off the terminal when it goes, and
// when an ending signal ends the process.
class TerminalProgress final : public ComparisonProgress, public StatusLine {
 public:
  explicit TerminalProgress(int startColumn);
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void filesFound(std::size_t count) override;
  void bytesRead(std::size_t count) override;
  void fileDone() override;

  std::string erasure() const override { return line_.erasure(); }
  std::string drawingAfterEntry() override;

 private:
  void redrawIfDue();
  void keepErasureForEndingSignals() const;

  ProgressLine line_;
};

}  // namespace csvshare
