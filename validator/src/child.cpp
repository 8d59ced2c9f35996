#include "child.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace skarnel::validate {

namespace {

constexpr const char* kTag = "answer";

}  // namespace

std::string encodeAnswer(const Answer& answer) {
  std::string figure = answer.outcome.figure;
  for (char& c : figure) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return strf("%s %d %" PRIu64 " %" PRIu64 " ", kTag, static_cast<int>(answer.outcome.verdict),
              answer.processCalls, answer.processHeap) +
         figure + "\n";
}

bool decodeAnswer(const std::string& text, Answer& answer) {
  int verdict = -1;
  uint64_t calls = 0;
  uint64_t heap = 0;
  int used = 0;
  const std::string format = std::string(kTag) + " %d %" SCNu64 " %" SCNu64 "%n";
  if (std::sscanf(text.c_str(), format.c_str(), &verdict, &calls, &heap, &used) != 3 || used <= 0 ||
      text.compare(static_cast<size_t>(used), 1, " ") != 0) {
    return false;
  }
  if (verdict < static_cast<int>(Verdict::kPass) || verdict > static_cast<int>(Verdict::kInfo)) {
    return false;
  }
  std::string figure = text.substr(static_cast<size_t>(used) + 1);
  const size_t end = figure.find('\n');
  if (end == std::string::npos) return false;  // cut short
  figure.resize(end);
  answer = {{static_cast<Verdict>(verdict), figure}, calls, heap};
  return true;
}

namespace {

// A child that ended without a readable answer.
Answer noAnswer(const std::string& why) { return {{Verdict::kFail, why}, 0, 0}; }

Answer answerOf(const std::string& received, const std::string& ending) {
  Answer answer;
  if (decodeAnswer(received, answer)) return answer;
  return noAnswer(ending);
}

}  // namespace

#if defined(_WIN32)

namespace {

HANDLE answerPipe = INVALID_HANDLE_VALUE;

// One argument quoted the way the C runtime's command-line parser reads it
// back.
std::string quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string text = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

volatile LONG caughtSignal = 0;

BOOL WINAPI onConsoleEvent(DWORD event) {
  // The POSIX numbers, for the report: SIGHUP (1) for a closed console.
  constexpr LONG kHangUp = 1;
  const LONG signal = event == CTRL_C_EVENT       ? SIGINT
                      : event == CTRL_CLOSE_EVENT ? kHangUp
                                                  : SIGTERM;
  InterlockedCompareExchange(&caughtSignal, signal, 0);
  return TRUE;
}

// User and kernel time of a process, in seconds; negative if unknown.
double processSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1.0;
  auto ticks = [](const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
}

const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "division by zero";
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN, also abort()'s fast fail
      return "stack buffer overrun or abort";
    default:
      return nullptr;
  }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  caughtSignal = 0;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptCatcher::~InterruptCatcher() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

int interruption() { return static_cast<int>(caughtSignal); }

// Tries of CreateProcess for a transient failure; the pauses between them
// add up to 3 s.
constexpr int kStartAttempts = 5;

