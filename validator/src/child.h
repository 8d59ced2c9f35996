// One check in a child process of its own, so that a plug-in that crashes,
// aborts or hangs costs that check alone: a fork on Linux, the validator
// started once more on Windows (its arguments name the check). The child
// hands back an Answer through a pipe; the parent turns a child that ends
// without one, or does not end in time, into a FAIL with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session.h"

namespace skarnel::validate {

// What a child reports besides its outcome, for the run's totals.
struct Answer {
  Outcome outcome;
  uint64_t processCalls = 0;  // processReplacing calls made
  uint64_t processHeap = 0;   // heap calls counted inside them
  bool interrupted = false;   // the run was stopped by a signal before the child answered
};

// While one lives, SIGINT, SIGTERM and SIGHUP (Ctrl+C and Ctrl+Break, and
// a closed console, on Windows) stop the run: the running child is ended at
// once and answers interrupted. The handlers before it come back after it.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};
// The signal that stopped the run, or 0.
int interruption();

// The one line an answer travels as, and back; decode answers false for a
// text that is not one.
std::string encodeAnswer(const Answer& answer);
bool decodeAnswer(const std::string& text, Answer& answer);

constexpr double kStuckSeconds = 30.0;
constexpr double kWallFactor = 4.0;

#if defined(_WIN32)
// The argument of `command` that runChild replaces by the pipe's number.
constexpr const char* kPipeArgument = "{pipe}";
// Starts `command` (the program, then its arguments) with the write end of a
// pipe in place of kPipeArgument, and gives it `seconds` of CPU time (the
// wall-clock time the system may add for a busy machine aside) to end.
Answer runChild(const std::vector<std::string>& command, double seconds);
// In the child: the pipe the parent named, for answerAndExit.
bool openAnswerPipe(const std::string& pipe);
#else
// Forks; the child runs `work` in a process group of its own and hands its
// answer to answerAndExit. The child has `seconds` of CPU time on its
// busiest thread: a busy machine, which gives it less of the wall clock, does
// not make a slow plug-in a hanging one. One that uses no CPU time at all
// for kStuckSeconds (a deadlock, a wait for nothing) is stuck; one that
// needs more than the CPU time is slow or spinning; and the wall clock ends
// every child after kWallFactor times `seconds`.
Answer runChild(const std::function<Answer()>& work, double seconds);
#endif

// In a child: sends `answer` to the parent and ends the process at once,
// whatever threads the plug-in left running.
[[noreturn]] void answerAndExit(const Answer& answer);

}  // namespace skarnel::validate
