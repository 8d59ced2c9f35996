// Helpers of the command-line tests: a temporary folder per test, whole-file
// reads and writes, and running a program with its output captured.
#pragma once

#include <string>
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
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), stdin on /dev/null. With
// fileSizeLimit > 0 the child may write no file larger than that many bytes.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     long fileSizeLimit = 0);

// Lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace skarnel::cli
