// skarnel render: audio files through the plug-in, one or a batch, with a
// picture of the levels for one.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands.h"
#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/plot.h"
#include "skarnel/cli/progress.h"
#include "skarnel/cli/render.h"
#include "skarnel/cli/signals.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// What the command line said, before runRender has checked the options against each other:
// --dither and --no-dither can both be true here. runRender then folds the single fields into
// options, which is what the render functions are given.
struct RenderArgs {
  PluginOptions plugin;
  std::vector<std::string> inputs;
  std::string output;
  std::string outDir;
  std::string plot;
  RenderOptions options;
  bool dither = false;
  bool noDither = false;
  bool null = false;
  bool skipExisting = false;
  bool json = false;
  bool noLoudness = false;
  // Unset means the option was not given, which leaves the encoder its own default; a given 0 is a
  // real request for the lowest quality.
  std::optional<double> quality;
  std::string bitrateMode;
  int jobs = defaultJobs();
};

// A level for JSON: null for silence.
nlohmann::ordered_json level(double value) {
  // JSON has no infinity and no NaN. A default-constructed value is JSON's null, so -inf and NaN
  // both come out as null.
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

nlohmann::ordered_json levelsJson(const SampleLevels& levels) {
  return {{"peakDbfs", level(levels.peakDb())},
          {"rmsDbfs", level(levels.rmsDb())},
          {"fullScale", levels.fullScale()}};
}

nlohmann::ordered_json loudnessJson(const std::optional<Loudness>& loudness) {
  // A loudness that was not measured is null in place of the object; one that was measured is an
  // object, whose members may themselves be null.
  if (!loudness) return nullptr;
  return {{"integratedLufs", level(loudness->integratedLufs)},
          {"rangeLu", level(loudness->rangeLu)},
          {"truePeakDbtp", level(loudness->truePeakDbtp)}};
}

// What --json prints: each render that succeeded, how many failed and why.
std::string reportsJson(const std::vector<RenderReport>& reports,
                        const std::vector<FailedRender>& failures) {
  // Made an array from the start, so that a run without a finished render prints [] and not null.
  nlohmann::ordered_json renders = nlohmann::ordered_json::array();
  for (const RenderReport& report : reports) {
    // A braced list of pairs that start with a string becomes an object, and ordered_json keeps
    // the members in the order written. The clipped count has one of two keys, depending on
    // keepsOvers, so a reader of the JSON must expect either. The warm-up is divided as a double:
    // 4410 frames at 44100 Hz give 0.1 seconds.
    renders.push_back(
        {{"input", report.input},
         {"output", report.output},
         {"sampleRate", report.sampleRate},
         {"channels", report.channels},
         {"frames", report.frames},
         {"format", describeFormat(report.format)},
         {"formatNote", report.formatNote},
         {"dithered", report.dithered},
         {report.keepsOvers ? "overFullScaleKept" : "clipped", report.clipped},
         {"nonFiniteInput", report.inputNonFinite},
         {"nonFiniteOutput", report.outputNonFinite},
         {"warmUpSeconds", static_cast<double>(report.warmUpFrames) / report.sampleRate},
         {"seconds", report.seconds},
         {"warnings", report.warnings()},
         {"levels",
          {{"input", levelsJson(report.inputLevels)}, {"output", levelsJson(report.outputLevels)}}},
         {"loudness",
          {{"input", loudnessJson(report.inputLoudness)},
           {"output", loudnessJson(report.outputLoudness)}}}});
  }
  // The same holds here: with no failure the list is printed as [].
  nlohmann::ordered_json failed = nlohmann::ordered_json::array();
  for (const FailedRender& failure : failures) {
    failed.push_back({{"input", failure.entry.input},
                      {"output", failure.entry.output},
                      {"reason", failure.reason}});
  }
  // The key "failed" carries the count, while the array named failed goes under "failures".
  const nlohmann::ordered_json document = {
      {"renders", renders}, {"failed", failures.size()}, {"failures", failed}};
  return document.dump(2);
}

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Checks first, work after: the options against each other, then the format against the first
// input, then the paths, so that a mistake ends the run before openPlugin. From there a run
// without --plot goes through renderBatch, even for one input, and a run with --plot through
// renderFile. A refused command line or path leaves as an exception; the return value is the exit
// code.
int runRender(RenderArgs& args, std::ostream& standardOutput, std::ostream& err) {
  // Audio on standard output: what the command has to say goes to stderr.
  std::ostream& out = args.output == kStandardStream ? err : standardOutput;
  // Counts the destinations given, and exactly one must be. None at all adds up to 0 and -o
  // together with --null to 2; both are refused.
  if (static_cast<int>(!args.output.empty()) + static_cast<int>(!args.outDir.empty()) +
          static_cast<int>(args.null) !=
      1) {
    throw usageError("render wants one of -o OUT (one input), --out-dir DIR or --null");
  }
  if (args.dither && args.noDither) throw usageError("--dither and --no-dither contradict");
  args.options.measureLoudness = !args.noLoudness;
  // Written as a negated "inside the range" because a comparison with NaN is false: NaN fails the
  // inner test and is refused, whereas "below 0 or above 1" would let it pass.
  if (args.quality && !(*args.quality >= 0.0 && *args.quality <= 1.0)) {
    throw usageError("--quality wants a number from 0 to 1");
  }
  args.options.encoder.quality = args.quality;
  // Without --bitrate-mode the encoder's field stays as it was. The option's own check admits
  // three names only, so the last branch stands for "variable".
  if (!args.bitrateMode.empty()) {
    args.options.encoder.bitrateMode = args.bitrateMode == "constant"  ? SF_BITRATE_MODE_CONSTANT
                                       : args.bitrateMode == "average" ? SF_BITRATE_MODE_AVERAGE
                                                                       : SF_BITRATE_MODE_VARIABLE;
  }
  if (args.skipExisting && args.options.force) {
    throw usageError("--skip-existing and --force contradict");
  }
  if (!args.outDir.empty() &&
      std::find(args.inputs.begin(), args.inputs.end(), kStandardStream) != args.inputs.end()) {
    throw usageError("- (standard input) has no name to write in --out-dir; use -o OUT");
  }
  // Several inputs would all be written to the one name. --out-dir and --null have no such limit.
  if (!args.output.empty() && args.inputs.size() != 1) {
    throw usageError("-o takes one input; for " + std::to_string(args.inputs.size()) +
                     " inputs use --out-dir DIR");
  }
  if (!args.plot.empty() && args.inputs.size() != 1) {
    throw usageError("--plot draws one render; give one input");
  }
  // At most one of the two flags is true by now, so the order of the tests does not matter.
  // Neither flag gives kAuto.
  args.options.dither = args.dither     ? DitherMode::kOn
                        : args.noDither ? DitherMode::kOff
                                        : DitherMode::kAuto;
  // Format names and extensions are checked before the plug-in is loaded,
  // against what the first input holds.
  int channels = 2;
  // Stereo at 44100 Hz is what the format is checked against when the first input cannot be looked
  // at here, as with a FIFO or a file that fails to open.
  int sampleRate = 44100;
  // Only a regular file: reading a FIFO's header here would take it from the render.
  std::error_code unreadable;
  // With an error_code the test answers false for a path that is missing or cannot be examined,
  // where the other overload could throw. front() is valid because the inputs option is required.
  if (std::filesystem::is_regular_file(args.inputs.front(), unreadable)) {
    try {
      // The reader lives only inside the try block, so the file is closed again before its render
      // opens it.
      const SoundFileReader first(args.inputs.front());
      channels = first.channels();
      sampleRate = first.sampleRate();
    } catch (const Failure&) {
      // Its render reports why it cannot be read.
    }
  }
  // The output name is empty with --out-dir and --null.
  checkFormatNames(args.options.format, args.output, channels, sampleRate);

  // One entry for each input, in the order given. The name from -o can serve directly, since it
  // was shown above that there is only one input then.
  std::vector<BatchEntry> entries;
  for (const std::string& input : args.inputs) {
    // --null: the render goes to the null device, for its summary and picture.
    entries.push_back({input, args.null ? std::string("/dev/null")
                              : args.output.empty()
                                  ? outputPathIn(args.outDir, input, args.options.format)
                                  : args.output});
  }
  // Every output of the run, audio first, checked before any work: none may
  // be an input or another output, and a picture's files must be new.
  std::vector<std::string> outputs;
  // With --null and several inputs this list holds /dev/null once for each of them.
  for (const BatchEntry& entry : entries) outputs.push_back(entry.output);
  const std::vector<std::string> pictureFiles =
      args.plot.empty() ? std::vector<std::string>{} : levelPictureFiles(args.plot);
  outputs.insert(outputs.end(), pictureFiles.begin(), pictureFiles.end());
  // The plug-in and the preset are inputs as much as the audio is.
  std::vector<std::string> read = args.inputs;
  // Resolved in the same way as openPlugin does it, so the default plug-in is in the list even
  // when --plugin was not given.
  for (const std::string& file : filesRead(args.plugin)) read.push_back(file);
  checkNoCollisions(outputs, read);
  for (const std::string& file : pictureFiles) {
    checkOutputAllowed(file, read, args.options.force);
  }
  if (!args.plot.empty()) {
    const auto plotFolder = std::filesystem::path(args.plot).parent_path();
    // A bare name such as levels.png has an empty parent path, which means the current folder.
    // Without the first test it would be refused, since an empty path is not a directory.
    if (!plotFolder.empty() && !std::filesystem::is_directory(plotFolder)) {
      throw fileError(args.plot + ": no folder " + plotFolder.string());
    }
  }

  // Existing outputs of a batch are told of once, before any work.
  if (!args.outDir.empty() && !args.options.force) {
    // Splits the entries by whether the output exists. Given three inputs of which one has its
    // output, the run stops with "1 of 3 outputs exist", or with --skip-existing goes on with the
    // other two.
    std::vector<BatchEntry> missing;
    std::vector<std::string> found;
    for (const BatchEntry& entry : entries) {
      if (exists(entry.output)) {
        found.push_back(entry.output);
      } else {
        missing.push_back(entry);
      }
    }
    // Past this point a non-empty found means that --skip-existing was given.
    if (!found.empty() && !args.skipExisting) {
      throw fileError(std::to_string(found.size()) + " of " + std::to_string(entries.size()) +
                      " outputs exist (" + found.front() + (found.size() > 1 ? ", ..." : "") +
                      "); use --force to replace them or --skip-existing to render the others");
    }
    if (!found.empty() && !args.plugin.quiet) {
      out << "skipping " << found.size() << " of " << entries.size()
          << " inputs whose outputs exist\n";
    }
    // The batch and its progress bar count only what is left to render.
    entries = missing;
    // Nothing left to do is a success, and the plug-in is not even loaded.
    if (entries.empty()) return kExitOk;
  }

  LoadedPlugin plugin = openPlugin(args.plugin);
  // Kept quiet with --json, because this text would go to the same stream as the document and make
  // it unreadable to a parser.
  if (!args.plugin.quiet && !args.json) printSettings(plugin, out);
  // Made only after the plug-in has opened, so a plug-in that fails to load ends the run first.
  // Being optional at this level, it lives until the function returns and so outlasts the batch.
  std::optional<OutputFolder> folder;
  if (!args.outDir.empty()) folder.emplace(args.outDir);
  // The bar is drawn on stderr, so it is stderr that must be a terminal; a redirected log gets
  // none.
  const bool showProgress = !args.plugin.quiet && stderrIsTerminal();

  if (args.plot.empty()) {
    ProgressBar progress(err, showProgress, entries.size());
    std::vector<RenderReport> reports;
    std::vector<FailedRender> failures;
    // The batch fills both lists and gives the exit code for the whole run. The flag passed by
    // address is a static in signals.cpp, so the pointer stays good for as long as the workers
    // need it.
    const int code = renderBatch(*plugin.module, plugin.settings, entries, args.options, args.jobs,
                                 args.plugin.quiet || args.json, progress, out, err,
                                 &interruptFlag(), &reports, &failures);
    // Printed whatever the code is, so a reader of the JSON learns of failures from the document
    // as well as from the exit code.
    if (args.json) out << reportsJson(reports, failures) << "\n";
    return code;
  }

  // Must be set before the render: the picture callback below dereferences the report's levels,
  // which have to have been collected.
  args.options.collectLevels = true;
  // Handed to renderFile through the options. It holds plugin and args by reference, and plugin is
  // a local, so it may be called only while this function runs. The title reads like "song.wav
  // through NAME: SETTINGS", with the file's name but not its folder.
  args.options.beforeCommit = [&](const RenderReport& done) {
    writeLevelPicture(*done.levels, args.plot,
                      fileName(done.input) + " through " + plugin.probe->effectName() + ": " +
                          settingsText(plugin),
                      args.options.force);
  };
  // Declared outside the try block because the warnings and the summary below are taken from it.
  RenderReport report;
  try {
    // Lives only inside the try block, so the bar is gone before anything further is printed, on
    // success and on failure alike.
    ProgressBar progress(err, showProgress, 1);
    progress.begin(0, fileName(entries.front().input));
    // A single render, so progress is always reported for index 0. The lambda uses the bar by
    // reference and must not outlive this call.
    report = renderFile(
        *plugin.module, plugin.settings, entries.front().input, entries.front().output, args.inputs,
        args.options,
        [&](int64_t done, int64_t total, uint64_t clipped) {
          progress.advance(0, done, total, clipped);
        },
        &interruptFlag());
    progress.end(0);
  } catch (const std::exception& failure) {
    // The document is printed with no renders and this one failure, and then the exception goes
    // on. A bare throw keeps its real type, and with it what a Failure carries; throwing the
    // reference would cut it down to a std::exception.
    if (args.json) out << reportsJson({}, {{entries.front(), failure.what()}}) << "\n";
    throw;
  }
  // Warnings go to stderr even with --quiet or --json, neither of which is asked here.
  for (const std::string& warning : report.warnings()) err << "skarnel: " << warning << "\n";
  if (args.json) {
    out << reportsJson({report}, {}) << "\n";
  } else if (!args.plugin.quiet) {
    out << report.summary() << "\n";
    out << "  " << report.levelsLine() << "\n";
    if (!report.loudnessLine().empty()) out << "  " << report.loudnessLine() << "\n";
  }
  if (!args.plugin.quiet && !args.json) {
    out << "picture: " << args.plot << " (data: " << csvPathFor(args.plot) << ")\n";
  }
  return kExitOk;
}

}  // namespace

