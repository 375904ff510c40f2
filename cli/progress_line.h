#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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

// What the progress line shows and when it is due, apart from the clock and
// the terminal. Nothing is due in the first second, so a short run draws
// nothing; after that the line is due ten times a second at most.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietStart = std::chrono::seconds(1);
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);

  explicit ProgressLine(Clock::time_point start) : start_(start), due_(start + kQuietStart) {}

  void filesFound(std::size_t count) { filesTotal_ = count; }
  void bytesRead(std::size_t count) { bytes_ += count; }
  void fileDone() { ++filesDone_; }

  bool isDue(Clock::time_point now) const { return now >= due_; }
  // The bytes that put the figures at `now` in place of the line shown.
  std::string redraw(Clock::time_point now, int columns);
  // "\r", spaces over the line shown, "\r": on every terminal, without
  // escape sequences that a Windows console may not take. Empty when none
  // is shown.
  std::string erasure() const;
  const std::string& shown() const { return shown_; }
  // The erasure; nothing is shown afterwards.
  std::string clear();

 private:
  Clock::time_point start_;
  Clock::time_point due_;
  std::size_t filesTotal_ = 0;
  std::size_t filesDone_ = 0;
  std::uint64_t bytes_ = 0;
  std::string shown_;
};

// The progress line of a comparison on standard error, which must be a
// terminal. Log entries make way for it while it lives; it is taken off the
// terminal when it goes.
class TerminalProgress final : public ComparisonProgress, public StatusLine {
 public:
  TerminalProgress();
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void filesFound(std::size_t count) override;
  void bytesRead(std::size_t count) override;
  void fileDone() override;

  std::string erasure() const override { return line_.erasure(); }
  std::string drawing() const override { return line_.shown(); }

 private:
  void redrawIfDue();

  ProgressLine line_;
};

}  // namespace csvshare
