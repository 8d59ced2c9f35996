// A plug-in that ends the process itself, with exit or _exit in its entry
// point or its processing, would leave a run that wrote nothing looking like
// a success (exit code 0, no message). While a subcommand works, both are
// caught: the message is told, the pending files go and the code is never 0.
// _exit is caught by defining it here, in the executable, which exports it
// to the plug-ins it loads (see cli/CMakeLists.txt); exit by an atexit handler.
#include "skarnel/cli/process_end.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/signals.h"

namespace skarnel::cli {

namespace {

// The process whose work is guarded: a child forked from it is not.
std::atomic<pid_t> guarded{0};

bool isGuarded() {
  const pid_t process = guarded.load();
  return process != 0 && process == ::getpid();
}

[[noreturn]] void endProcess(int code) {
  ::syscall(SYS_exit_group, code);
  __builtin_unreachable();
}

// Async-signal-safe, as _exit must be.
[[noreturn]] void endUnfinished() {
  static constexpr char kMessage[] =
      "skarnel: the plug-in ended the process before the work was done; nothing written\n";
  const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  static_cast<void>(written);
  removePendingFiles();
  endProcess(kExitPlugin);
}

extern "C" void onExit() {
  if (isGuarded()) endUnfinished();
}

}  // namespace

void guardProcessEnd() {
  static const bool registered = std::atexit(onExit) == 0;
  static_cast<void>(registered);
  guarded.store(::getpid());
}

void releaseProcessEnd() { guarded.store(0); }

}  // namespace skarnel::cli

extern "C" [[noreturn]] void _exit(int status) {
  if (skarnel::cli::isGuarded()) skarnel::cli::endUnfinished();
  skarnel::cli::endProcess(status);
}
