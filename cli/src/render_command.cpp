// skarnel render: audio files through the plug-in, one or a batch, with a
// picture of the levels for one.
#include <filesystem>
#include <memory>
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

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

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
  // Format names and extensions are checked before the plug-in is loaded,
  // against what the first input holds.
  int channels = 2;
  int sampleRate = 44100;
  if (args.inputs.front() != kStandardStream) {
    try {
      const SoundFileReader first(args.inputs.front());
      channels = first.channels();
      sampleRate = first.sampleRate();
    } catch (const Failure&) {
      // Its render reports why it cannot be read.
    }
  }
  checkFormatNames(args.options.format, args.output, channels, sampleRate);

  std::vector<BatchEntry> entries;
  for (const std::string& input : args.inputs) {
    entries.push_back({input, args.output.empty()
                                  ? outputPathIn(args.outDir, input, args.options.format)
                                  : args.output});
  }
  // Every output of the run, audio first, checked before any work: none may
  // be an input or another output, and a picture's files must be new.
  std::vector<std::string> outputs;
  for (const BatchEntry& entry : entries) outputs.push_back(entry.output);
  const std::vector<std::string> pictureFiles =
      args.plot.empty() ? std::vector<std::string>{} : levelPictureFiles(args.plot);
  outputs.insert(outputs.end(), pictureFiles.begin(), pictureFiles.end());
  checkNoCollisions(outputs, args.inputs);
  for (const std::string& file : pictureFiles) {
    checkOutputAllowed(file, args.inputs, args.options.force);
  }
  if (!args.plot.empty()) {
    const auto plotFolder = std::filesystem::path(args.plot).parent_path();
    if (!plotFolder.empty() && !std::filesystem::is_directory(plotFolder)) {
      throw fileError(args.plot + ": no folder " + plotFolder.string());
    }
  }

  LoadedPlugin plugin = openPlugin(args.plugin);
  if (!args.plugin.quiet) printSettings(plugin, out);
  std::optional<OutputFolder> folder;
  if (!args.outDir.empty()) folder.emplace(args.outDir);
  const bool showProgress = !args.plugin.quiet && stderrIsTerminal();

  if (args.plot.empty()) {
    ProgressBar progress(err, showProgress, entries.size());
    return renderBatch(*plugin.module, plugin.settings, entries, args.options, args.jobs,
                       args.plugin.quiet, progress, out, err, &interruptFlag());
  }

  args.options.collectLevels = true;
  args.options.beforeCommit = [&](const RenderReport& done) {
    writeLevelPicture(*done.levels, args.plot,
                      fileName(done.input) + " through " + plugin.probe->effectName() + ": " +
                          settingsText(plugin),
                      args.options.force);
  };
  RenderReport report;
  {
    ProgressBar progress(err, showProgress, 1);
    progress.begin(0, fileName(entries.front().input));
    report = renderFile(
        *plugin.module, plugin.settings, entries.front().input, entries.front().output, args.inputs,
        args.options, [&](int64_t done, int64_t total) { progress.advance(0, done, total); },
        &interruptFlag());
    progress.end(0);
  }
  for (const std::string& warning : report.warnings()) err << "skarnel: " << warning << "\n";
  if (!args.plugin.quiet) out << report.summary() << "\n";
  if (!args.plugin.quiet) {
    out << "picture: " << args.plot << " (data: " << csvPathFor(args.plot) << ")\n";
  }
  return kExitOk;
}

}  // namespace

Subcommand addRenderCommand(CLI::App& app) {
  auto args = std::make_shared<RenderArgs>();
  CLI::App* command = app.add_subcommand("render", "Render audio files through the plug-in");
  command->add_option("inputs", args->inputs, "Input audio files")->required();
  command->add_option("-o,--output", args->output, "Output file (one input)");
  command->add_option("--out-dir", args->outDir,
                      "Folder for the outputs, named as the inputs (several inputs)");
  command->add_option("--format", args->options.format,
                      "Output file format: wav, aiff, flac, ogg, ... (default: the "
                      "output name's extension, else the input's format)");
  command
      ->add_option("--bit-depth", args->options.bitDepth,
                   "Output sample format: 16, 24, 32 or 32f (default: the input's)")
      ->check(CLI::IsMember({"16", "24", "32", "32f"}));
  command->add_option("--block", args->options.blockSize, "Frames per block")
      ->check(CLI::Range(1, kMaxBlockSize))
      ->capture_default_str();
  command->add_flag("--no-dither", args->noDither,
                    "No TPDF dither on 16- and 24-bit integer outputs");
  command->add_flag("--force", args->options.force, "Replace existing output files");
  command->add_option("-j,--jobs", args->jobs, "Files rendered at once")
      ->check(CLI::Range(1, kMaxJobs))
      ->capture_default_str();
  command->add_option("--plot", args->plot,
                      "Draw input level, output level and gain reduction to FILE.png "
                      "(data beside it as FILE.csv)");
  command->add_flag("-q,--quiet", args->plugin.quiet, "No progress bar and no summary");
  addPluginOptions(command, args->plugin, true);
  return {command,
          [args](std::ostream& out, std::ostream& err) { return runRender(*args, out, err); }};
}

}  // namespace skarnel::cli
