// The benchmark's command: arguments, the runs, and the table.
#include "skarnel/peerbench.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "measure.h"
#include "settings.h"
#include "table.h"

namespace skarnel::peerbench {

namespace {

#if defined(SKARNEL_PEERBENCH_DEFAULT_PLUGIN)
// The build must define the macro as a quoted string literal; main() loads this path when no
// --skarnel is given.
constexpr const char* kDefaultPlugin = SKARNEL_PEERBENCH_DEFAULT_PLUGIN;
#else
constexpr const char* kDefaultPlugin = "";
#endif

// Skarnel with every stage on: the compressor with all three bands (highs
// +9 dB, mids -6 dB, lows +6 dB in the detector), threshold -12.2 dB, ratio
// 10:1, attack 0.46 ms, release 10.5 ms, gain 0 dB, curve shape +60 %, the
// Atan clip; the channels stay linked, as by default (Stereo link, index 12,
// is not announced to hosts).
const std::vector<Setting> kSkarnelAllOn = {{"0", 0.4f},      {"1", 0.2f}, {"2", 0.7f}, {"3", 0.3f},
                                            {"4", 0.6f},      {"5", 0.9f}, {"6", 0.2f}, {"7", 0.4f},
                                            {"8", 0.562342f}, {"9", 0.8f}, {"10", 1.0f}};

// printUsage() passes this to snprintf as the format: its two %s take the note on the default path
// and the list of settings, in that order. A literal percent sign added to the text would have to
// be written %%.
constexpr const char* kUsage =
    "usage: bench [--skarnel PATH[@SETTINGS]] [--plugin PATH[@SETTINGS]]... [--blocks LIST]\n"
    "             [--rate HZ] [--seconds S] [--rounds N] [--markdown]\n"
    "       bench --params PATH[@SETTINGS]\n"
    "Measures, in one run and through the same host, the ns per frame of Skarnel and of each\n"
    "peer on white noise and on silence right after a burst of it, at each block size, and\n"
    "prints each peer's figure divided by Skarnel's.\n"
    "  --skarnel PATH[@SETTINGS]  Skarnel's plug-in binary%s; it runs with every stage on\n"
    "                             (%s), SETTINGS applied after that\n"
    "  --plugin PATH[@SETTINGS]   a peer, repeatable. SETTINGS: KEY=VALUE,KEY=VALUE...; KEY a\n"
    "                             parameter index from 0 or its name as the plug-in reports it\n"
    "                             (case ignored), VALUE normalised from 0 to 1. Example:\n"
    "                             --plugin /usr/lib/vst/ZamCompX2-vst.so@Threshold=0.5,1=0.2\n"
    "  --params PATH[@SETTINGS]   list the plug-in's parameters (index, name, value, text),\n"
    "                             with SETTINGS applied\n"
    "  --blocks LIST              block sizes in frames, comma-separated (default 32,512,4096)\n"
    "  --rate HZ                  sample rate (default 44100)\n"
    "  --seconds S                audio per timed round (default 0.25)\n"
    "  --rounds N                 timed rounds of each plug-in in each cell, all cells and\n"
    "                             plug-ins taking turns; the figure is their median (default 31)\n"
    "  --markdown                 print the table in Markdown\n"
    "The noise is uniform in [-0.5, 0.5), left and right independent (-10.8 dBFS RMS). Inputs\n"
    "beyond the first two (a sidechain) get the main signal, left and right in turn.\n";

struct Options {
  std::optional<PluginChoice> skarnel;
  std::vector<PluginChoice> peers;
  std::vector<int32_t> blocks = {32, 512, 4096};
  float rate = 44100.0f;
  double seconds = 0.25;
  int rounds = 31;
  bool markdown = false;
  std::string paramsOf;
};

void printUsage(std::ostream& out) {
  const std::string defaultNote =
      std::string(kDefaultPlugin).empty() ? "" : std::string(" (default ") + kDefaultPlugin + ")";
  char text[4096];
  std::snprintf(text, sizeof text, kUsage, defaultNote.c_str(), describe(kSkarnelAllOn).c_str());
  out << text;
}

// Accepts text only when strtod consumes all of it: "512" passes, "512x" stops at the x and fails,
// and "nan" and "1e999", which becomes infinity, fail the isfinite test. *value is written even
// when the answer is false, so callers must look at the answer first.
bool parseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*value);
}

