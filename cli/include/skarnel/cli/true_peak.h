// The true peak of one channel as EBU R 128 measures it: the largest
// magnitude of the signal oversampled 4 times (2 times from 96 kHz, not at
// all from 192 kHz) by a polyphase interpolator of 49 windowed-sinc taps,
// or of its samples where that is larger. Filter, arithmetic and order of
// the sums are libebur128's, so the figure is the one libebur128 gives, to
// the bit; run over a plain delay line, eight outputs at once, it takes a
// small part of the time.
#pragma once

#include <cstddef>
#include <vector>

namespace skarnel::cli {

class TruePeakMeter {
 public:
  explicit TruePeakMeter(int sampleRate);

  // `count` samples `stride` apart: one channel of interleaved frames.
  void add(const float* samples, size_t count, size_t stride = 1);
  // As an amplitude, full scale 1; 0 for silence.
  double peak() const;

 private:
  // One output phase: its taps' delays (in input samples) and coefficients.
  struct Phase {
    std::vector<size_t> delays;
    std::vector<double> coefficients;
  };
  void interpolate(size_t count);

  std::vector<Phase> phases_;  // empty where the rate needs no oversampling
  size_t history_ = 0;         // past samples the taps reach: the longest delay
  std::vector<double> line_;   // history_ past samples, then those being measured
  double interpolated_ = 0.0;  // largest magnitude of the oversampled signal
  double sample_ = 0.0;        // and of the samples
};

}  // namespace skarnel::cli