// Only declares the options; nothing is rendered until the returned function is called, after
// parsing.
Subcommand addRenderCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them while parsing, when this function
  // has long returned. The shared pointer captured by the returned function keeps them alive until
  // then.
  auto args = std::make_shared<RenderArgs>();
  CLI::App* command = app.add_subcommand("render", "Render audio files through the plug-in");
  // Being required, it guarantees the non-empty list that runRender relies on.
  command->add_option("inputs", args->inputs, "Input audio files")->required();
  command->add_option("-o,--output", args->output, "Output file (one input)");
  command->add_option("--out-dir", args->outDir,
                      "Folder for the outputs, named as the inputs (several inputs)");
  command->add_option("--format", args->options.format,
                      "Output file format: wav, aiff, flac, ogg, ... (default: the "
                      "output name's extension, else the input's format)");
  // Kept as text, since a number could not tell 32 from 32f.
  command
      ->add_option("--bit-depth", args->options.bitDepth,
                   "Output sample format: 16, 24, 32 or 32f (default: the input's)")
      ->check(CLI::IsMember({"16", "24", "32", "32f"}));
  command->add_option("--block", args->options.blockSize, "Frames per block")
      ->check(CLI::Range(1, kMaxBlockSize))
      ->capture_default_str();
  command->add_flag("--dither", args->dither,
                    "TPDF dither on every integer output below 32 bits (default: on 16 bits "
                    "or fewer only)");
  command->add_flag("--no-dither", args->noDither, "No dither, not even on 16-bit outputs");
  // Must come before the option is added: capture_default_str copies the value at that moment into
  // the help text.
  args->options.warmUpSeconds = kDefaultWarmUpSeconds;
  command
      ->add_option("--warm-up", args->options.warmUpSeconds,
                   "Seconds of the input's start heard first and dropped, so the plug-in's "
                   "gain has settled when the render begins; 0 for none")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Range lets NaN through: no comparison with it is true.
            const auto number = parseNumber(text);
            // A validator accepts with an empty string and refuses with a message. Text that is no
            // number, "nan" included, gives an empty optional and is refused before any
            // comparison.
            return number && *number >= 0.0 && *number <= kMaxWarmUpSeconds
                       ? ""
                       : "wants seconds from 0 to " + formatFixed(kMaxWarmUpSeconds, 0) + ", not " +
                             text;
          },
          "SECONDS"))
      ->capture_default_str();
  command
      ->add_option("--quality", args->quality,
                   "Lossy and compressing encoders (MP3, Ogg Vorbis, Opus, FLAC): 0 to 1, 1 "
                   "the best (default: libsndfile's)")
      ->check(CLI::Range(0.0, 1.0));
  // A name added to this list needs its own branch in runRender as well, or it would be taken for
  // "variable".
  command
      ->add_option("--bitrate-mode", args->bitrateMode,
                   "MP3 and Opus: constant, average or variable (default: libsndfile's)")
      ->check(CLI::IsMember({"constant", "average", "variable"}));
  command->add_flag("--null", args->null,
                    "Write no audio: render for the summary and the picture alone");
  command->add_flag("--skip-existing", args->skipExisting,
                    "With --out-dir: render only the inputs whose outputs do not exist yet");
  command->add_flag("--force", args->options.force, "Replace existing output files");
  command->add_option("-j,--jobs", args->jobs, "Files rendered at once")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            const auto number = parseNumber(text);
            // Parsed as a double so that fractions can be told apart: 2.5 differs from its floor
            // of 2 and is refused here, while 0 is whole and falls to the range test below.
            if (!number || !std::isfinite(*number) || *number != std::floor(*number)) {
              return "wants a whole number, not " + text;
            }
            return *number >= 1 && *number <= kMaxJobs
                       ? ""
                       : "Value " + text + " not in range 1 to " + std::to_string(kMaxJobs);
          },
          "N"))
      ->capture_default_str();
  command->add_option("--plot", args->plot,
                      "Draw input level, output level and gain reduction to FILE.png "
                      "(data beside it as FILE.csv)");
  command->add_flag("-q,--quiet", args->plugin.quiet, "No progress bar and no summary");
  command->add_flag("--no-loudness", args->noLoudness,
                    "Do not measure loudness (it is measured beside the render, on threads of "
                    "its own)");
  command->add_flag("--strict", args->options.strict,
                    "Fail the render of an input that is damaged (cut short, shrinking while it "
                    "is read, NaN or infinite samples) instead of warning: exit code 1, no output");
  command->add_flag("--json", args->json,
                    "Print the renders' summaries (formats, counts, loudness) as JSON");
  addPluginOptions(command, args->plugin, true);
  // The function holds its own share of args, which is what keeps the parsed values alive up to
  // the run.
  return {command,
          [args](std::ostream& out, std::ostream& err) { return runRender(*args, out, err); }};
}

}  // namespace skarnel::cli
