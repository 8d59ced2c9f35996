#include "skarnel/cli/app.h"

#include <sndfile.h>

#include <csignal>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <thread>

#include "CLI/CLI.hpp"
#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/demo.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/measure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/plot.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/cli/progress.h"
#include "skarnel/cli/render.h"
#include "skarnel/cli/text.h"

#ifndef SKARNEL_VERSION
#define SKARNEL_VERSION "unknown"
#endif

namespace skarnel::cli {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // A second interrupt ends the process the ordinary way.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A file size limit then fails the write with EFBIG instead of killing us
  // with a half-written file; a closed pipe fails the write alike.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

int defaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Options every subcommand that drives the plug-in has.
struct PluginOptions {
  std::string plugin;
  std::vector<std::string> params;
  bool quiet = false;
};

void addPluginOptions(CLI::App* command, PluginOptions& options, bool withParams) {
  command->add_option("--plugin", options.plugin,
                      "VST 2.4 effect binary with 2 inputs and 2 outputs "
                      "(default: the plug-in built beside skarnel)");
  if (withParams) {
    command
        ->add_option("-p,--param", options.params,
                     "Set a parameter: NAME=VALUE, VALUE in display units (Threshold=-12, "
                     "\"0 dB clip=Atan\") or normalised (Threshold=0.8n); repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
  }
}

// The plug-in of one run: loaded, a probe instance to read and resolve
// parameters on, and the settings every instance of the run gets.
struct LoadedPlugin {
  std::string path;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Instance> probe;
  std::unique_ptr<PluginParameters> parameters;
  PluginSettings settings;
};

LoadedPlugin openPlugin(const PluginOptions& options) {
  LoadedPlugin plugin;
  plugin.path = options.plugin;
  if (plugin.path.empty()) {
    plugin.path = defaultPluginPath();
    if (!exists(plugin.path)) {
      throw pluginError("no plug-in found beside skarnel (looked for " +
                        joinList(defaultPluginCandidates(), " and ") +
                        "); give one with --plugin PATH");
    }
  }
  plugin.module = loadPlugin(plugin.path);
  plugin.probe = createInstance(*plugin.module);
  plugin.parameters = std::make_unique<PluginParameters>(*plugin.probe);
  plugin.settings.count = plugin.parameters->count();
  plugin.settings.values = applyRequests(*plugin.parameters, options.params);
  return plugin;
}

// "Threshold -12.0 dB (0.6309573n)" for each parameter set, as it now shows.
void printSettings(const LoadedPlugin& plugin, std::ostream& out) {
  for (const ParameterSetting& setting : plugin.settings.values) {
    out << plugin.parameters->name(setting.index) << ": "
        << displayWithLabel(*plugin.parameters, setting.index) << " ("
        << formatFloat(plugin.parameters->value(setting.index)) << "n)\n";
  }
}

// "Threshold -20.0 dB, Ratio 1:4.0" for titles; "defaults" if none was set.
std::string settingsText(const LoadedPlugin& plugin) {
  std::vector<std::string> parts;
  std::vector<int32_t> seen;
  for (auto it = plugin.settings.values.rbegin(); it != plugin.settings.values.rend(); ++it) {
    if (std::find(seen.begin(), seen.end(), it->index) != seen.end()) continue;
    seen.push_back(it->index);
  }
  std::reverse(seen.begin(), seen.end());
  for (const int32_t index : seen) {
    parts.push_back(plugin.parameters->name(index) + " " +
                    displayWithLabel(*plugin.parameters, index));
  }
  return parts.empty() ? "parameters at their defaults" : joinList(parts);
}

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

void makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw fileError(folder + ": cannot create the folder: " + error.message());
  if (!std::filesystem::is_directory(folder, error)) throw fileError(folder + ": is not a folder");
}

// ---------------------------------------------------------------------------
// render

struct RenderArgs {
  PluginOptions plugin;
  std::vector<std::string> inputs;
  std::string output;
  std::string outDir;
  std::string plot;
  RenderOptions options;
  bool noDither = false;
  int jobs = defaultJobs();
};

int runRender(RenderArgs& args, std::ostream& out, std::ostream& err) {
  if (args.output.empty() == args.outDir.empty()) {
    throw usageError("render wants either -o OUT (one input) or --out-dir DIR");
  }
  if (!args.output.empty() && args.inputs.size() != 1) {
    throw usageError("-o takes one input; for " + std::to_string(args.inputs.size()) +
                     " inputs use --out-dir DIR");
  }
  if (!args.plot.empty() && args.inputs.size() != 1) {
    throw usageError("--plot draws one render; give one input");
  }
  args.options.dither = !args.noDither;
  // Format and depth names are checked before the plug-in is loaded.
  if (!args.options.format.empty() && !majorFormatFor(args.options.format)) {
    throw usageError("unknown --format '" + args.options.format + "'; libsndfile writes " +
                     joinList(formatNames()));
  }

  LoadedPlugin plugin = openPlugin(args.plugin);
  if (!args.plugin.quiet) printSettings(plugin, out);

  std::vector<BatchEntry> entries;
  for (const std::string& input : args.inputs) {
    entries.push_back({input, args.output.empty()
                                  ? outputPathIn(args.outDir, input, args.options.format)
                                  : args.output});
  }
  if (!args.outDir.empty()) makeFolder(args.outDir);
  const bool showProgress = !args.plugin.quiet && stderrIsTerminal();

  if (args.plot.empty()) {
    ProgressBar progress(err, showProgress, entries.size());
    return renderBatch(*plugin.module, plugin.settings, entries, args.options, args.jobs,
                       args.plugin.quiet, progress, out, err, &interrupted);
  }

  // One file, with its picture: the picture's files are checked first so
  // that a refusal comes before the work.
  for (const std::string& file : levelPictureFiles(args.plot)) {
    checkOutputAllowed(file, args.inputs, args.options.force);
  }
  const auto plotFolder = std::filesystem::path(args.plot).parent_path();
  if (!plotFolder.empty() && !std::filesystem::is_directory(plotFolder)) {
    throw fileError(args.plot + ": no folder " + plotFolder.string());
  }
  if (sameFile(args.plot, entries.front().output)) {
    throw usageError("--plot and -o name the same file");
  }
  args.options.collectLevels = true;
  RenderReport report;
  {
    ProgressBar progress(err, showProgress, 1);
    progress.begin(0, fileName(entries.front().input));
    report = renderFile(
        *plugin.module, plugin.settings, entries.front().input, entries.front().output, args.inputs,
        args.options, [&](int64_t done, int64_t total) { progress.advance(0, done, total); },
        &interrupted);
    progress.end(0);
  }
  if (!args.plugin.quiet) out << report.summary() << "\n";
  writeLevelPicture(*report.levels, args.plot,
                    fileName(report.input) + " through " + plugin.probe->effectName() + ": " +
                        settingsText(plugin),
                    args.options.force);
  if (!args.plugin.quiet) {
    out << "picture: " << args.plot << " (data: " << csvPathFor(args.plot) << ")\n";
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------
// params

struct ParamsArgs {
  PluginOptions plugin;
  bool json = false;
};

int runParams(ParamsArgs& args, std::ostream& out) {
  LoadedPlugin plugin = openPlugin(args.plugin);
  const auto list = listParameters(*plugin.parameters);
  if (args.json) {
    nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
    for (const ParameterInfo& info : list) {
      parameters.push_back({{"index", info.index},
                            {"name", info.name},
                            {"label", info.label},
                            {"display", info.display},
                            {"value", std::stod(formatFloat(info.value))},
                            {"announced", info.announced}});
    }
    const nlohmann::ordered_json document = {{"plugin", plugin.path}, {"parameters", parameters}};
    out << document.dump(2) << "\n";
    return kExitOk;
  }
  size_t nameWidth = 4;
  size_t labelWidth = 5;
  size_t displayWidth = 5;
  for (const ParameterInfo& info : list) {
    nameWidth = std::max(nameWidth, info.name.size());
    labelWidth = std::max(labelWidth, info.label.size());
    displayWidth = std::max(displayWidth, info.display.size());
  }
  out << std::left << std::setw(6) << "index" << std::setw(static_cast<int>(nameWidth + 2))
      << "name" << std::setw(static_cast<int>(labelWidth + 2)) << "label"
      << std::setw(static_cast<int>(displayWidth + 2)) << "value"
      << "normalised\n";
  for (const ParameterInfo& info : list) {
    out << std::left << std::setw(6) << info.index << std::setw(static_cast<int>(nameWidth + 2))
        << info.name << std::setw(static_cast<int>(labelWidth + 2)) << info.label
        << std::setw(static_cast<int>(displayWidth + 2)) << info.display << formatFloat(info.value)
        << (info.announced ? "" : "  (answered, not announced)") << "\n";
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------
// info

struct InfoArgs {
  PluginOptions plugin;
  bool json = false;
};

int runInfo(InfoArgs& args, std::ostream& out) {
  LoadedPlugin plugin = openPlugin(args.plugin);
  const PluginIdentity id = readIdentity(*plugin.probe, plugin.path);
  const std::string code = fourCharText(id.uniqueId);
  std::ostringstream hex;
  hex << "0x" << std::hex << std::setw(8) << std::setfill('0')
      << static_cast<uint32_t>(id.uniqueId);
  if (args.json) {
    const nlohmann::ordered_json document = {{"path", id.path},
                                             {"effectName", id.effectName},
                                             {"vendor", id.vendor},
                                             {"product", id.product},
                                             {"vendorVersion", id.vendorVersion},
                                             {"vstVersion", id.vstVersion},
                                             {"uniqueId", id.uniqueId},
                                             {"uniqueIdText", code},
                                             {"version", id.version},
                                             {"category", id.category},
                                             {"programs", id.numPrograms},
                                             {"programName", id.programName},
                                             {"parameters", id.numParams},
                                             {"answeredParameters", id.answeredParams},
                                             {"inputs", id.numInputs},
                                             {"outputs", id.numOutputs},
                                             {"initialDelay", id.initialDelay},
                                             {"flags", id.flags},
                                             {"flagNames", flagNames(id.flags)}};
    out << document.dump(2) << "\n";
    return kExitOk;
  }
  const auto row = [&](const std::string& key, const std::string& value) {
    out << std::left << std::setw(16) << key << value << "\n";
  };
  row("plug-in", id.path);
  row("effect name", id.effectName);
  row("vendor", id.vendor);
  row("product", id.product);
  row("vendor version", std::to_string(id.vendorVersion));
  row("VST version", std::to_string(id.vstVersion));
  row("unique ID", (code.empty() ? "" : "'" + code + "' ") + hex.str() + " (" +
                       std::to_string(id.uniqueId) + ")");
  row("version", std::to_string(id.version));
  row("category", std::to_string(id.category));
  row("programs", std::to_string(id.numPrograms) + " (current: \"" + id.programName + "\")");
  row("parameters",
      std::to_string(id.numParams) + " announced" +
          (id.answeredParams > id.numParams
               ? ", " + std::to_string(id.answeredParams - id.numParams) + " more answered by name"
               : ""));
  row("inputs", std::to_string(id.numInputs));
  row("outputs", std::to_string(id.numOutputs));
  row("initial delay", std::to_string(id.initialDelay) + " frames");
  std::ostringstream flags;
  flags << "0x" << std::hex << id.flags << " (" << flagNames(id.flags) << ")";
  row("flags", flags.str());
  return kExitOk;
}

// ---------------------------------------------------------------------------
// demo

struct DemoArgs {
  PluginOptions plugin;
  std::string outDir = "skarnel-demo";
  bool force = false;
};

int runDemo(DemoArgs& args, std::ostream& out, std::ostream& err) {
  PluginOptions options = args.plugin;
  // The demo's own settings first, so that --param can change them.
  std::vector<std::string> requests = demoSettings();
  requests.insert(requests.end(), options.params.begin(), options.params.end());
  options.params = requests;

  const std::filesystem::path folder(args.outDir);
  const std::string inputPath = (folder / "demo-input.wav").string();
  const std::string outputPath = (folder / "demo-output.wav").string();
  const std::string picturePath = (folder / "demo.png").string();
  std::vector<std::string> files = {inputPath, outputPath};
  for (const std::string& file : levelPictureFiles(picturePath)) files.push_back(file);
  for (const std::string& file : files) {
    if (!args.force && exists(file)) {
      throw fileError(file + ": exists; use --force to replace the demo's files");
    }
  }

  LoadedPlugin plugin = openPlugin(options);
  makeFolder(args.outDir);

  // The programme, as a 24-bit WAV file like any input.
  const std::vector<float> programme = demoProgramme(kDemoSampleRate, kDemoSeconds);
  {
    PendingFile pending(inputPath);
    SoundFileWriter writer(pending.descriptor(), inputPath, {SF_FORMAT_WAV, SF_FORMAT_PCM_24}, 2,
                           kDemoSampleRate, true, kDitherSeed);
    writer.write(programme.data(), static_cast<int64_t>(programme.size() / 2));
    writer.close();
    pending.commit(args.force);
  }

  RenderOptions render;
  render.force = args.force;
  render.collectLevels = true;
  const bool showProgress = !args.plugin.quiet && stderrIsTerminal();
  RenderReport report;
  {
    ProgressBar progress(err, showProgress, 1);
    progress.begin(0, "demo");
    report = renderFile(
        *plugin.module, plugin.settings, inputPath, outputPath, {inputPath}, render,
        [&](int64_t done, int64_t total) { progress.advance(0, done, total); }, &interrupted);
  }
  const std::string settings = settingsText(plugin);
  writeLevelPicture(*report.levels, picturePath,
                    "skarnel demo through " + plugin.probe->effectName() + ": " + settings,
                    args.force);

  if (args.plugin.quiet) return kExitOk;
  const LevelTrack& levels = *report.levels;
  // The largest reduction while the drums play (and their last release);
  // the start is told apart, since a plug-in's gain may first have to settle.
  LevelTrack::Row most;
  most.reductionDb = std::numeric_limits<double>::quiet_NaN();
  for (const LevelTrack::Row& row : levels.rows()) {
    if (row.timeSeconds < kDemoDrumsFrom || row.timeSeconds > kDemoDrumsTo + 0.5) continue;
    if (std::isnan(most.reductionDb) || row.reductionDb > most.reductionDb) most = row;
  }
  const double atStart = levels.rows().empty() ? 0.0 : levels.rows().front().reductionDb;
  out << "demo: " << formatFixed(kDemoSeconds, 1)
      << " s of generated stereo (a sustained chord, drums from 1.5 s to 4.5 s), "
      << kDemoSampleRate << " Hz\n";
  out << "settings: " << settings << "\n";
  out << "input:  peak " << formatDb(levels.inputPeakDb()) << " dBFS, RMS "
      << formatDb(levels.inputRmsDb()) << " dBFS\n";
  out << "output: peak " << formatDb(levels.outputPeakDb()) << " dBFS, RMS "
      << formatDb(levels.outputRmsDb()) << " dBFS\n";
  out << "largest gain reduction: "
      << (std::isnan(most.reductionDb) ? std::string("none")
                                       : formatFixed(most.reductionDb, 1) + " dB at " +
                                             formatFixed(most.timeSeconds, 2) + " s")
      << " while the drums play (input RMS minus output RMS over "
      << levels.windowFrames() * 1000 / kDemoSampleRate << " ms windows)";
  if (atStart > 1.0) {
    out << "; " << formatFixed(atStart, 1) << " dB at the start, while the plug-in's gain settles";
  }
  out << "\n";
  out << "speed: " << formatFixed(report.speed(), 0) << "x real time\n";
  out << "wrote " << inputPath << ", " << outputPath << ", " << picturePath << ", "
      << csvPathFor(picturePath) << "\n";
  return kExitOk;
}

// ---------------------------------------------------------------------------
// curve

struct CurveArgs {
  PluginOptions plugin;
  std::string output;
  bool force = false;
  TransferOptions transfer;
};

int runCurve(CurveArgs& args, std::ostream& out) {
  if (!(args.transfer.toneHz < 0.5 * args.transfer.sampleRate)) {
    throw usageError("--tone must lie below half the sample rate (" +
                     formatFixed(0.5 * args.transfer.sampleRate, 0) + " Hz)");
  }
  LoadedPlugin plugin = openPlugin(args.plugin);
  if (!args.plugin.quiet) printSettings(plugin, out);
  const bool withClip = findClipParameter(*plugin.parameters) >= 0;
  for (const std::string& file : curvePictureFiles(args.output, withClip)) {
    checkOutputAllowed(file, {}, args.force);
  }
  const TransferCurve curve = measureTransferCurve(*plugin.module, plugin.settings, args.transfer);
  const ClipCurves clip =
      measureClipCurves(*plugin.module, plugin.settings.count, args.transfer.sampleRate);
  writeCurvePicture(curve, clip, args.output,
                    plugin.probe->effectName() + ": " + settingsText(plugin), args.force);
  if (args.plugin.quiet) return kExitOk;
  out << "transfer curve: " << formatFixed(args.transfer.toneHz, 0) << " Hz sine at "
      << formatFixed(curve.inputDb.front(), 0) << " to " << formatFixed(curve.inputDb.back(), 0)
      << " dBFS";
  for (size_t i = 0; i < curve.inputDb.size(); ++i) {
    if (curve.inputDb[i] == -20.0 || curve.inputDb[i] == 0.0) {
      out << "; " << formatFixed(curve.inputDb[i], 0) << " dBFS in gives "
          << formatDb(curve.outputDb[i]) << " out";
    }
  }
  out << "\n";
  if (!clip.names.empty()) out << "clip curves: " << joinList(clip.names) << "\n";
  out << "picture: " << args.output << " (data: " << csvPathFor(args.output)
      << (clip.names.empty() ? "" : ", " + csvPathFor(args.output, "clip")) << ")\n";
  return kExitOk;
}

// Keeps a parse error to one line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const std::vector<ForwardedCommand>& forwarded) {
  installSignalHandlers();
  CLI::App app{
      "skarnel: render audio through a VST 2.4 effect, list its parameters, "
      "and show what it does"};
  app.name("skarnel");
  app.require_subcommand(1);
  app.set_version_flag("--version", "skarnel " SKARNEL_VERSION);

  RenderArgs render;
  CLI::App* renderCommand = app.add_subcommand("render", "Render audio files through the plug-in");
  renderCommand->add_option("inputs", render.inputs, "Input audio files")->required();
  renderCommand->add_option("-o,--output", render.output, "Output file (one input)");
  renderCommand->add_option("--out-dir", render.outDir,
                            "Folder for the outputs, named as the inputs (several inputs)");
  renderCommand->add_option("--format", render.options.format,
                            "Output file format: wav, aiff, flac, ogg, ... (default: the "
                            "output name's extension, else the input's format)");
  renderCommand
      ->add_option("--bit-depth", render.options.bitDepth,
                   "Output sample format: 16, 24, 32 or 32f (default: the input's)")
      ->check(CLI::IsMember({"16", "24", "32", "32f"}));
  renderCommand->add_option("--block", render.options.blockSize, "Frames per block")
      ->check(CLI::Range(1, kMaxBlockSize))
      ->capture_default_str();
  renderCommand->add_flag("--no-dither", render.noDither,
                          "No TPDF dither on 16- and 24-bit integer outputs");
  renderCommand->add_flag("--force", render.options.force, "Replace existing output files");
  renderCommand->add_option("-j,--jobs", render.jobs, "Files rendered at once")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  renderCommand->add_option("--plot", render.plot,
                            "Draw input level, output level and gain reduction to FILE.png "
                            "(data beside it as FILE.csv)");
  renderCommand->add_flag("-q,--quiet", render.plugin.quiet, "No progress bar and no summary");
  addPluginOptions(renderCommand, render.plugin, true);

  ParamsArgs params;
  CLI::App* paramsCommand =
      app.add_subcommand("params", "List the plug-in's parameters, after any --param");
  paramsCommand->add_flag("--json", params.json, "Print JSON");
  addPluginOptions(paramsCommand, params.plugin, true);

  InfoArgs info;
  CLI::App* infoCommand =
      app.add_subcommand("info", "Show the plug-in's identity as a host sees it");
  infoCommand->add_flag("--json", info.json, "Print JSON");
  addPluginOptions(infoCommand, info.plugin, false);

  DemoArgs demo;
  CLI::App* demoCommand = app.add_subcommand(
      "demo", "Render a generated programme with settings that compress audibly, with a picture");
  demoCommand->add_option("--out-dir", demo.outDir, "Folder for the demo's files")
      ->capture_default_str();
  demoCommand->add_flag("--force", demo.force, "Replace the demo's files from an earlier run");
  demoCommand->add_flag("-q,--quiet", demo.plugin.quiet, "No progress bar and no summary");
  addPluginOptions(demoCommand, demo.plugin, true);

  CurveArgs curve;
  curve.transfer.jobs = defaultJobs();
  CLI::App* curveCommand = app.add_subcommand(
      "curve", "Draw the static transfer curve at the current parameters and the clip curves");
  curveCommand->add_option("-o,--output", curve.output, "Picture file (PNG)")->required();
  curveCommand->add_option("--rate", curve.transfer.sampleRate, "Sample rate in Hz")
      ->check(CLI::Range(1000.0f, 768000.0f))
      ->capture_default_str();
  curveCommand->add_option("--tone", curve.transfer.toneHz, "Test tone frequency in Hz")
      ->check(CLI::Range(1.0, 20000.0))
      ->capture_default_str();
  curveCommand->add_flag("--force", curve.force, "Replace existing files");
  curveCommand->add_option("-j,--jobs", curve.transfer.jobs, "Levels measured at once")
      ->check(CLI::PositiveNumber);
  curveCommand->add_flag("-q,--quiet", curve.plugin.quiet, "No summary");
  addPluginOptions(curveCommand, curve.plugin, true);

  std::vector<CLI::App*> forwardedCommands;
  for (const ForwardedCommand& command : forwarded) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    // Everything after the name belongs to the library, --help included.
    sub->prefix_command();
    sub->set_help_flag();
    sub->allow_extras();
    forwardedCommands.push_back(sub);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "skarnel: " << firstLine(e.what()) << " (see skarnel --help)\n";
    return kExitUsage;
  }

  try {
    for (size_t i = 0; i < forwarded.size(); ++i) {
      if (!forwardedCommands[i]->parsed()) continue;
      if (!forwarded[i].main) {
        err << "skarnel: " << forwarded[i].name << " is not built into this skarnel\n";
        return kExitFailed;
      }
      return forwarded[i].main(forwardedCommands[i]->remaining(), out, err);
    }
    if (renderCommand->parsed()) return runRender(render, out, err);
    if (paramsCommand->parsed()) return runParams(params, out);
    if (infoCommand->parsed()) return runInfo(info, out);
    if (demoCommand->parsed()) return runDemo(demo, out, err);
    if (curveCommand->parsed()) return runCurve(curve, out);
  } catch (const Failure& failure) {
    err << "skarnel: " << failure.what() << "\n";
    return failure.code();
  } catch (const std::exception& failure) {
    err << "skarnel: " << failure.what() << "\n";
    return kExitFailed;
  }
  return kExitUsage;
}

}  // namespace skarnel::cli
