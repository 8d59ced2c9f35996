// The validator's command: arguments, the list of checks, and the report.
#include "skarnel/validate.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "checks.h"
#include "exports.h"
#include "skarnel/alloc_count.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKARNEL_SANITIZED_RUN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SKARNEL_SANITIZED_RUN 1
#endif
#endif

namespace skarnel::validate {

namespace {

const Check kChecks[] = {
    {"load.entry", checkEntry},
    {"load.exports", checkExports},
    {"load.hosts", checkHosts},
    {"lifecycle.cycles", checkCycles},
    {"lifecycle.mains", checkMains},
    {"lifecycle.no-setup", checkNoSetup},
    {"requests.opcodes", checkOpcodes},
    {"requests.indices", checkIndices},
    {"requests.legacy", checkLegacyProcess},
    {"audio.rates", checkRates},
    {"audio.blocks", checkBlocks},
    {"audio.in-place", checkInPlace},
    {"audio.finite", checkFinite},
    {"audio.split", checkSplit},
    {"params.fuzz", checkParamFuzz},
    {"params.round-trip", checkRoundTrip},
    {"params.texts", checkTexts},
    {"params.outside", checkOutside},
    {"input.nan", checkNan},
    {"input.+inf", checkPlusInf},
    {"input.-inf", checkMinusInf},
    {"input.1e30", checkHuge},
    {"tail.subnormal", checkTailSubnormal},
    {"tail.time", checkTailTime},
    {"fp.mode", checkFpMode},
    {"threads.concurrency", checkConcurrency},
    {"instances.sequence", checkInstancesSequence},
    {"instances.parallel", checkInstancesParallel},
    {"rt.alloc", checkRealTime},
};

#if defined(SKARNEL_VALIDATOR_DEFAULT_PLUGIN)
constexpr const char* kDefaultPlugin = SKARNEL_VALIDATOR_DEFAULT_PLUGIN;
#else
constexpr const char* kDefaultPlugin = nullptr;
#endif

constexpr const char* kUsage =
    "usage: validate [--plugin PATH] [--seed N] [--level quick|full]\n"
    "  --plugin PATH  the VST 2.4 plug-in binary to check%s\n"
    "  --seed N       seed of every random choice (default 1)\n"
    "  --level L      quick (seconds) or full (the default, a few minutes)\n";

struct Options {
  std::string plugin;
  uint64_t seed = 1;
  Level level = Level::kFull;
};

// Answers an error message, or empty when the arguments are good.
std::string parse(const std::vector<std::string>& args, Options& options, bool& help) {
  if (kDefaultPlugin != nullptr) options.plugin = kDefaultPlugin;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      help = true;
      return {};
    }
    std::string name = arg;
    std::string value;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (arg == "--plugin" || arg == "--seed" || arg == "--level") {
      if (i + 1 >= args.size()) return arg + " needs a value";
      value = args[++i];
    } else {
      return "unknown argument: " + arg;
    }
    if (name == "--plugin") {
      options.plugin = value;
    } else if (name == "--seed") {
      char* end = nullptr;
      options.seed = std::strtoull(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0' || value[0] == '-')
        return "--seed needs a number: " + value;
    } else if (name == "--level") {
      if (value == "quick") {
        options.level = Level::kQuick;
      } else if (value == "full") {
        options.level = Level::kFull;
      } else {
        return "--level is quick or full: " + value;
      }
    } else {
      return "unknown argument: " + arg;
    }
  }
  if (options.plugin.empty()) return "--plugin is needed";
  return {};
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kInfo:
      return "INFO";
  }
  return "????";
}

void printLine(std::ostream& out, Verdict verdict, const char* name, const std::string& figure,
               double seconds) {
  out << strf("%s %-20s %s [%.2f s]", verdictText(verdict), name, figure.c_str(), seconds)
      << std::endl;
}

// A crash inside the plug-in ends the process; the report says in which
// check. Sanitizer builds keep their own, better reports.
const char* volatile currentCheck = "load";

