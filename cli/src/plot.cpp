/*
 * Turns measured levels and transfer curves into PNG pictures drawn by gnuplot, with the numbers
 * beside them as CSV. writeLevelPicture and writeCurvePicture each build the CSV text and a
 * script, hand them to runGnuplot through pending files, and have checkPicture inspect the result.
 * They commit only after that, so a failed run throws before a file is put in place. The script
 * gets its files and title as ARG1 to ARG4, so the order of the argument list and those numbers
 * must change together.
 */
#include "skarnel/cli/plot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/process.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// A PNG file that gnuplot finished: the signature first and the IEND chunk
// last. A full disk or a killed gnuplot leaves a file without its end.
void checkPicture(const PendingFile& file) {
  static const std::string kSignature = "\x89PNG\r\n\x1a\n";
  // The length is given because the literal begins with zero bytes; without it the string would
  // end at the first one and be empty.
  static const std::string kEnd = std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  std::string bytes;
  const int descriptor = ::open(file.temporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened leaves bytes empty and ends in the same error below, reporting 0
  // bytes. A failed read ends the loop too, and the missing end then shows it.
  if (descriptor >= 0) {
    char buffer[65536];
    for (ssize_t got = 0; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(descriptor);
  }
  // The size comes first: with fewer than 8 + 12 = 20 bytes, the subtraction that finds the start
  // of the last chunk could wrap round.
  if (bytes.size() < kSignature.size() + kEnd.size() || bytes.compare(0, 8, kSignature) != 0 ||
      bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    throw fileError(file.target() + ": gnuplot left an incomplete picture (" +
                    std::to_string(bytes.size()) + " bytes; is the disk full?)");
  }
}

// A CSV number; an empty field where the value is undefined or infinite
// (silence), which gnuplot takes as missing.
std::string field(double value, int decimals) {
  return std::isfinite(value) ? formatFixed(value, decimals) : "";
}

// The same for gnuplot's own copy: NaN, at which gnuplot breaks a line
// (it draws a line on across the rows it takes as missing).
std::string plotField(double value, int decimals) {
  return std::isfinite(value) ? formatFixed(value, decimals) : "NaN";
}

// pngcairo draws smoother lines; plain png is the fallback of builds without
// cairo.
std::string terminalLines(int width, int height) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  return "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
         "  set terminal pngcairo size " +
         size +
         " font 'DejaVu Sans,11' noenhanced\n"
         "} else {\n"
         "  set terminal png size " +
         size +
         " noenhanced\n"
         "}\n";
}

// A CSV header name: no separators or quotes.
std::string columnName(const std::string& text) {
  std::string name = trim(text);
  for (char& c : name) {
    if (c == ',' || c == '"' || c == '\'') c = ' ';
  }
  return name.empty() ? "curve" : name;
}

std::string number(double value) { return formatFixed(value, 3); }

}  // namespace

// Keeps the picture's folder and stem: "out/a.png" gives "out/a.csv", and with the suffix "clip"
// it gives "out/a-clip.csv".
std::string csvPathFor(const std::string& pngPath, const std::string& suffix) {
  std::filesystem::path path(pngPath);
  if (!suffix.empty())
    path.replace_filename(path.stem().string() + "-" + suffix + ".csv");
  else
    path.replace_extension(".csv");
  return path.string();
}

// These must stay the files that writeLevelPicture commits; its second data file, made for
// gnuplot, is not among them.
std::vector<std::string> levelPictureFiles(const std::string& pngPath) {
  return {pngPath, csvPathFor(pngPath)};
}

// withClip must match the test in writeCurvePicture, which writes the clip CSV only when there are
// clip names.
std::vector<std::string> curvePictureFiles(const std::string& pngPath, bool withClip) {
  std::vector<std::string> files = {pngPath, csvPathFor(pngPath)};
  if (withClip) files.push_back(csvPathFor(pngPath, "clip"));
  return files;
}

