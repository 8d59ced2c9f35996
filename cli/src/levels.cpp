/*
 * Measures peak and RMS levels, either as a running total over blocks of samples or as a table of
 * short windows that compares a signal before and after processing. SampleLevels can be read at
 * any time. LevelTrack gathers frames into the current window, turns each full window into a Row
 * and adds it to the totals, so finish() must follow the last add() before rows and totals are
 * complete. Both convert to dB through amplitudeToDb.
 */
#include "skarnel/cli/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarnel::cli {

void SampleLevels::add(const float* samples, size_t count) {
  // Four sums side by side keep the additions from waiting on each other.
  double sums[4] = {squares_, 0.0, 0.0, 0.0};
  float peak = static_cast<float>(peak_);
  uint64_t fullScale = 0;
  for (size_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    // Neither NaN nor infinite.
    if (!(magnitude <= std::numeric_limits<float>::max())) continue;
    peak = std::max(peak, magnitude);
    // The lane is the index modulo four: samples 0, 4 and 8 go to sums[0], which also carries the
    // total of earlier calls.
    sums[i & 3] += static_cast<double>(magnitude) * magnitude;
    fullScale += magnitude >= 1.0f ? 1 : 0;
  }
  peak_ = peak;
  squares_ = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  fullScale_ += fullScale;
  // Skipped samples are counted as well, so they weigh as silence in the RMS.
  count_ += count;
}

double SampleLevels::peakDb() const { return amplitudeToDb(peak_); }

double SampleLevels::rmsDb() const {
  return amplitudeToDb(count_ > 0 ? std::sqrt(squares_ / static_cast<double>(count_)) : 0.0);
}

double amplitudeToDb(double amplitude) {
  // 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero gives minus infinity, and so does NaN, which fails
  // the test.
  return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

LevelTrack::LevelTrack(int sampleRate, int channels, int64_t expectedFrames)
    : sampleRate_(sampleRate), channels_(std::max(channels, 1)) {
  const int64_t tenMs = std::max<int64_t>(1, sampleRate / 100);
  // Rounded up, so the expected frames fit into kMaxRows rows: one frame more than kMaxRows needs
  // a window of 2. A length of 0 or less leaves the 10 ms window.
  const int64_t spread = expectedFrames > 0 ? (expectedFrames + kMaxRows - 1) / kMaxRows : 0;
  window_ = std::max(tenMs, spread);
}

void LevelTrack::add(const float* input, const float* output, int64_t frames) {
  for (int64_t frame = 0; frame < frames; ++frame) {
    for (int c = 0; c < channels_; ++c) {
      const double x = input[frame * channels_ + c];
      const double y = output[frame * channels_ + c];
      inputSquares_ += x * x;
      outputSquares_ += y * y;
      inputPeak_ = std::max(inputPeak_, std::fabs(x));
      outputPeak_ = std::max(outputPeak_, std::fabs(y));
    }
    if (++filled_ == window_) closeWindow();
  }
}

void LevelTrack::finish() {
  if (filled_ > 0) closeWindow();
}

// Both callers make sure that filled_ is above zero, which the divisions below rely on.
void LevelTrack::closeWindow() {
  const double samples = static_cast<double>(filled_) * channels_;
  Row row;
  // This is the window's start, as frames_ is raised only further down. At 48000 Hz with windows
  // of 480 frames the second row gets 0.01 s.
  row.timeSeconds = static_cast<double>(frames_) / sampleRate_;
  row.inputRmsDb = amplitudeToDb(std::sqrt(inputSquares_ / samples));
  row.outputRmsDb = amplitudeToDb(std::sqrt(outputSquares_ / samples));
  row.inputPeakDb = amplitudeToDb(inputPeak_);
  row.outputPeakDb = amplitudeToDb(outputPeak_);
  // Input at -20 dB and output at -26 dB give 6; a louder output gives a negative value. Near
  // silence the difference means nothing, hence NaN, which readers have to skip.
  row.reductionDb = row.inputRmsDb > kReductionFloorDb ? row.inputRmsDb - row.outputRmsDb
                                                       : std::numeric_limits<double>::quiet_NaN();
  rows_.push_back(row);

  frames_ += filled_;
  totalInputSquares_ += inputSquares_;
  totalOutputSquares_ += outputSquares_;
  totalInputPeak_ = std::max(totalInputPeak_, inputPeak_);
  totalOutputPeak_ = std::max(totalOutputPeak_, outputPeak_);
  filled_ = 0;
  inputSquares_ = outputSquares_ = inputPeak_ = outputPeak_ = 0.0;
}

double LevelTrack::inputPeakDb() const { return amplitudeToDb(totalInputPeak_); }
double LevelTrack::outputPeakDb() const { return amplitudeToDb(totalOutputPeak_); }

double LevelTrack::inputRmsDb() const {
  // Averages the squares, not the rows' dB values, so a short last window weighs by its length.
  return frames_ > 0 ? amplitudeToDb(std::sqrt(totalInputSquares_ /
                                               (static_cast<double>(frames_) * channels_)))
                     : -std::numeric_limits<double>::infinity();
}

double LevelTrack::outputRmsDb() const {
  return frames_ > 0 ? amplitudeToDb(std::sqrt(totalOutputSquares_ /
                                               (static_cast<double>(frames_) * channels_)))
                     : -std::numeric_limits<double>::infinity();
}

LevelTrack::Row LevelTrack::largestReduction() const {
  Row best;
  // Stays NaN when no row had enough input, so callers have to test for it.
  best.reductionDb = std::numeric_limits<double>::quiet_NaN();
  for (const Row& row : rows_) {
    if (std::isnan(row.reductionDb)) continue;
    if (std::isnan(best.reductionDb) || row.reductionDb > best.reductionDb) best = row;
  }
  return best;
}

}  // namespace skarnel::cli
