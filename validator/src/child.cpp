#include "child.h"

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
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

// Tries of CreateProcess for a transient failure; the pauses between them
// add up to 3 s.
constexpr int kStartAttempts = 5;

Answer runChild(const std::vector<std::string>& command, double seconds) {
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
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds * 1000.0));
  std::string ending;
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    ending = strf("timed out: no answer within %.0f s (a hang, or slower than --timeout), ended",
                  seconds);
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

}  // namespace

Answer runChild(const std::function<Answer()>& work, double seconds) {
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
    ::close(fds[0]);
    answerFd = fds[1];
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
    answerAndExit(work());
  }
  ::close(fds[1]);
  std::string received;
  const auto start = std::chrono::steady_clock::now();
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
    if (!ended && secondsSince(start) > seconds) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(fds[0]);
      Answer answer;
      if (decodeAnswer(received, answer)) return answer;  // answered, then stuck
      return noAnswer(
          strf("timed out: no answer within %.0f s (a hang, or slower than --timeout), killed",
               seconds));
    }
  }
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