#if !defined(SKARNEL_SANITIZED_RUN)
void writeCrash(const char* what) {
  char line[256];
  std::snprintf(line, sizeof line, "FAIL %s  crashed: %s\n", currentCheck, what);
#if defined(_WIN32)
  std::fputs(line, stdout);
  std::fflush(stdout);
#else
  // Only async-signal-safe calls from here.
  (void)!::write(1, line, std::strlen(line));
#endif
}

#if defined(_WIN32)
LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  char what[64];
  std::snprintf(what, sizeof what, "exception 0x%08lx",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
  writeCrash(what);
  ExitProcess(1);
}
#else
void onCrash(int signal) {
  writeCrash(signal == SIGSEGV ? "segmentation fault"
             : signal == SIGBUS ? "bus error"
             : signal == SIGFPE ? "arithmetic exception"
             : signal == SIGILL ? "illegal instruction"
                                : "abort");
  ::_exit(1);
}
#endif

// Installs the crash report for the validator's run, and puts back what
// was there before when the run ends.
class CrashReport {
 public:
  CrashReport() {
#if defined(_WIN32)
    previous_ = SetUnhandledExceptionFilter(onCrash);
#else
    for (size_t i = 0; i < std::size(kSignals); ++i)
      previous_[i] = std::signal(kSignals[i], onCrash);
#endif
  }
  ~CrashReport() {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(previous_);
#else
    for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
#endif
  }
  CrashReport(const CrashReport&) = delete;
  CrashReport& operator=(const CrashReport&) = delete;

 private:
#if defined(_WIN32)
  LPTOP_LEVEL_EXCEPTION_FILTER previous_;
#else
  static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  void (*previous_[std::size(kSignals)])(int);
#endif
};
#else
struct CrashReport {};
#endif

}  // namespace

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  bool help = false;
  const std::string problem = parse(args, options, help);
  const std::string defaultNote =
      kDefaultPlugin != nullptr ? std::string(" (default ") + kDefaultPlugin + ")" : std::string();
  if (help) {
    out << strf(kUsage, defaultNote.c_str());
    return 0;
  }
  if (!problem.empty()) {
    err << "validate: " << problem << "\n" << strf(kUsage, defaultNote.c_str());
    return 2;
  }

  const ExportTable table = readExports(options.plugin);
  out << "validate " << options.plugin << " (" << (table.ok ? table.format : "unknown format")
      << "), seed " << options.seed << ", level "
      << (options.level == Level::kFull ? "full" : "quick") << std::endl;
  [[maybe_unused]] CrashReport crashReport;
  currentCheck = "load.entry";
  std::string error;
  auto module = host::Module::load(options.plugin, &error);
  if (module == nullptr) {
    printLine(out, Verdict::kFail, "load.entry", error, 0.0);
    err << "validate: " << error << "\n";
    return 1;
  }
  alloc::watch(reinterpret_cast<const void*>(module->entry()));

  int counts[3] = {0, 0, 0};
  const auto runStart = std::chrono::steady_clock::now();
  {
    std::unique_ptr<Session> session;
    try {
      session = std::make_unique<Session>(*module, options.seed, options.level);
    } catch (const std::exception& e) {
      printLine(out, Verdict::kFail, "load.entry", e.what(), 0.0);
      return 1;
    }
    session->setReport(&out);
    for (const Check& check : kChecks) {
      currentCheck = check.name;
      const auto start = std::chrono::steady_clock::now();
      Outcome outcome{Verdict::kFail, ""};
      try {
        outcome = check.run(*session);
      } catch (const std::exception& e) {
        outcome = {Verdict::kFail, std::string("could not run: ") + e.what()};
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      printLine(out, outcome.verdict, check.name, outcome.figure, seconds);
      ++counts[static_cast<int>(outcome.verdict)];
    }
  }
  currentCheck = "unload";
  module.reset();
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
  out << strf("%d checks: %d passed, %d failed, %d for information [%.1f s]",
              counts[0] + counts[1] + counts[2], counts[0], counts[1], counts[2], total)
      << std::endl;
  return counts[1] > 0 ? 1 : 0;
}

}  // namespace skarnel::validate
