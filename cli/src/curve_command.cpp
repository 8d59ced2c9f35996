// skarnel curve: the static transfer curve and the clip stage's curves,
// measured through the plug-in and drawn.
#include <memory>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/measure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/plot.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

struct CurveArgs {
  PluginOptions plugin;
  std::string output;
  bool force = false;
  TransferOptions transfer;
};

int runCurve(const CurveArgs& args, std::ostream& out) {
  // The option ranges alone do not ensure this: a 5000 Hz tone is within range, but at --rate 8000
  // the limit is 4000 Hz. Written as a negated "less than", the test refuses NaN as well.
  if (!(args.transfer.toneHz < 0.5 * args.transfer.sampleRate)) {
    throw usageError("--tone must lie below half the sample rate (" +
                     formatFixed(0.5 * args.transfer.sampleRate, 0) + " Hz)");
  }
  // Every file the picture may take, clear of what the command reads,
  // before anything loads.
  checkNoCollisions(curvePictureFiles(args.output, true), filesRead(args.plugin));
  LoadedPlugin plugin = openPlugin(args.plugin);
  if (!args.plugin.quiet) printSettings(plugin, out);
  const bool withClip = findClipParameter(*plugin.parameters) >= 0;
  // Now that the plug-in has told whether it has a clip parameter, the list is narrowed to the
  // files really due. They are checked before the measurement, so that an existing file is refused
  // before that work is spent.
  const std::vector<std::string> files = curvePictureFiles(args.output, withClip);
  for (const std::string& file : files) checkOutputAllowed(file, {}, args.force);
  const TransferCurve curve = measureTransferCurve(*plugin.module, plugin.settings, args.transfer);
  const ClipCurves clip =
      measureClipCurves(*plugin.module, plugin.settings.count, args.transfer.sampleRate);
  writeCurvePicture(curve, clip, args.output,
                    plugin.probe->effectName() + ": " + settingsText(plugin), args.force);
  // The picture is written by now; quiet drops just the summary.
  if (args.plugin.quiet) return kExitOk;
  out << "transfer curve: " << formatFixed(args.transfer.toneHz, 0) << " Hz sine at "
      << formatFixed(curve.inputDb.front(), 0) << " to " << formatFixed(curve.inputDb.back(), 0)
      << " dBFS";
  for (size_t i = 0; i < curve.inputDb.size(); ++i) {
    // Quotes two reference levels, and only where the curve holds exactly these values; a curve
    // without them gives a shorter line.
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

}  // namespace

Subcommand addCurveCommand(CLI::App& app) {
  // Shared because CLI11 keeps references to these fields and fills them in during parsing, after
  // this function has returned. The lambda below holds a copy of the pointer, which keeps the
  // arguments alive until the command runs.
  auto args = std::make_shared<CurveArgs>();
  // Set before parsing, so it stands unless -j replaces it.
  args->transfer.jobs = defaultJobs();
  CLI::App* command = app.add_subcommand(
      "curve", "Draw the static transfer curve at the current parameters and the clip curves");
  command->add_option("-o,--output", args->output, "Picture file (PNG)")->required();
  command->add_option("--rate", args->transfer.sampleRate, "Sample rate in Hz")
      ->check(CLI::Range(1000.0f, 768000.0f))
      ->capture_default_str();
  command->add_option("--tone", args->transfer.toneHz, "Test tone frequency in Hz")
      ->check(CLI::Range(1.0, 20000.0))
      ->capture_default_str();
  command->add_flag("--force", args->force, "Replace existing files");
  command->add_option("-j,--jobs", args->transfer.jobs, "Levels measured at once")
      ->check(CLI::Range(1, kMaxJobs));
  command->add_flag("-q,--quiet", args->plugin.quiet, "No summary");
  addPluginOptions(command, args->plugin, true);
  return {command, [args](std::ostream& out, std::ostream&) { return runCurve(*args, out); }};
}

}  // namespace skarnel::cli