Answer runChild(const std::vector<std::string>& command, double seconds) {
  if (caughtSignal != 0) return {{Verdict::kFail, "interrupted"}, 0, 0, true};
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
    return noAnswer(strf("could not make a pipe (error %lu)", GetLastError()));
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string line;
  for (const std::string& argument : command) {
    const std::string text =
        argument == kPipeArgument
            ? strf("%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd)))
            : argument;
    if (!line.empty()) line.push_back(' ');
    line += quote(text);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Starting a process can fail for a moment on a loaded machine: wine
  // answers ERROR_INTERNAL_ERROR when the new process ends before it has
  // set itself up (its fork or its first mappings refused for lack of
  // memory), Windows ERROR_NOT_ENOUGH_MEMORY or ERROR_NO_SYSTEM_RESOURCES.
  // Those are tried again after a growing pause; any other error is final.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (attempt > 0) Sleep(static_cast<DWORD>(100 << attempt));
    started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
    if (started) break;
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR && error != ERROR_NOT_ENOUGH_MEMORY &&
        error != ERROR_NO_SYSTEM_RESOURCES && error != ERROR_OUTOFMEMORY) {
      break;
    }
  }
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return noAnswer(strf("could not start the check's process (error %lu)", error));
  }
  CloseHandle(process.hThread);
  // The process's CPU time (all its threads) judges it; the wall clock only
  // ends one that a machine far too busy keeps from its work.
  const ULONGLONG start = GetTickCount64();
  ULONGLONG lastProgress = start;
  double lastCpu = 0.0;
  std::string ending;
  bool interrupted = false;
  for (;;) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    const ULONGLONG now = GetTickCount64();
    const double wall = static_cast<double>(now - start) / 1000.0;
    const double cpu = processSeconds(process.hProcess);
    // Under wine a process whose own threads all wait still gathers a
    // trickle of CPU time in the emulation's threads; less than a fiftieth
    // of a core since the last progress (beside the clock's 16 ms grain) is
    // taken as none.
    const double sinceProgress = static_cast<double>(now - lastProgress) / 1000.0;
    if (cpu > lastCpu + 0.016 + sinceProgress / 50.0) {
      lastCpu = cpu;
      lastProgress = now;
    }
    const double idle = static_cast<double>(now - lastProgress) / 1000.0;
    if (caughtSignal != 0) {
      ending = strf("interrupted by signal %d", static_cast<int>(caughtSignal));
      interrupted = true;
    } else if (cpu > seconds) {
      ending = strf(
          "timed out: no answer after %.0f s of CPU time (%.0f s on the clock): slow, or a loop "
          "without end; ended",
          seconds, wall);
    } else if (cpu >= 0.0 && idle > std::min(kStuckSeconds, seconds)) {
      ending = strf(
          "stuck: no CPU time used for %.0f s and no answer (a deadlock or a wait without end, "
          "%.1f s of CPU time before); ended",
          idle, lastCpu);
    } else if ((cpu < 0.0 && wall > seconds) || wall > kWallFactor * seconds) {
      ending = strf("timed out: no answer within %.0f s on the clock, %.1f s of CPU time; ended",
                    wall, lastCpu);
    }
    if (!ending.empty()) break;
  }
  if (!ending.empty()) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (interrupted) {
      CloseHandle(process.hProcess);
      CloseHandle(readEnd);
      return {{Verdict::kFail, ending}, 0, 0, true};
    }
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    const char* name = exceptionName(code);
    ending = name != nullptr            ? strf("crashed: exception 0x%08lx (%s)", code, name)
             : (code & 0xC0000000) != 0 ? strf("crashed: exception 0x%08lx", code)
                                        : strf("ended with exit code %lu and no answer", code);
  }
  CloseHandle(process.hProcess);
  std::string received;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    received.append(buffer, got);
  }
  CloseHandle(readEnd);
  return answerOf(received, ending);
}

namespace {

LONG WINAPI endOnException(EXCEPTION_POINTERS* info) {
  // The exception's code becomes the exit code, which the parent reads;
  // no debugger and no error box.
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool openAnswerPipe(const std::string& pipe) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(pipe.c_str(), &end, 10);
  if (pipe.empty() || *end != '\0') return false;
  answerPipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endOnException);
  return true;
}

