/*
 * Runs child programs for tests and gathers what they leave behind: exit status, output and error
 * text, and files in a temporary folder. Output goes to temporary files rather than to pipes read
 * by the parent, so a child can write any amount without blocking while the parent merely polls
 * for its end. Both ways of running follow the same path: create the files, fork, redirect and
 * exec in the child, wait with a time limit, then read the files back and unlink them.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace skarnel::cli {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skarnel-cli-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern is a mutable string and holds the real
  // name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, error);
}

std::string TempFolder::path(const std::string& name) const {
  // An empty name gives the folder itself, without a trailing slash.
  return name.empty() ? root_ : root_ + "/" + name;
}

std::vector<std::string> TempFolder::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that can't be opened yields an empty string, the same as an empty file.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     long fileSizeLimit) {
  RunOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return runProgram(program, args, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  char outName[] = "/tmp/skarnel-run-out-XXXXXX";
  char errName[] = "/tmp/skarnel-run-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  // The pointers borrow the strings of `program` and `args`, which therefore have to stay
  // unchanged until the exec; the closing null marks the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open(
        options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str(), O_RDONLY);
    ::dup2(input, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // This runs after the fork, so the test process keeps its own environment.
    for (const auto& [name, value] : options.environment) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // The limit outlasts the exec and also covers the captured stdout and stderr, since both are
    // regular files here.
    if (options.fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  const auto started = std::chrono::steady_clock::now();
  // With signal 0 the index starts past the end, which turns the schedule off: for times {100,
  // 300} it starts at 2.
  size_t signalled = options.signal == 0 ? options.signalAtMs.size() : 0;
  bool signalledWhen = false;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // One scheduled signal at most goes out per pass, so times {100, 102} still arrive as two
    // signals, about 5 ms or more apart.
    if (signalled < options.signalAtMs.size() &&
        elapsed >= std::chrono::milliseconds(options.signalAtMs[signalled])) {
      ::kill(child, options.signal);
      ++signalled;
    }
    if (options.signalWhen && !signalledWhen && options.signalWhen()) {
      ::kill(child, options.signal != 0 ? options.signal : SIGTERM);
      signalledWhen = true;
    }
    // SIGKILL can't be caught, so the blocking wait that follows ends and reaps the child; the
    // result then shows exit code -1 and signal 9.
    if (elapsed >= std::chrono::seconds(options.timeoutSeconds)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(outFd);
  ::close(errFd);
  RunResult result;
  // A real exit status lies in 0 to 255, so -1 can't be mistaken for one; 127 is also what the
  // child returns when the exec fails.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Opening by name starts at offset 0, whereas outFd shares its offset with the child and would
  // stand at the end of the output.
  result.out = readBytes(outName);
  result.err = readBytes(errName);
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The other ends of the pipe too: a reader holding its write end would
    // never see the end of the stream.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) ::close(descriptor);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return child;
}

// Waits for `child` until `deadline`, then kills it.
int waitUntil(pid_t child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the deadline is checked about
  // every 5 ms.
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::pair<RunResult, RunResult> runPipeline(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second,
                                            const std::string& input, int timeoutSeconds) {
  char names[4][32] = {"/tmp/skarnel-pipe-XXXXXX", "/tmp/skarnel-pipe-XXXXXX",
                       "/tmp/skarnel-pipe-XXXXXX", "/tmp/skarnel-pipe-XXXXXX"};
  int files[4];
  for (int i = 0; i < 4; ++i) files[i] = ::mkstemp(names[i]);  // 1st err, 2nd out, 2nd err, spare
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  const int source = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
  const pid_t one = spawn(first, source, ends[1], files[0]);
  // Both children have to be forked before the parent closes its pipe ends, as each inherits its
  // end from here. The parent's closing then matters too: a write end left open would keep the
  // second program from seeing the end of its input.
  const pid_t two = spawn(second, ends[0], files[1], files[2]);
  ::close(source);
  ::close(ends[0]);
  ::close(ends[1]);
  // Both waits share one deadline: of 120 s, a second program that takes 100 s leaves 20 s for the
  // first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::pair<RunResult, RunResult> results;
  results.second.exitCode = waitUntil(two, deadline);
  results.first.exitCode = waitUntil(one, deadline);
  for (const int file : files) ::close(file);
  // The first program's `out` stays empty because its stdout went into the pipe.
  results.first.err = readBytes(names[0]);
  results.second.out = readBytes(names[1]);
  results.second.err = readBytes(names[2]);
  for (const char* name : names) ::unlink(name);
  return results;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
  // and "b".
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace skarnel::cli
