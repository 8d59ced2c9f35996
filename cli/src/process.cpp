/*
 * Runs a program found through PATH, waits for it to end and hands back its exit status and what
 * it wrote to stderr. The child's stdin and stdout are tied to /dev/null, and its stderr goes into
 * a pipe that is read to the end before the child is reaped.
 */
#include "skarnel/cli/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace skarnel::cli {

ProcessResult runProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) {
    result.errorOutput = "no program";
    return result;
  }
  int pipeEnds[2];
  // Both ends close on exec; the copy that dup2 puts on descriptor 2 does not, so stderr is what
  // the child keeps of the pipe.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    result.errorOutput = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);

  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  pid_t child = 0;
  const int status =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // posix_spawnp returns its error number and need not set errno.
  if (status != 0) {
    ::close(pipeEnds[0]);
    result.errorOutput = argv[0] + ": " + std::strerror(status);
    return result;
  }
  result.started = true;
  char buffer[4096];
  // Reading comes before waitpid: a child blocked on a full pipe would never exit. End of file
  // needs the parent's own write end closed first.
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.errorOutput.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and gives -1.
  result.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return result;
}

}  // namespace skarnel::cli