void answerAndExit(const Answer& answer) {
  const std::string text = encodeAnswer(answer);
  DWORD written = 0;
  if (answerPipe != INVALID_HANDLE_VALUE) {
    // No FlushFileBuffers: on a pipe it waits for the parent to read, and
    // the parent reads once the child has ended.
    WriteFile(answerPipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

#else

namespace {

int answerFd = -1;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t caughtSignal = 0;
struct sigaction previousActions[std::size(kInterrupts)];

extern "C" void onInterrupt(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
}

std::string signalName(int signal) {
  const char* name = signal == SIGSEGV   ? "SIGSEGV, segmentation fault"
                     : signal == SIGBUS  ? "SIGBUS, bus error"
                     : signal == SIGFPE  ? "SIGFPE, arithmetic exception"
                     : signal == SIGILL  ? "SIGILL, illegal instruction"
                     : signal == SIGABRT ? "SIGABRT, abort"
                     : signal == SIGKILL ? "SIGKILL"
                     : signal == SIGTRAP ? "SIGTRAP"
                                         : nullptr;
  return name != nullptr ? strf("signal %d (%s)", signal, name) : strf("signal %d", signal);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds (user and system) from a /proc stat line: the 14th and 15th
// fields, counted after the command name's closing parenthesis. Negative
// when the line cannot be read.
double statSeconds(const char* path) {
  char text[1024];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1.0;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1.0;
  text[got] = '\0';
  const char* fields = std::strrchr(text, ')');
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (fields == nullptr ||
      std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2) {
    return -1.0;
  }
  static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return static_cast<double>(user + system) / tick;
}

// The child's CPU time, all threads together (those ended included), and
// that of its busiest living thread.
struct CpuTime {
  double total = -1.0;
  double busiest = -1.0;
};

CpuTime cpuTime(pid_t pid) {
  CpuTime time;
  time.total = statSeconds(strf("/proc/%d/stat", static_cast<int>(pid)).c_str());
  const std::string tasks = strf("/proc/%d/task", static_cast<int>(pid));
  if (DIR* directory = ::opendir(tasks.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      if (entry->d_name[0] == '.') continue;
      time.busiest =
          std::max(time.busiest, statSeconds((tasks + "/" + entry->d_name + "/stat").c_str()));
    }
    ::closedir(directory);
  }
  return time;
}

// Ends the child and whatever it started in its process group.
void endChild(pid_t pid, int& status) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kInterrupts); ++i) {
    ::sigaction(kInterrupts[i], &action, &previousActions[i]);
  }
}

InterruptCatcher::~InterruptCatcher() {
  for (size_t i = 0; i < std::size(kInterrupts); ++i) {
    ::sigaction(kInterrupts[i], &previousActions[i], nullptr);
  }
}

int interruption() { return caughtSignal; }

Answer runChild(const std::function<Answer()>& work, double seconds) {
  if (caughtSignal != 0) return {{Verdict::kFail, "interrupted"}, 0, 0, true};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return noAnswer("could not make a pipe");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return noAnswer("could not fork");
  }
  if (pid == 0) {
    // Its own process group, so that the run can end it and anything it
    // started at once; the parent alone answers the terminal's signals.
    ::setpgid(0, 0);
    for (int signal : kInterrupts) std::signal(signal, SIG_DFL);
    ::close(fds[0]);
    answerFd = fds[1];
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
    answerAndExit(work());
  }
  ::setpgid(pid, pid);  // also here, against the race with the child's own call
  ::close(fds[1]);
  std::string received;
  const auto start = std::chrono::steady_clock::now();
  auto lastSample = start;
  auto lastProgress = start;
  double lastTotal = 0.0;
  int status = 0;
  bool ended = false;
  bool open = true;
  while (!ended) {
    if (open) {
      pollfd readable{fds[0], POLLIN, 0};
      if (::poll(&readable, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
          received.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
          open = false;
        }
      }
    } else {
      ::usleep(5000);
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    std::string ending;
    if (caughtSignal != 0) {
      endChild(pid, status);
      ::close(fds[0]);
      return {{Verdict::kFail, strf("interrupted by signal %d", static_cast<int>(caughtSignal))},
              0,
              0,
              true};
    }
    const double wall = secondsSince(start);
    if (secondsSince(lastSample) >= 0.25) {
      lastSample = std::chrono::steady_clock::now();
      const CpuTime cpu = cpuTime(pid);
      if (cpu.total > lastTotal) {
        lastTotal = cpu.total;
        lastProgress = lastSample;
      }
      if (cpu.busiest > seconds) {
        ending = strf(
            "timed out: no answer after %.0f s of CPU time (%.0f s on the clock): slow, or a loop "
            "without end; killed",
            seconds, wall);
      } else if (cpu.total >= 0.0 &&
                 secondsSince(lastProgress) > std::min(kStuckSeconds, seconds)) {
        ending = strf(
            "stuck: no CPU time used for %.0f s and no answer (a deadlock or a wait without end, "
            "%.1f s of CPU time before); killed",
            secondsSince(lastProgress), lastTotal);
      } else if (cpu.total < 0.0 && wall > seconds) {
        ending =
            strf("timed out: no answer within %.0f s (a hang, or slower than --timeout), killed",
                 seconds);
      }
    }
    if (ending.empty() && wall > kWallFactor * seconds) {
      ending = strf(
          "timed out: no answer within %.0f s on the clock, %.1f s of CPU time (a machine too "
          "busy, or a plug-in too slow); killed",
          wall, lastTotal);
    }
    if (!ending.empty()) {
      endChild(pid, status);
      ::close(fds[0]);
      Answer answer;
      if (decodeAnswer(received, answer)) return answer;  // answered, then stuck
      return noAnswer(ending);
    }
  }
  ::kill(-pid, SIGKILL);  // whatever the plug-in started in the child's group
  // Whatever the child wrote before it ended.
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (char buffer[4096];;) {
    const ssize_t got = open ? ::read(fds[0], buffer, sizeof buffer) : 0;
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  std::string ending;
  if (WIFSIGNALED(status)) {
    ending = "crashed: " + signalName(WTERMSIG(status));
  } else {
    ending = strf("ended with exit code %d and no answer", WEXITSTATUS(status));
  }
  return answerOf(received, ending);
}

void answerAndExit(const Answer& answer) {
  const std::string text = encodeAnswer(answer);
  for (size_t done = 0; answerFd >= 0 && done < text.size();) {
    const ssize_t wrote = ::write(answerFd, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  ::_exit(0);
}

#endif

}  // namespace skarnel::validate
