// skarnel demo: a generated programme rendered with settings that compress
// audibly, with its picture and a summary.
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "commands.h"
#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/demo.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/plot.h"
#include "skarnel/cli/progress.h"
#include "skarnel/cli/render.h"
#include "skarnel/cli/signals.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// Filled by the parser through addDemoCommand and only read by runDemo, so one object has to last
// from registration to the run.
struct DemoArgs {
  PluginOptions plugin;
  std::string outDir = "skarnel-demo";
  bool force = false;
};

// Works in a fixed order: settle settings and file names, refuse clashes, load the plug-in, write
// the programme, render it together with the picture, then print the summary. No demo file is
// written before the name checks and the plug-in load have passed.
int runDemo(const DemoArgs& args, std::ostream& out, std::ostream& err) {
  PluginOptions options = args.plugin;
  // The demo's own settings first, so that --param can change them.
  std::vector<std::string> requests = demoSettings();
  requests.insert(requests.end(), options.params.begin(), options.params.end());
  options.params = requests;

  const std::filesystem::path folder(args.outDir);
  const std::string inputPath = (folder / "demo-input.wav").string();
  const std::string outputPath = (folder / "demo-output.wav").string();
  const std::string picturePath = (folder / "demo.png").string();
  // The names to be written go into one list, so the checks below also cover whatever
  // levelPictureFiles adds to the picture.
  std::vector<std::string> files = {inputPath, outputPath};
  for (const std::string& file : levelPictureFiles(picturePath)) files.push_back(file);
  checkNoCollisions(files, filesRead(options));
  // The names are looked at before the first write, so one old file stops the run with the others
  // untouched. A link that points nowhere counts as existing too.
  for (const std::string& file : files) {
    if (!args.force && exists(file)) {
      throw fileError(file + ": exists; use --force to replace the demo's files");
    }
  }

  LoadedPlugin plugin = openPlugin(options);
  // Made only after the plug-in has loaded, so a plug-in that fails leaves no new folder. Its
  // destructor removes the folders it made if they are still empty, which clears up after a
  // failure before the first commit.
  const OutputFolder outputFolder(args.outDir);

  // The programme, as a 24-bit WAV file like any input.
  const std::vector<float> programme = demoProgramme(kDemoSampleRate, kDemoSeconds);
  {
    PendingFile pending(inputPath);
    SoundFileWriter writer(pending.descriptor(), inputPath, {SF_FORMAT_WAV, SF_FORMAT_PCM_24}, 2,
                           kDemoSampleRate, true, kDitherSeed);
    // The samples are interleaved stereo, so the frame count is half the size: 96000 values are
    // 48000 frames.
    writer.write(programme.data(), static_cast<int64_t>(programme.size() / 2));
    // Must come before commit, which syncs and closes the descriptor the writer uses; anything the
    // writer still held back would miss the file.
    writer.close();
    pending.commit(args.force);
  }

  const std::string settings = settingsText(plugin);
  RenderOptions render;
  render.force = args.force;
  // The picture and the summary both dereference the level track, so this has to stay on.
  render.collectLevels = true;
  render.measureLoudness = false;  // the summary gives levels of its own
  // Captures plugin, settings and picturePath by reference; they outlive the renderFile call that
  // uses this.
  render.beforeCommit = [&](const RenderReport& done) {
    writeLevelPicture(*done.levels, picturePath,
                      "skarnel demo through " + plugin.probe->effectName() + ": " + settings,
                      args.force);
  };
  // Without a terminal on standard error no bar is drawn, so a redirected log stays free of it.
  const bool showProgress = !args.plugin.quiet && stderrIsTerminal();
  RenderReport report;
  {
    ProgressBar progress(err, showProgress, 1);
    progress.begin(0, "demo");
    report = renderFile(
        *plugin.module, plugin.settings, inputPath, outputPath, {inputPath}, render,
        [&](int64_t done, int64_t total, uint64_t clipped) {
          progress.advance(0, done, total, clipped);
        },
        &interruptFlag());
  }

  // The files are in place by now; quiet drops only the text.
  if (args.plugin.quiet) return kExitOk;
  const LevelTrack& levels = *report.levels;
  // The largest reduction while the drums play (and their last release);
  // the start is told apart, since a plug-in's gain may first have to settle.
  LevelTrack::Row most;
  // NaN stands for "no row taken yet", so the first row in the span is accepted whatever its
  // value. Rows of near silence carry NaN themselves and cannot displace a real reading, since
  // comparing with NaN gives false.
  most.reductionDb = std::numeric_limits<double>::quiet_NaN();
  for (const LevelTrack::Row& row : levels.rows()) {
    if (row.timeSeconds < kDemoDrumsFrom || row.timeSeconds > kDemoDrumsTo + 0.5) continue;
    if (std::isnan(most.reductionDb) || row.reductionDb > most.reductionDb) most = row;
  }
  // An empty track gives 0.0 and a NaN first row fails the test against 1.0 below, so neither adds
  // the note about the start.
  const double atStart = levels.rows().empty() ? 0.0 : levels.rows().front().reductionDb;
  out << "demo: " << formatFixed(kDemoSeconds, 1)
      << " s of generated stereo (a sustained chord, drums from 1.5 s to 4.5 s), "
      << kDemoSampleRate << " Hz\n";
  out << "settings: " << settings << "\n";
  out << "input:  peak " << formatDb(levels.inputPeakDb()) << " dBFS, RMS "
      << formatDb(levels.inputRmsDb()) << " dBFS\n";
  out << "output: peak " << formatDb(levels.outputPeakDb()) << " dBFS, RMS "
      << formatDb(levels.outputRmsDb()) << " dBFS, " << report.clipped
      << " samples clipped in the 24-bit file\n";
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

}  // namespace

Subcommand addDemoCommand(CLI::App& app) {
  // The parser writes into these fields after this function has returned. The callback below
  // shares the pointer and so keeps them alive; a local object would leave the options bound to
  // dead memory.
  auto args = std::make_shared<DemoArgs>();
  CLI::App* command = app.add_subcommand(
      "demo", "Render a generated programme with settings that compress audibly, with a picture");
  command->add_option("--out-dir", args->outDir, "Folder for the demo's files")
      ->capture_default_str();
  command->add_flag("--force", args->force, "Replace the demo's files from an earlier run");
  command->add_flag("-q,--quiet", args->plugin.quiet, "No progress bar and no summary");
  addPluginOptions(command, args->plugin, true);
  return {command,
          [args](std::ostream& out, std::ostream& err) { return runDemo(*args, out, err); }};
}

}  // namespace skarnel::cli
