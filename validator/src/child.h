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
};

// The one line an answer travels as, and back; decode answers false for a
// text that is not one.
std::string encodeAnswer(const Answer& answer);
bool decodeAnswer(const std::string& text, Answer& answer);

#if defined(_WIN32)
// The argument of `command` that runChild replaces by the pipe's number.
constexpr const char* kPipeArgument = "{pipe}";
// Starts `command` (the program, then its arguments) with the write end of a
// pipe in place of kPipeArgument, and waits at most `seconds` for it to end.
Answer runChild(const std::vector<std::string>& command, double seconds);
// In the child: the pipe the parent named, for answerAndExit.
bool openAnswerPipe(const std::string& pipe);
#else
// Forks; the child runs `work` and hands its answer to answerAndExit. Waits
// at most `seconds` for it.
Answer runChild(const std::function<Answer()>& work, double seconds);
#endif

// In a child: sends `answer` to the parent and ends the process at once,
// whatever threads the plug-in left running.
[[noreturn]] void answerAndExit(const Answer& answer);

}  // namespace skarnel::validate
