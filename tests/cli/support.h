// Helpers of the command-line tests: a temporary folder per test, whole-file
// reads and writes, and running a program with its output captured.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace skarnel::cli {

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path(const std::string& name) const;
  const std::string& root() const { return root_; }
  // Names in the folder, sorted (hidden ones included).
  std::vector<std::string> list() const;

 private:
  std::string root_;
};

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

struct RunResult {
  int exitCode = -1;  // -1 if killed by a signal
  int signal = 0;     // the signal that ended it, if one did
  double seconds = 0.0;
  std::string out;
  std::string err;
};

struct RunOptions {
  long fileSizeLimit = 0;       // > 0: the child may write no file larger than this
  int signal = 0;               // sent to the child at each of signalAtMs, if not 0
  std::vector<int> signalAtMs;  // milliseconds after the start, rising
  std::string standardInput;    // a file for stdin instead of /dev/null
  int timeoutSeconds = 120;     // then the child is killed
  // Polled while the child runs: once it answers true, the child gets
  // `signal` (SIGTERM if 0), once.
  std::function<bool()> signalWhen;
  // Set in the child's environment (an empty value unsets).
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs `program` with `args` (no shell), stdin on /dev/null, and waits for
// it, killing it after the timeout.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     long fileSizeLimit = 0);

// Runs `first | second` (each argv[0] looked up in PATH, no shell), the
// first's stdin from `input` (/dev/null if empty), and waits for both,
// killing them after `timeoutSeconds`. Answers each one's result (the
// second's stdout is its `out`).
std::pair<RunResult, RunResult> runPipeline(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second,
                                            const std::string& input, int timeoutSeconds = 120);

// Lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace skarnel::cli
