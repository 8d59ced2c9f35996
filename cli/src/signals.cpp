#include "skarnel/cli/signals.h"

#include <unistd.h>

#include <csignal>

#include "skarnel/cli/failure.h"

namespace skarnel::cli {

namespace {

std::atomic<bool> stopRequested{false};

// More than a run ever has pending at once (a job's output and a picture's
// files).
constexpr int kTemporarySlots = 512;
std::atomic<const char*> temporaries[kTemporarySlots];

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long the work has to reach a point where it stops cleanly (a block
// boundary) after the first signal: a plug-in that hangs never does.
constexpr unsigned kGraceSeconds = 1;

std::atomic<int> firstSignal{0};

// Only async-signal-safe calls: the pending files go, and the signal ends
// the process as if it had no handler.
void endByTheSignal(int number) {
  removePendingFiles();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

extern "C" void onStoppingSignal(int number) {
  if (!stopRequested.exchange(true)) {
    firstSignal.store(number);
    ::alarm(kGraceSeconds);
    return;
  }
  endByTheSignal(number);
}

extern "C" void onGraceOver(int) {
  const int number = firstSignal.load();
  endByTheSignal(number != 0 ? number : SIGTERM);
}

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onStoppingSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kStoppingSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kStoppingSignals) sigaction(number, &action, nullptr);
  struct sigaction grace = action;
  grace.sa_handler = onGraceOver;
  sigaction(SIGALRM, &grace, nullptr);
  // A file size limit then fails the write with EFBIG instead of killing us
  // with a half-written file; a closed pipe fails the write alike.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& interruptFlag() { return stopRequested; }

bool interrupted() { return stopRequested.load(std::memory_order_relaxed); }

void stopIfInterrupted(const std::string& what) {
  if (interrupted()) throw Failure(kExitInterrupted, what + ": interrupted; nothing written");
}

int rememberTemporary(const char* path) {
  for (int i = 0; i < kTemporarySlots; ++i) {
    const char* empty = nullptr;
    if (temporaries[i].compare_exchange_strong(empty, path)) return i;
  }
  return -1;
}

void removePendingFiles() {
  for (auto& slot : temporaries) {
    const char* path = slot.exchange(nullptr);
    if (path != nullptr) ::unlink(path);
  }
}

void forgetTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) temporaries[slot].store(nullptr);
}

}  // namespace skarnel::cli
