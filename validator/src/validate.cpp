// The validator's command: arguments, the list of checks with their
// strictness levels, one child process per check, and the report.
#include "skarnel/validate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "checks.h"
#include "child.h"
#include "exports.h"
#include "float_mode.h"
#include "skarnel/alloc_count.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace skarnel::validate {

namespace {

// The exit code of a run that a signal stopped, as the shell gives for
// SIGINT.
constexpr int kExitInterrupted = 130;

// One row of the table that drives the run: main() walks the rows in order, and a Windows child
// finds its row again by name.
struct CheckEntry {
  const char* name;
  // Gets a Session built for this check alone, so nothing a check changes in it reaches the next
  // one.
  Outcome (*run)(Session& session);
  int level;         // the lowest strictness level that runs it
  bool needsSignal;  // an audio check: only silence out is a FAIL
};

// Rows run from top to bottom, and the order matters for rt.alloc: it comes last so that the
// processing totals handed to it cover the checks before it. Names must be unique, because
// findCheck() takes the first match, and none may be "load", which stands for the load-only child.
const CheckEntry kChecks[] = {
    {"load.entry", checkEntry, 1, false},
    {"load.exports", checkExports, 2, false},
    {"load.hosts", checkHosts, 9, false},
    {"lifecycle.cycles", checkCycles, 3, false},
    {"lifecycle.mains", checkMains, 5, true},
    {"lifecycle.no-setup", checkNoSetup, kHostileLevel, true},
    {"requests.opcodes", checkOpcodes, 9, true},
    {"requests.indices", checkIndices, kHostileLevel, true},
    {"requests.legacy", checkLegacyProcess, kHostileLevel, false},
    {"audio.signal", checkSignal, 1, true},
    {"audio.rates", checkRates, 4, true},
    {"audio.blocks", checkBlocks, 3, true},
    {"audio.in-place", checkInPlace, 3, true},
    {"audio.finite", checkFinite, 4, true},
    {"audio.split", checkSplit, 3, true},
    {"params.fuzz", checkParamFuzz, 5, true},
    {"params.round-trip", checkRoundTrip, 2, false},
    {"params.texts", checkTexts, 2, false},
    {"params.outside", checkOutside, 6, false},
    {"input.nan", checkNan, 6, true},
    {"input.+inf", checkPlusInf, 6, true},
    {"input.-inf", checkMinusInf, 6, true},
    {"input.1e30", checkHuge, 6, true},
    {"tail.subnormal", checkTailSubnormal, 5, true},
    {"tail.time", checkTailTime, 5, true},
    {"fp.mode", checkFpMode, 5, false},
    {"threads.concurrency", checkConcurrency, 5, true},
    {"instances.sequence", checkInstancesSequence, 4, true},
    {"instances.parallel", checkInstancesParallel, 5, true},
    {"rt.alloc", checkRealTime, 5, false},
};

#if defined(SKARNEL_VALIDATOR_DEFAULT_PLUGIN)
constexpr const char* kDefaultPlugin = SKARNEL_VALIDATOR_DEFAULT_PLUGIN;
#else
// Null makes --plugin mandatory: parse() then starts with an empty path and refuses to go on if it
// stays empty.
constexpr const char* kDefaultPlugin = nullptr;
#endif

// A format string for usage(), which fills in the default's note, the timeout and the two check
// counts in that order. A literal percent sign added here has to be doubled.
constexpr const char* kUsage =
    "usage: validate [--plugin PATH] [--level N] [--quick] [--seed N] [--timeout SECONDS]\n"
    "  --plugin PATH  the VST 2.4 plug-in binary to check%s\n"
    "  --level N      strictness, 1 to 10 (default 5): up to 5 the checks do what hosts do\n"
    "                 (load, set up, process, automate, read texts, threads, many\n"
    "                 instances), 6 adds values and input outside the usual, 8 requests out\n"
    "                 of order or range and blocks larger than announced, 9 garbage opcodes\n"
    "                 and pointers and host callbacks that answer nothing\n"
    "  --quick        shorter runs of every check (seconds, not minutes)\n"
    "  --seed N       seed of every random choice (default 1)\n"
    "  --timeout S    a check that has not answered after S seconds of CPU time hangs\n"
    "                 (default %.0f); one that uses no CPU time for 30 s is stuck\n"
    "Each check runs in a process of its own: a crash, an abort or a hang is that\n"
    "check's FAIL, and the run goes on. WARN marks what hosts accept but a careful\n"
    "plug-in avoids. Exit code 0 without a FAIL, 1 with one, 2 for bad arguments,\n"
    "130 when SIGINT, SIGTERM or SIGHUP stopped the run (the report so far).\n"
    "There are %d checks; the default level runs %d checks of them.\n";

// Counts the rows that run at `level`, the level itself included. Level 1 gives 2 (load.entry and
// audio.signal), level 5 gives 20, and level 10 gives all 30.
int checksUpTo(int level) {
  int count = 0;
  for (const CheckEntry& check : kChecks) count += check.level <= level ? 1 : 0;
  return count;
}

std::string usage(const std::string& defaultNote) {
  return strf(kUsage, defaultNote.c_str(), checkTimeoutSeconds(), checksUpTo(kMaxLevel),
              checksUpTo(kDefaultLevel));
}

struct Options {
  std::string plugin;
  uint64_t seed = 1;
  int level = kDefaultLevel;
  bool quick = false;
  // CPU seconds allowed to one check. The zero is only a placeholder, as parse() sets the real
  // default before it reads any argument.
  double timeout = 0.0;
  // A child's own arguments (Windows): the check, the answer pipe, and the
  // earlier checks' processing totals for the real-time check.
  std::string child;
  std::string pipe;
  // Totals of the checks already finished. On Windows they arrive through --earlier; elsewhere
  // isolate() writes them straight into its copy of the options.
  uint64_t earlierCalls = 0;
  uint64_t earlierHeap = 0;
};

// Accepts decimal, 0x hexadecimal and leading-zero octal, so "0x10" is 16 and "010" is 8, while
// "08" fails at the 8. Empty text is turned away first because it would read as 0, and a leading
// minus because strtoull would wrap "-1" round to a huge number.
bool parseNumber(const std::string& value, uint64_t& number) {
  char* end = nullptr;
  if (value.empty() || value[0] == '-') return false;
  number = std::strtoull(value.c_str(), &end, 0);
  return *end == '\0';
}

// Answers an error message, or empty when the arguments are good.
std::string parse(const std::vector<std::string>& args, Options& options, bool& help) {
  // The defaults go in before the loop, so that an argument can replace them.
  if (kDefaultPlugin != nullptr) options.plugin = kDefaultPlugin;
  options.timeout = checkTimeoutSeconds();
  // Options that may take their value from the next argument. The --name=value form does not
  // consult this list; a wrong name there, such as --quick=1, falls through to the last branch
  // below.
  static const char* const kValued[] = {"--plugin", "--seed", "--level",  "--timeout",
                                        "--child",  "--pipe", "--earlier"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      // Returns at once, so whatever follows --help is not checked; a bad argument before it is
      // still reported.
      help = true;
      return {};
    }
    if (arg == "--quick") {
      options.quick = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    const size_t equals = arg.find('=');
    // Only the first equals sign splits, so a path may contain more of them: --plugin=/a=b.so
    // gives "/a=b.so".
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 >= args.size()) return arg + " needs a value";
      // Steps over the value as well, so the loop does not read it as an option of its own, even
      // if it begins with dashes.
      value = args[++i];
    } else {
      return "unknown argument: " + arg;
    }
    uint64_t number = 0;
    if (name == "--plugin") {
      options.plugin = value;
    } else if (name == "--seed") {
      if (!parseNumber(value, options.seed)) return "--seed needs a number: " + value;
    } else if (name == "--level") {
      // The range is tested on the 64-bit number, before the cast to int could cut a large value
      // down to one that looks valid.
      if (!parseNumber(value, number) || number < kMinLevel || number > kMaxLevel)
        return strf("--level is %d to %d: ", kMinLevel, kMaxLevel) + value;
      options.level = static_cast<int>(number);
    } else if (name == "--timeout") {
      // Whole seconds only: "0.5" fails because parsing stops at the point.
      if (!parseNumber(value, number) || number == 0 || number > 86400)
        return "--timeout needs a number of seconds, 1 to 86400: " + value;
      options.timeout = static_cast<double>(number);
    } else if (name == "--child") {
      options.child = value;
    } else if (name == "--pipe") {
      options.pipe = value;
    } else if (name == "--earlier") {
      // Two numbers around a colon: "120:3" means 120 processing calls and 3 heap operations
      // before this check.
      const size_t colon = value.find(':');
      if (colon == std::string::npos ||
          !parseNumber(value.substr(0, colon), options.earlierCalls) ||
          !parseNumber(value.substr(colon + 1), options.earlierHeap))
        return "--earlier needs CALLS:HEAP: " + value;
    } else {
      return "unknown argument: " + arg;
    }
  }
  // Tested after the loop, since only then is it known that neither the built-in default nor an
  // argument gave a path.
  if (options.plugin.empty()) return "--plugin is needed";
  return {};
}

