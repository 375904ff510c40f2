/*
 * Draws the comparison's progress on a terminal. progressText formats the figures in a full and a
 * compact form; ProgressLine keeps the counts, the due time and the text shown, and gives the
 * bytes that replace or erase it; TerminalProgress feeds comparison events into it and writes
 * those bytes to standard error. Each redraw starts with the erasure of the old text, and the
 * erasure for ending signals is stored anew whenever the shown text changes.
 */
#include "cli/progress_line.h"

#include <array>
#include <cstdio>

#include "platform/console.h"
#include "platform/early_end.h"

namespace csvshare {
namespace {

// 1536 gives "1.5 KiB", or "1.5K" in compact form.
std::string byteAmount(double bytes, bool compact) {
  static constexpr std::array<const char*, 6> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  // Divides by 1024 until below 1024 or at PiB: 1536 becomes 1.5 in unit KiB.
  for (; bytes >= 1024 && unit + 1 < kUnits.size(); ++unit) {
    bytes /= 1024;
  }
  char text[32];
  // Whole bytes get no decimal; a precision of 1 for %.*s keeps only the unit's first letter, so
  // compact 1536 is "1.5K".
  const char* format = unit == 0 ? "%.0f%s%.*s" : "%.1f%s%.*s";
  std::snprintf(text, sizeof text, format, bytes, compact ? "" : " ", compact ? 1 : 3,
                kUnits[unit]);
  return text;
}

}  // namespace

int columnsTaken(std::string_view text) {
  int columns = 0;
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      ++columns;
    } else if (byte >= 0xC0) {
      // Continuation bytes 0x80 to 0xBF add nothing, so each multi-byte character counts two once.
      columns += 2;  // the first byte of a character beyond ASCII
    }
  }
  return columns;
}

std::string progressText(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytes,
                         double seconds, int columns) {
  // No elapsed time gives a rate of 0 rather than a division by zero.
  double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  std::string full = std::to_string(filesDone) + " of " + std::to_string(filesTotal) + " files, " +
                     byteAmount(static_cast<double>(bytes), false) + " read, " +
                     byteAmount(rate, false) + "/s";
  std::string compact = std::to_string(filesDone) + "/" + std::to_string(filesTotal) + " " +
                        byteAmount(static_cast<double>(bytes), true) + " " +
                        byteAmount(rate, true) + "/s";
  if (columns <= 0) {
    return compact;
  }
  // The last column is left free: 80 columns give room for 79 bytes; a compact text still too long
  // is cut.
  auto room = static_cast<std::size_t>(columns - 1);
  if (full.size() <= room) {
    return full;
  }
  return compact.substr(0, room);
}

std::string ProgressLine::redraw(Clock::time_point now, int columns) {
  // Due again 100 ms after this draw, whether or not anything is drawn.
  due_ = now + kRedrawInterval;
  std::chrono::duration<double> elapsed = now - start_;
  // Taken from the old text before it is replaced, so the bytes first remove it, then write the
  // new one.
  std::string bytes = erasure();
  if (startColumn_ == 0) {
    shown_ = progressText(filesDone_, filesTotal_, bytes_, elapsed.count(), columns);
  } else if (columns - startColumn_ >= kNarrowestRoom) {
    shown_ = progressText(filesDone_, filesTotal_, bytes_, elapsed.count(), columns - startColumn_);
  } else {
    shown_.clear();
  }
  return bytes + shown_;
}

std::string ProgressLine::erasure() const {
  if (shown_.empty()) {
    return {};
  }
  if (startColumn_ != 0) {
    // Back to where the text began, spaces over it, back again: the text before it stays.
    const std::string back(shown_.size(), '\b');
    return back + std::string(shown_.size(), ' ') + back;
  }
  // "\r", one space per byte shown, "\r": the cursor ends at the line start.
  std::string bytes(shown_.size() + 2, ' ');
  bytes.front() = '\r';
  bytes.back() = '\r';
  return bytes;
}

std::string ProgressLine::clear() {
  std::string bytes = erasure();
  shown_.clear();
  return bytes;
}

TerminalProgress::TerminalProgress(int startColumn)
    : line_(ProgressLine::Clock::now(), startColumn) {
  // Registered as the status line for the log; the destructor unregisters it before taking the
  // line off.
  setStatusLine(this);
}

TerminalProgress::~TerminalProgress() {
  setStatusLine(nullptr);
  if (std::string bytes = line_.clear(); !bytes.empty()) {
    // Nothing is shown after this write, so ending signals get nothing left to erase.
    setLineErasureAtEnd({});
    writeStandardError(bytes);
  }
}

std::string TerminalProgress::drawingAfterEntry() {
  // The entry ended with a line feed, so the line now starts at column 0; the stored erasure
  // follows, and the shown text is drawn again after the entry.
  line_.movedToLineStart();
  keepErasureForEndingSignals();
  return line_.shown();
}

void TerminalProgress::filesFound(std::size_t count) {
  line_.filesFound(count);
}

void TerminalProgress::bytesRead(std::size_t count) {
  line_.bytesRead(count);
  redrawIfDue();
}

void TerminalProgress::fileDone() {
  line_.fileDone();
  redrawIfDue();
}

void TerminalProgress::redrawIfDue() {
  auto now = ProgressLine::Clock::now();
  if (line_.isDue(now)) {
    // The width is asked on every redraw, so a resized terminal is followed.
    std::string bytes = line_.redraw(now, standardErrorColumns());
    // Kept before it is drawn: a signal in between erases spaces, no harm.
    keepErasureForEndingSignals();
    writeStandardError(bytes);
  }
}

void TerminalProgress::keepErasureForEndingSignals() const {
  setLineErasureAtEnd(line_.erasure());
}

}  // namespace csvshare
