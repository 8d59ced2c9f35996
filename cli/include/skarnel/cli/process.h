// Child processes, started without a shell: the arguments reach the program
// as they are, so no file name can change the command.
#pragma once

#include <string>
#include <vector>

namespace skarnel::cli {

struct ProcessResult {
  bool started = false;
  int exitStatus = -1;      // the child's exit status, or -1 if it did not exit normally
  std::string errorOutput;  // what it wrote to stderr (the start failure's reason if not started)
};

// Runs argv[0] (looked up in PATH) with stdin and stdout on /dev/null and
// its stderr collected, and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv);

}  // namespace skarnel::cli
