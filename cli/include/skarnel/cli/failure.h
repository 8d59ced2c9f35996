// Failures of the command-line tools, each with the process exit code it
// ends in. Their messages are one line, fit to print after "skarnel: ".
#pragma once

#include <stdexcept>
#include <string>

namespace skarnel::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,         // a file could not be rendered or written
  kExitUsage = 2,          // the command line asks for something impossible
  kExitPlugin = 3,         // the plug-in cannot be loaded or is unsuitable
  kExitInterrupted = 130,  // SIGINT or SIGTERM
};

class Failure : public std::runtime_error {
 public:
  Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// A request the tool refuses before doing anything: unknown parameter,
// impossible value, bad option combination.
inline Failure usageError(const std::string& message) { return {kExitUsage, message}; }
// A file that cannot be read, written or replaced.
inline Failure fileError(const std::string& message) { return {kExitFailed, message}; }
// A plug-in that does not load or does not fit.
inline Failure pluginError(const std::string& message) { return {kExitPlugin, message}; }

}  // namespace skarnel::cli
