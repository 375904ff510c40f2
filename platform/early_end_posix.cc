// POSIX: the ending signals, and what they and the log's fatal operation undo.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/early_end.h"
#include "platform/posix_system.h"

namespace csvshare {
namespace {

// The process-wide state that the handler reads. A text is published by
// setting its length last, so the handler never sees one half written; a
// signal arriving meanwhile sees none, as if it had come a moment earlier.
struct HeldText {
  char bytes[PATH_MAX + 1];
  std::atomic<std::size_t> length{0};

  bool hold(std::string_view text) {
    length.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (text.size() >= sizeof bytes) {
      return false;
    }
    if (!text.empty()) {  // an empty view may have no data pointer at all
      std::memcpy(bytes, text.data(), text.size());
    }
    bytes[text.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    length.store(text.size(), std::memory_order_relaxed);
    return true;
  }
  void release() { length.store(0, std::memory_order_relaxed); }
};

HeldText temporaryFile;
HeldText lineErasure;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only calls that are safe in a signal handler.
void undoRunTraces() {
  if (std::size_t length = lineErasure.length.load(std::memory_order_relaxed); length != 0) {
    // The process is ending: nothing is left to do about a failed write.
    ssize_t written = ::write(STDERR_FILENO, lineErasure.bytes, length);
    (void)written;
  }
  if (temporaryFile.length.load(std::memory_order_relaxed) != 0) {
    ::unlink(temporaryFile.bytes);
  }
}

extern "C" void endOnSignal(int signal) {
  undoRunTraces();
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // this handler runs, takes it as soon as it is let through.
  ::raise(signal);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);  // not reached
}

sigset_t endingSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int signal : kEndingSignals) {
    ::sigaddset(&set, signal);
  }
  return set;
}

bool startedIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void handleEndingSignals() {
  struct sigaction action {};
  action.sa_handler = endOnSignal;
  action.sa_flags = SA_RESETHAND;
  // One ending signal at a time: a second one waits until the first is done.
  action.sa_mask = endingSignals();
  for (int signal : kEndingSignals) {
    if (!startedIgnored(signal)) {
      ::sigaction(signal, &action, nullptr);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void setLineErasureAtEnd(std::string_view bytes) {
  if (!lineErasure.hold(bytes)) {
    lineErasure.release();
  }
}

void removeTemporaryFileAtEnd() {
  if (temporaryFile.length.load(std::memory_order_relaxed) != 0) {
    ::unlink(temporaryFile.bytes);
    temporaryFile.release();
  }
}

bool holdTemporaryFile(std::string_view path) {
  return temporaryFile.hold(path);
}

void releaseTemporaryFile() {
  temporaryFile.release();
}

EndingSignalsDeferred::EndingSignalsDeferred() {
  const sigset_t ending = endingSignals();
  ::sigprocmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsDeferred::~EndingSignalsDeferred() {
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace csvshare
