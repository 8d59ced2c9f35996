// Levels of a render's input and output over short windows, and over the
// whole file: what the pictures show and the summaries print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarnel::cli {

// Where the input is quieter than this, in dBFS, a window shows no gain
// reduction: the ratio of two noise floors says nothing about the plug-in.
constexpr double kReductionFloorDb = -60.0;

// Sample peak, RMS and the samples at or beyond full scale of a whole
// signal: what every summary can afford.
class SampleLevels {
 public:
  void add(const float* samples, size_t count);
  double peakDb() const;  // dBFS; -inf for silence
  double rmsDb() const;
  uint64_t fullScale() const { return fullScale_; }

 private:
  double peak_ = 0.0;
  double squares_ = 0.0;
  uint64_t count_ = 0;
  uint64_t fullScale_ = 0;
};

class LevelTrack {
 public:
  // Windows of 10 ms, or longer for long files so that a picture has at
  // most about kMaxRows windows. `expectedFrames` may be 0 if unknown.
  LevelTrack(int sampleRate, int channels, int64_t expectedFrames);

  // Interleaved frames of `channels` samples each.
  void add(const float* input, const float* output, int64_t frames);
  // Closes the last, partial window.
  void finish();

  struct Row {
    double timeSeconds = 0.0;  // window start
    double inputRmsDb = 0.0;   // dBFS; -inf for silence
    double outputRmsDb = 0.0;
    double inputPeakDb = 0.0;
    double outputPeakDb = 0.0;
    double reductionDb = 0.0;  // input RMS minus output RMS; NaN below the floor
  };
  const std::vector<Row>& rows() const { return rows_; }
  int64_t windowFrames() const { return window_; }

  double inputPeakDb() const;
  double outputPeakDb() const;
  double inputRmsDb() const;
  double outputRmsDb() const;
  // The window with the largest reduction; its reductionDb is NaN if no
  // window had a defined one.
  Row largestReduction() const;

  static constexpr int64_t kMaxRows = 20000;

 private:
  void closeWindow();
  int sampleRate_;
  int channels_;
  int64_t window_;
  // Current window.
  int64_t filled_ = 0;
  double inputSquares_ = 0.0;
  double outputSquares_ = 0.0;
  double inputPeak_ = 0.0;
  double outputPeak_ = 0.0;
  // Whole file.
  int64_t frames_ = 0;
  double totalInputSquares_ = 0.0;
  double totalOutputSquares_ = 0.0;
  double totalInputPeak_ = 0.0;
  double totalOutputPeak_ = 0.0;
  std::vector<Row> rows_;
};

// 20 log10(amplitude), -inf for 0.
double amplitudeToDb(double amplitude);

}  // namespace skarnel::cli