// No default case, so that a compiler can warn when a new Verdict has no text. Each word has four
// letters, which keeps the report's columns aligned.
const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kWarn:
      return "WARN";
    case Verdict::kInfo:
      return "INFO";
  }
  return "????";
}

// std::endl flushes, so each result shows up before the next check, which may take minutes,
// begins.
void printLine(std::ostream& out, Verdict verdict, const char* name, const std::string& figure,
               double seconds) {
  out << strf("%s %-20s %s [%.2f s]", verdictText(verdict), name, figure.c_str(), seconds)
      << std::endl;
}

// A static inside the function exists from its first use, whatever the order in which other
// globals are initialised.
std::vector<std::string>& childArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// The handler behind Session::abandon(). It sends the totals along with the verdict, so the
// parent's sums include a check that gave up.
void giveUp(const Outcome& outcome) {
  answerAndExit({outcome, processCalls(), alloc::counts().total()});
}

// In the child: loads the plug-in, runs one check (none: only loads it) and
// answers what it found. An audio check that heard nothing but silence
// fails, whatever else it saw.
Answer runCheck(const Options& options, const CheckEntry* check) {
  std::string error;
  StartupModes modes;
  // The mode is read before the load, after it and after the session is built, so that a change
  // can be pinned to one of these steps. The first reading must precede the load, as a library may
  // run code of its own while loading.
  modes.beforeLoad = floatMode();
  auto module = host::Module::load(options.plugin, &error);
  modes.afterLoad = floatMode();
  if (module == nullptr) return {{Verdict::kFail, "could not load: " + error}};
  alloc::watch(reinterpret_cast<const void*>(module->entry()));
  // Has to happen before the check runs, since rt.alloc judges these totals together with its own.
  setEarlierProcessing(options.earlierCalls, options.earlierHeap);
  Outcome outcome{Verdict::kFail, ""};
  try {
    // Built inside the try, so a plug-in that gives no instance becomes a FAIL line too. The
    // session keeps a reference to the module, which is declared outside the block and therefore
    // outlives it.
    Session session(*module, options.seed, options.level, options.quick);
    modes.afterFirstInstance = floatMode();
    setStartupModes(modes);
    // Each check starts from the host's mode, whatever the load left.
    setFloatMode(modes.beforeLoad);
    session.setGiveUp(giveUp);
    // Without a check, getting this far is the whole test: the module loaded and a session could
    // be built.
    outcome = check != nullptr ? check->run(session) : Outcome{Verdict::kPass, ""};
  } catch (const std::exception& e) {
    outcome = {Verdict::kFail, std::string("could not run: ") + e.what()};
  }
  // Only PASS and WARN can be overturned by silence. A FAIL keeps its own reason, and an INFO
  // makes no claim about the plug-in.
  const bool judged = outcome.verdict == Verdict::kPass || outcome.verdict == Verdict::kWarn;
  if (check != nullptr && check->needsSignal && judged && audibleBlocks() == 0) {
    outcome = {Verdict::kFail, strf("only silence came out of %llu processReplacing calls; ",
                                    static_cast<unsigned long long>(processCalls())) +
                                   outcome.figure};
  }
  return {outcome, processCalls(), alloc::counts().total()};
}

