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

extern "C" void onStoppingSignal(int number) {
  if (!stopRequested.exchange(true)) return;
  // The second one: only async-signal-safe calls from here on.
  for (auto& slot : temporaries) {
    const char* path = slot.exchange(nullptr);
    if (path != nullptr) ::unlink(path);
  }
  std::signal(number, SIG_DFL);
  std::raise(number);
}

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onStoppingSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kStoppingSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kStoppingSignals) sigaction(number, &action, nullptr);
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

void forgetTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) temporaries[slot].store(nullptr);
}

}  // namespace skarnel::cli