// Answers an exit code for bad arguments, or nothing when they are fine.
std::optional<int> parseArgs(const std::vector<std::string>& args, Options* options,
                             std::ostream& out, std::ostream& err) {
  // Apart from help and --markdown, an option takes the next argument as its value, whatever that
  // looks like. The first error ends the parsing with code 2 and leaves *options partly filled in.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      printUsage(out);
      return 0;
    }
    if (arg == "--markdown") {
      options->markdown = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      err << "bench: " << arg << (arg.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument")
          << " (see --help)\n";
      return 2;
    }
    const std::string& value = args[++i];
    std::string error;
    double number = 0.0;
    if (arg == "--skarnel" || arg == "--plugin") {
      auto choice = parseChoice(value, &error);
      if (!choice) {
        err << "bench: " << arg << " " << value << ": " << error << "\n";
        return 2;
      }
      if (arg == "--skarnel") {
        options->skarnel = std::move(choice);
      } else {
        options->peers.push_back(std::move(*choice));
      }
    } else if (arg == "--params") {
      options->paramsOf = value;
    } else if (arg == "--blocks") {
      // The list replaces the default sizes instead of adding to them. An empty item between
      // commas, as in "32,,64", fails parseNumber() and is reported, while a trailing comma, as in
      // "32,", yields no further item.
      options->blocks.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        // The shift binds tighter than the comparison, so the limit is 1048576. The test for a
        // whole number keeps the cast below exact: "512.5" is refused, "1e3" is taken as 1000.
        if (!parseNumber(item, &number) || number < 1 || number > 1 << 20 ||
            number != std::floor(number)) {
          err << "bench: --blocks: \"" << item << "\" is not a block size from 1 to 1048576\n";
          return 2;
        }
        options->blocks.push_back(static_cast<int32_t>(number));
      }
      if (options->blocks.empty()) {
        err << "bench: --blocks needs at least one size\n";
        return 2;
      }
    } else if (arg == "--rate") {
      if (!parseNumber(value, &number) || number < 1000 || number > 1e6) {
        err << "bench: --rate: \"" << value << "\" is not a rate from 1000 to 1000000 Hz\n";
        return 2;
      }
      options->rate = static_cast<float>(number);
    } else if (arg == "--seconds") {
      if (!parseNumber(value, &number) || number <= 0 || number > 600) {
        err << "bench: --seconds: \"" << value << "\" is not a duration above 0 and to 600\n";
        return 2;
      }
      options->seconds = number;
    } else if (arg == "--rounds") {
      if (!parseNumber(value, &number) || number < 1 || number > 1000 ||
          number != std::floor(number)) {
        err << "bench: --rounds: \"" << value << "\" is not a count from 1 to 1000\n";
        return 2;
      }
      options->rounds = static_cast<int>(number);
    } else {
      err << "bench: " << arg << ": unknown argument (see --help)\n";
      return 2;
    }
  }
  return std::nullopt;
}

// Exit code 2 marks a malformed specification, 1 a plug-in that cannot be loaded or opened, or
// settings that do not fit it.
int listParameters(const std::string& text, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto choice = parseChoice(text, &error);
  if (!choice) {
    err << "bench: --params " << text << ": " << error << "\n";
    return 2;
  }
  const std::string& path = choice->path;
  auto module = loadModule(path, &error);
  if (!module) {
    err << "bench: " << path << ": " << error << "\n";
    return 1;
  }
  auto instance = createInstance(*module, 44100.0f, 512, &error);
  if (!instance) {
    err << "bench: " << path << ": " << error << "\n";
    return 1;
  }
  // Some plug-ins answer their values only once set up as a host does.
  instance->setSampleRate(44100.0f);
  instance->setBlockSize(512);
  instance->resume();
  // Names can be matched only against a live instance, so the settings are resolved here and not
  // in parseChoice(). All are resolved before the first is applied: one unknown key means that
  // nothing is listed.
  const auto settings = resolveSettings(*instance, choice->settings, &error);
  if (!settings) {
    err << "bench: " << path << ": " << error << "\n";
    return 1;
  }
  for (const auto& [index, value] : *settings) instance->setParameter(index, value);
  out << instance->effectName() << ": " << instance->numInputs() << " inputs, "
      << instance->numOutputs() << " outputs, " << instance->numParams() << " parameters\n";
  out << "index  name                      value       text\n";
  for (int32_t i = 0; i < instance->numParams(); ++i) {
    char line[256];
    std::snprintf(line, sizeof line, "%-6d %-25s %-11.7g %s %s\n", i,
                  instance->parameterName(i).c_str(), instance->getParameter(i),
                  instance->parameterDisplay(i).c_str(), instance->parameterLabel(i).c_str());
    out << line;
  }
  return 0;
}