// Writes the script to a pending file that is never committed and runs gnuplot on it. The
// arguments become ARG1, ARG2 and so on, so paths and titles need no quoting inside the script.
// Returns only when gnuplot started and exited with 0; otherwise it throws a fileError.
void runGnuplot(const std::string& script, const std::vector<std::string>& arguments,
                const std::string& workFolder) {
  PendingFile scriptFile((std::filesystem::path(workFolder) / "plot.gp").string());
  writeAll(scriptFile, script);
  std::vector<std::string> argv = {"gnuplot", "-c", scriptFile.temporaryPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = runProcess(argv);
  if (!result.started) {
    throw fileError("cannot run gnuplot (Debian package gnuplot-nox): " + result.errorOutput);
  }
  if (result.exitStatus != 0) {
    // Keeps the last line of the error output that says something. gnuplot marks the place of an
    // error with a line holding just a caret, and such lines are passed over, as are blank ones.
    std::string reason;
    size_t start = 0;
    const std::string& text = result.errorOutput;
    while (start < text.size()) {
      // Without a further newline, find gives npos and min turns it into the text's length; start
      // then moves past the end and the loop stops.
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string line = trim(std::string_view(text).substr(start, end - start));
      if (!line.empty() && line.find_first_not_of("^ ") != std::string::npos) reason = line;
      start = end + 1;
    }
    throw fileError("gnuplot failed" + (reason.empty() ? std::string() : ": " + reason));
  }
}

// Builds two texts from the same rows: the CSV for the user, with empty fields, and gnuplot's
// copy, with NaN in their place. The columns are time, input RMS, output RMS, reduction, input
// peak and output peak, which the script addresses as 1 to 6, so a new column has to go last or
// the script must be renumbered.
void writeLevelPicture(const LevelTrack& levels, const std::string& pngPath,
                       const std::string& title, bool force) {
  const std::string csvPath = csvPathFor(pngPath);
  std::string csv =
      "time_s,input_rms_dbfs,output_rms_dbfs,gain_reduction_db,input_peak_dbfs,output_peak_dbfs\n";
  std::string plotData = csv;
  // The extremes start at 0, so 0 dB lies within both ranges even when there are no rows or no
  // finite values.
  double lowest = 0.0;
  double reductionLow = 0.0;
  double reductionHigh = 0.0;
  double end = 0.0;
  for (const LevelTrack::Row& row : levels.rows()) {
    csv += formatFixed(row.timeSeconds, 4) + "," + field(row.inputRmsDb, 2) + "," +
           field(row.outputRmsDb, 2) + "," + field(row.reductionDb, 2) + "," +
           field(row.inputPeakDb, 2) + "," + field(row.outputPeakDb, 2) + "\n";
    plotData += formatFixed(row.timeSeconds, 4) + "," + plotField(row.inputRmsDb, 2) + "," +
                plotField(row.outputRmsDb, 2) + "," + plotField(row.reductionDb, 2) + "," +
                plotField(row.inputPeakDb, 2) + "," + plotField(row.outputPeakDb, 2) + "\n";
    // Silence gives infinite levels, which would drag the axis to its limit, so finite values
    // alone count. The peaks are left out, since the RMS levels set the lower end.
    for (const double level : {row.inputRmsDb, row.outputRmsDb}) {
      if (std::isfinite(level)) lowest = std::min(lowest, level);
    }
    if (std::isfinite(row.reductionDb)) {
      reductionLow = std::min(reductionLow, row.reductionDb);
      reductionHigh = std::max(reductionHigh, row.reductionDb);
    }
    // The last row sets the end of the time axis, which relies on the rows being in order of time.
    end = row.timeSeconds;
  }
  // Rounds down to a multiple of 10 and leaves 10 dB below: a lowest level of -47.3 gives -50,
  // then -60. The clamp keeps the axis from ending above -20 or reaching below -120.
  const double floorDb = std::clamp(std::floor(lowest / 10.0) * 10.0 - 10.0, -120.0, -20.0);
  // Reduction grows downwards from 0 at the top, as on a meter.
  const double reductionTop = std::floor(reductionLow) - 0.5;
  // The larger number is given first in the yrange below, which turns the axis over. A reduction
  // from -0.3 to 6.2 gives [8.000:-1.500].
  const double reductionBottom = std::ceil(reductionHigh) + 1.0;

  // The time range ends at 0.01 s or later, as no rows, or a single one at 0, would give gnuplot
  // an empty range. Peaks are plotted before the RMS lines so that these lie on top.
  const std::string script =
      terminalLines(1200, 800) +
      "set output ARG2\n"
      "set datafile separator ','\n"
      "set multiplot layout 2,1 title ARG3\n"
      "set lmargin 10\n"
      "set grid\n"
      "set xrange [0:" +
      number(std::max(end, 0.01)) +
      "]\n"
      "set yrange [" +
      number(floorDb) +
      ":3]\n"
      "set ylabel 'level (dBFS)'\n"
      "set key bottom right opaque\n"
      "plot ARG1 skip 1 using 1:5 with lines lc rgb '#9ecae1' title 'input peak', \\\n"
      "     '' skip 1 using 1:6 with lines lc rgb '#fdae6b' title 'output peak', \\\n"
      "     '' skip 1 using 1:2 with lines lw 2 lc rgb '#08519c' title 'input RMS', \\\n"
      "     '' skip 1 using 1:3 with lines lw 2 lc rgb '#d94801' title 'output RMS'\n"
      "set yrange [" +
      number(reductionBottom) + ":" + number(reductionTop) +
      "]\n"
      "set ylabel 'gain reduction (dB)'\n"
      "set xlabel 'time (s)'\n"
      "set key bottom right opaque\n"
      "plot ARG1 skip 1 using 1:4 with filledcurves y=0 lc rgb '#c7e9c0' notitle, \\\n"
      "     '' skip 1 using 1:4 with lines lw 1.5 lc rgb '#238b45' "
      "title 'input RMS minus output RMS'\n"
      "unset multiplot\n";

  // A bare file name has an empty parent path, which is replaced by "." wherever a folder is
  // needed.
  const std::string folder = std::filesystem::path(pngPath).parent_path().string();
  PendingFile csvFile(csvPath);
  writeAll(csvFile, csv);
  // gnuplot's copy, never put in place: in the temporary folder, so that it
  // takes no room beside the picture, and gone with the run.
  std::error_code noTemporaryFolder;
  const auto scratch = std::filesystem::temp_directory_path(noTemporaryFolder);
  // If the system names no temporary folder, the copy goes to the picture's folder instead.
  PendingFile plotFile(
      ((noTemporaryFolder ? std::filesystem::path(folder.empty() ? "." : folder) : scratch) /
       "skarnel-plot.csv")
          .string());
  writeAll(plotFile, plotData);
  PendingFile pngFile(pngPath);
  // The order matches the script: ARG1 is the data, ARG2 the picture and ARG3 the title.
  runGnuplot(script, {plotFile.temporaryPath(), pngFile.temporaryPath(), title},
             folder.empty() ? "." : folder);
  checkPicture(pngFile);
  // Commits come last, so an exception from gnuplot or from checkPicture leaves both targets as
  // they were.
  csvFile.commit(force);
  pngFile.commit(force);
}

// Draws the transfer curve and, when clip has names, a second panel with one curve for each name.
// outputDb must be at least as long as inputDb, and each clip output at least as long as
// clip.inputs, because they are indexed together without a check.
void writeCurvePicture(const TransferCurve& curve, const ClipCurves& clip,
                       const std::string& pngPath, const std::string& title, bool force) {
  std::string csv = "input_dbfs,output_dbfs\n";
  for (size_t i = 0; i < curve.inputDb.size(); ++i) {
    csv += field(curve.inputDb[i], 2) + "," + field(curve.outputDb[i], 3) + "\n";
  }
  const bool withClip = !clip.names.empty();
  std::string clipCsv = "input";
  for (const std::string& name : clip.names) {
    clipCsv += ',';
    clipCsv += columnName(name);
  }
  clipCsv += "\n";
  for (size_t i = 0; i < clip.inputs.size(); ++i) {
    clipCsv += formatFixed(clip.inputs[i], 4);
    // Each inner list is one curve over all inputs, so a CSV row gathers the i-th value of each.
    // The outputs must follow the order of the names to stand under their headers.
    for (const auto& output : clip.outputs) {
      clipCsv += ',';
      clipCsv += field(output[i], 6);
    }
    clipCsv += "\n";
  }

  const std::string tone = formatFixed(curve.toneHz, 0) + " Hz";
  // Two panels need about twice the width: 1300 against 700 pixels, at the same height.
  std::string script = terminalLines(withClip ? 1300 : 700, 620) +
                       "set output ARG2\n"
                       "set datafile separator ','\n"
                       "set multiplot layout 1," +
                       std::string(withClip ? "2" : "1") +
                       " title ARG3\n"
                       "set grid\n"
                       "set size ratio 1\n"
                       "set key top left opaque\n"
                       "set title 'steady tone at the parameters set'\n"
                       "set xlabel 'input level (dBFS, peak of a " +
                       tone +
                       " sine)'\n"
                       "set ylabel 'output level (dBFS, peak of a sine of the same RMS)'\n"
                       "plot ARG1 skip 1 using 1:2 with linespoints pt 7 ps 0.6 lw 2 "
                       "lc rgb '#08519c' title 'through the plug-in', \\\n"
                       "     x with lines dt 2 lc rgb '#888888' title 'unity'\n";
  if (withClip) {
    // Curves drawn later are thinner, so that those they cover show
    // around them; the y range is that of the clip curves, which lie
    // within +-1, so a curve without a limit leaves the frame.
    const std::string last = std::to_string(clip.names.size() + 1);
    // Settings carry over from the first panel, so the square shape, labels and ranges are set
    // again. Column 1 is the input, so curves start at column 2: with three names last is 4, and
    // the line widths run 2.7, 2.1 and 1.5.
    script +=
        "set size noratio\n"
        "set xlabel 'input sample'\n"
        "set ylabel 'output sample'\n"
        "set title 'clip stage, every other parameter at its default'\n"
        "set xrange [-5:5]\n"
        "set yrange [-1.3:1.7]\n"
        "set key top center horizontal opaque\n"
        "plot for [i=2:" +
        last + "] ARG4 using 1:i with lines lw (1.5 + 0.6 * (" + last +
        " - i)) title columnheader(i)\n";
  }
  script += "unset multiplot\n";

  const std::string folder = std::filesystem::path(pngPath).parent_path().string();
  PendingFile csvFile(csvPathFor(pngPath));
  writeAll(csvFile, csv);
  std::unique_ptr<PendingFile> clipFile;
  // The pending clip file exists only when there are clip curves, and its pointer is then the test
  // for passing and committing it.
  if (withClip) {
    clipFile = std::make_unique<PendingFile>(csvPathFor(pngPath, "clip"));
    writeAll(*clipFile, clipCsv);
  }
  PendingFile pngFile(pngPath);
  std::vector<std::string> arguments = {csvFile.temporaryPath(), pngFile.temporaryPath(), title};
  // Becomes ARG4, which the script mentions only in its clip panel.
  if (clipFile) arguments.push_back(clipFile->temporaryPath());
  runGnuplot(script, arguments, folder.empty() ? "." : folder);
  checkPicture(pngFile);
  csvFile.commit(force);
  if (clipFile) clipFile->commit(force);
  pngFile.commit(force);
}

}  // namespace skarnel::cli