#if defined(_WIN32)
// Null means an unknown name; "load" is not in the table, so main() handles it before asking.
const CheckEntry* findCheck(const std::string& name) {
  for (const CheckEntry& check : kChecks) {
    if (name == check.name) return &check;
  }
  return nullptr;
}

std::string selfPath() {
  // Far larger than MAX_PATH, so that long installation paths fit. The call returns the length
  // without the terminator, and 0 on failure, which gives an empty path.
  std::vector<char> path(32768);
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::string(path.data(), length);
}
#endif

// Runs the check (null: the load only) in a process of its own.
Answer isolate(const Options& options, const CheckEntry* check, uint64_t earlierCalls,
               uint64_t earlierHeap) {
#if defined(_WIN32)
  std::vector<std::string> command = {selfPath()};
  // The embedding program's own arguments come first, directly after the executable and ahead of
  // the validator's options.
  command.insert(command.end(), childArguments().begin(), childArguments().end());
  // The command line is rebuilt from the options, so a new option that affects checks must be
  // added here to reach a Windows child. The timeout is left out because the parent enforces it
  // through runChild().
  for (const std::string& argument :
       {std::string("--plugin"), options.plugin, std::string("--seed"),
        std::to_string(options.seed), std::string("--level"), std::to_string(options.level),
        std::string("--child"), std::string(check != nullptr ? check->name : "load"),
        std::string("--pipe"), std::string(kPipeArgument), std::string("--earlier"),
        strf("%llu:%llu", static_cast<unsigned long long>(earlierCalls),
             static_cast<unsigned long long>(earlierHeap))}) {
    command.push_back(argument);
  }
  if (options.quick) command.push_back("--quick");
  return runChild(command, options.timeout);
#else
  // The totals differ from check to check, so they go into a copy and the caller's options stay as
  // parsed.
  Options childOptions = options;
  childOptions.earlierCalls = earlierCalls;
  childOptions.earlierHeap = earlierHeap;
  return runChild([&] { return runCheck(childOptions, check); }, options.timeout);
#endif
}

}  // namespace

