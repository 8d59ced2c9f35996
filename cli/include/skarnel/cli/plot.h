// Pictures: the data as CSV beside a PNG that gnuplot draws from it.
// gnuplot runs as a child process on a script of ours; file names and
// titles reach it as script arguments (ARG1...), never as script text.
// Every file is written pending and put in place when complete.
#pragma once

#include <string>
#include <vector>

#include "skarnel/cli/levels.h"

namespace skarnel::cli {

// FILE.png -> FILE.csv; FILE.png, "clip" -> FILE-clip.csv.
std::string csvPathFor(const std::string& pngPath, const std::string& suffix = "");

// Input level, output level and gain reduction over time.
void writeLevelPicture(const LevelTrack& levels, const std::string& pngPath,
                       const std::string& title, bool force);

// Output level against input level for a steady tone.
struct TransferCurve {
  double toneHz = 0.0;
  std::vector<double> inputDb;
  std::vector<double> outputDb;
};

// Each clip curve of the plug-in: sample out against sample in.
struct ClipCurves {
  std::vector<std::string> names;
  std::vector<double> inputs;
  std::vector<std::vector<double>> outputs;  // one per name, alongside inputs
};

// The transfer curve, and beside it the clip curves if there are any.
void writeCurvePicture(const TransferCurve& curve, const ClipCurves& clip,
                       const std::string& pngPath, const std::string& title, bool force);

// The files a picture writes, for checking them before any work is done.
std::vector<std::string> levelPictureFiles(const std::string& pngPath);
std::vector<std::string> curvePictureFiles(const std::string& pngPath, bool withClip);

// Runs gnuplot on `script` with `arguments` as ARG1... Throws a file
// Failure with gnuplot's own first error line.
void runGnuplot(const std::string& script, const std::vector<std::string>& arguments,
                const std::string& workFolder);

}  // namespace skarnel::cli