// Opens an instance of its own just to ask for the name and closes it on return. A failed open is
// no error here: like an empty name it falls back to the file name, so "/usr/lib/vst/x.so" is
// labelled "x.so".
std::string labelOf(const host::Module& module, const std::string& path) {
  std::string error;
  auto instance = createInstance(module, 44100.0f, 512, &error);
  std::string name = instance ? instance->effectName() : "";
  if (name.empty()) name = std::filesystem::path(path).filename().string();
  return name;
}

// Loads a subject and resolves its settings (`base` first, then the choice's).
std::optional<Subject> loadSubject(const PluginChoice& choice, const std::vector<Setting>& base,
                                   std::ostream& err) {
  std::string error;
  Subject subject;
  subject.path = choice.path;
  subject.module = loadModule(choice.path, &error);
  if (!subject.module) {
    err << "bench: " << choice.path << ": " << error << "\n";
    return std::nullopt;
  }
  auto instance = createInstance(*subject.module, 44100.0f, 512, &error);
  if (!instance) {
    err << "bench: " << choice.path << ": " << error << "\n";
    return std::nullopt;
  }
  if ((instance->effect()->flags & vst2::effFlagsCanReplacing) == 0 ||
      instance->effect()->processReplacing == nullptr || instance->numOutputs() < 2 ||
      instance->numInputs() < 2) {
    err << "bench: " << choice.path
        << ": needs processReplacing and at least 2 inputs and 2 outputs\n";
    return std::nullopt;
  }
  // Both lists are kept whole, the user's after the base. With a base of 0=0.4 and a choice of
  // 0=0.7 the result holds (0, 0.4) and further on (0, 0.7), so the user's value is the last one
  // for that index.
  std::vector<Setting> all = base;
  all.insert(all.end(), choice.settings.begin(), choice.settings.end());
  auto resolved = resolveSettings(*instance, all, &error);
  if (!resolved) {
    err << "bench: " << choice.path << ": " << error << "\n";
    return std::nullopt;
  }
  subject.settings = std::move(*resolved);
  instance.reset();
  subject.label = labelOf(*subject.module, choice.path);
  return subject;
}

}  // namespace

// Runs `subject` through every cell once, briefly, in a child process: a
// plug-in that crashes or hangs there would take the whole run with it.
// Answers how the child ended when it did not end well, else nothing.
std::optional<std::string> trialFailure(Subject& subject, const std::vector<Cell>& cells,
                                        float rate) {
  constexpr int kTrialSeconds = 60;
  // Empties the stdio buffers, so that the child does not inherit pending output that could be
  // written a second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;  // measured without a trial, as before
  if (child == 0) {
    std::vector<Subject> one;
    // After fork() the child works on its own copy of the memory, so moving the subject away here
    // leaves the parent's intact for the real run.
    one.push_back(std::move(subject));
    RunConfig trial;
    trial.rate = rate;
    trial.secondsPerRound = 0.01;
    trial.rounds = 1;
    std::string error;
    // Only the way the process ends counts here: the figures and any reason in `error` are
    // dropped, and the child still exits with 0. It leaves through _exit(), which skips the exit
    // handlers and static destructors inherited from the parent.
    measure(one, cells, trial, &error);
    ::_exit(0);
  }
  int status = 0;
  // 6000 polls with 10 ms of sleep after each make up the 60 s, for all cells together. WNOHANG
  // makes waitpid() answer 0 while the child still runs, so the loop can keep the time.
  for (int waited = 0; waited < kTrialSeconds * 100; ++waited) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      if (WIFSIGNALED(status)) {
        return std::string("crashed: ") + strsignal(WTERMSIG(status)) + " (signal " +
               std::to_string(WTERMSIG(status)) + ")";
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return "ended the process with exit code " + std::to_string(WEXITSTATUS(status));
      }
      return std::nullopt;
    }
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  // The child has been killed and waited for by now, so it is not left running beside the timings.
  return "hung: no answer in " + std::to_string(kTrialSeconds) + " s";
}

