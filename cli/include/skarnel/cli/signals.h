// Signals that end a run. SIGINT, SIGTERM and SIGHUP set a flag that the
// work polls between steps, so that it stops cleanly: pending files removed,
// a message, exit code 130. A second such signal, or the first one when the
// work has not stopped within a second (a plug-in that hangs), removes every
// pending temporary file at once and ends the process by that signal. A closed pipe and a file size
// limit fail the write instead of killing the process.
#pragma once

#include <atomic>
#include <string>

namespace skarnel::cli {

void installSignalHandlers();

// Set once a stopping signal has arrived.
const std::atomic<bool>& interruptFlag();
bool interrupted();
// Throws the interruption Failure ("WHAT: interrupted; nothing written")
// if a stopping signal has arrived.
void stopIfInterrupted(const std::string& what);

// Temporary files that the second signal removes. `path` must stay valid
// until it is forgotten. Answers a slot for forgetTemporary (-1 if every
// slot is taken, which forgetTemporary ignores).
int rememberTemporary(const char* path);
void forgetTemporary(int slot);
// Unlinks every remembered file; async-signal-safe.
void removePendingFiles();

}  // namespace skarnel::cli