// Must be called before main(), which starts the children that receive these arguments.
void setChildArguments(std::vector<std::string> arguments) {
  childArguments() = std::move(arguments);
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  bool help = false;
  const std::string problem = parse(args, options, help);
  const std::string defaultNote =
      kDefaultPlugin != nullptr ? std::string(" (default ") + kDefaultPlugin + ")" : std::string();
  // Help is answered ahead of any problem and counts as success; bad arguments print the same text
  // to the error stream and give 2.
  if (help) {
    out << usage(defaultNote);
    return 0;
  }
  if (!problem.empty()) {
    err << "validate: " << problem << "\n" << usage(defaultNote);
    return 2;
  }
#if defined(_WIN32)
  if (!options.child.empty()) {
    // A check's process, started by the run below in the parent.
    const CheckEntry* check = options.child == "load" ? nullptr : findCheck(options.child);
    // The name is tested first, so the pipe is opened only for a check that exists.
    if ((check == nullptr && options.child != "load") || !openAnswerPipe(options.pipe)) {
      err << "validate: no such check or pipe: " << options.child << "\n";
      return 2;
    }
    answerAndExit(runCheck(options, check));
  }
#else
  if (!options.child.empty()) {
    err << "validate: --child is for the Windows build's own processes\n";
    return 2;
  }
#endif

  // An unreadable export table only changes the heading; whether the plug-in is usable is decided
  // by the trial load below.
  const ExportTable table = readExports(options.plugin);
  out << "validate " << options.plugin << " (" << (table.ok ? table.format : "unknown format")
      << "), seed " << options.seed << ", level " << options.level
      << (options.quick ? ", quick" : "") << std::endl;
  const auto runStart = std::chrono::steady_clock::now();
  // Created before the first child and kept until main() returns, so a signal at any point of the
  // run can still end in a report.
  InterruptCatcher interrupts;
  // A trial load without a check. If it fails, the run ends with one FAIL line instead of the same
  // failure repeated for every row.
  const Answer loaded = isolate(options, nullptr, 0, 0);
  if (loaded.interrupted) {
    out << "validate: interrupted by signal " << interruption() << " while loading the plug-in"
        << std::endl;
    return kExitInterrupted;
  }
  if (loaded.outcome.verdict == Verdict::kFail) {
    printLine(out, Verdict::kFail, "load.entry", loaded.outcome.figure, 0.0);
    err << "validate: " << loaded.outcome.figure << "\n";
    return 1;
  }

  // Indexed by the Verdict's value: 0 passed, 1 failed, 2 warned, 3 information. Reordering the
  // enum would mislabel both summaries.
  int counts[4] = {0, 0, 0, 0};
  int skipped = 0;
  const char* stoppedIn = nullptr;
  uint64_t calls = 0;
  uint64_t heap = 0;
  for (const CheckEntry& check : kChecks) {
    if (check.level > options.level) {
      ++skipped;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const Answer answer = isolate(options, &check, calls, heap);
    // Leaves before printing or counting, so an interrupted check has no verdict and is numbered
    // among those not run.
    if (answer.interrupted) {
      stoppedIn = check.name;
      break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printLine(out, answer.outcome.verdict, check.name, answer.outcome.figure, seconds);
    ++counts[static_cast<int>(answer.outcome.verdict)];
    // Added after the check has answered, so each one receives the sums of those before it: after
    // checks with 100 and 50 calls, the third is told 150.
    calls += answer.processCalls;
    heap += answer.processHeap;
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
  if (stoppedIn != nullptr) {
    // The partial report: the checks that answered, and where it stopped.
    const int done = counts[0] + counts[1] + counts[2] + counts[3];
    out << strf(
               "interrupted by signal %d in %s: %d checks at level %d run, %d passed, %d failed, "
               "%d warned, %d for information; %d not run [%.1f s]",
               interruption(), stoppedIn, done, options.level, counts[0], counts[1], counts[2],
               counts[3], checksUpTo(options.level) - done, total)
        << std::endl;
    return kExitInterrupted;
  }
  out << strf(
             "%d checks at level %d: %d passed, %d failed, %d warned, %d for information; %d "
             "above the level not run [%.1f s]",
             counts[0] + counts[1] + counts[2] + counts[3], options.level, counts[0], counts[1],
             counts[2], counts[3], skipped, total)
      << std::endl;
  // Only a FAIL changes the exit code; warnings and information leave it at 0.
  return counts[static_cast<int>(Verdict::kFail)] > 0 ? 1 : 0;
}

}  // namespace skarnel::validate