// Exit codes: 0 for a finished run, a parameter list or the help, 1 when a plug-in cannot be
// loaded or measured, 2 for bad arguments or no Skarnel to measure.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  if (auto code = parseArgs(args, &options, out, err)) return *code;
  // Comes before the search for Skarnel's own binary, so --params works without one.
  if (!options.paramsOf.empty()) return listParameters(options.paramsOf, out, err);
  if (!options.skarnel) {
    if (std::string(kDefaultPlugin).empty()) {
      err << "bench: no Skarnel plug-in built beside this tool; give --skarnel PATH\n";
      return 2;
    }
    options.skarnel = PluginChoice{kDefaultPlugin, {}};
  }

  std::vector<Subject> subjects;
  // Skarnel goes in first, and that place carries meaning: the trials below end the run if index 0
  // fails, and the table divides the peers' figures by those of figures[0].
  if (auto own = loadSubject(*options.skarnel, kSkarnelAllOn, err)) {
    subjects.push_back(std::move(*own));
  } else {
    return 1;
  }
  for (const PluginChoice& peer : options.peers) {
    // A peer gets no base settings, only those of its own choice. One that fails to load ends the
    // run, unlike one that fails its trial, which is only left out.
    auto subject = loadSubject(peer, {}, err);
    if (!subject) return 1;
    subjects.push_back(std::move(*subject));
  }

  std::vector<Cell> cells;
  // All noise cells come first, then all silence cells, both in the order of options.blocks. With
  // 32, 512 and 4096, cells 0 to 2 are noise and 3 to 5 silence; the filling of the table below
  // relies on that order.
  for (int signal = 0; signal < 2; ++signal) {
    for (int32_t block : options.blocks) {
      cells.push_back({block, signal == 0 ? Signal::kNoise : Signal::kSilenceAfterBurst});
    }
  }
  // A peer that crashes is told of, as validate tells it, and left out;
  // the others are measured.
  for (size_t s = 0; s < subjects.size();) {
    const auto failure = trialFailure(subjects[s], cells, options.rate);
    if (!failure) {
      ++s;
      continue;
    }
    err << "bench: " << subjects[s].path << ": " << *failure
        << (s == 0 ? "" : "; left out of the table") << "\n";
    if (s == 0) return 1;
    // After erase() the next peer stands at s, so s is not advanced.
    subjects.erase(subjects.begin() + static_cast<std::ptrdiff_t>(s));
  }

  Table table;
  table.rate = options.rate;
  table.seconds = options.seconds;
  table.rounds = options.rounds;
  table.blocks = options.blocks;
  // Taken after the trials, so that labels, figures and results all count the same remaining
  // subjects.
  for (const Subject& subject : subjects) table.labels.push_back(subject.label);
  table.figures.resize(subjects.size());
  out << "plug-ins:\n";
  for (size_t s = 0; s < subjects.size(); ++s) {
    out << "  " << subjects[s].label << ": " << subjects[s].path;
    char separator = '@';
    for (const auto& [index, value] : subjects[s].settings) {
      char text[48];
      std::snprintf(text, sizeof text, "%c%d=%.7g", separator, index, static_cast<double>(value));
      out << text;
      separator = ',';
    }
    out << "\n";
  }
  RunConfig config;
  config.rate = options.rate;
  config.secondsPerRound = options.seconds;
  config.rounds = options.rounds;
  std::string error;
  const auto results = measure(subjects, cells, config, &error);
  // There is at least one cell, as parseArgs() refuses an empty block list, so an empty answer
  // means that measure() failed.
  if (results.empty()) {
    err << "bench: " << error << "\n";
    return 1;
  }
  for (size_t c = 0; c < cells.size(); ++c) {
    const int signal = cells[c].signal == Signal::kNoise ? 0 : 1;
    // push_back turns the order of the cells into the block index: with the three default sizes,
    // cell 4 is silence at 512 and becomes figures[s][1][1].
    for (size_t s = 0; s < subjects.size(); ++s) table.figures[s][signal].push_back(results[c][s]);
  }
  printTable(table, options.markdown, out);
  out << "goals for Skarnel:\n";
  for (const std::string& line : goalLines(table)) out << "  " << line << "\n";
  return 0;
}

}  // namespace skarnel::peerbench
