// The two curves the host may draw: the static transfer curve (the output
// level of a steady sine against its input level at the present settings,
// measured as `skarnel curve` measures it) and the gain reduction over the
// last seconds.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "skarnel/parameters.h"

namespace skarnel::clap_binding {

// The transfer curve measured through a new engine with the given
// normalised values at `sampleRate`: for each input level (the sine's peak
// in dBFS) the settled output level, given as the peak of a sine of the
// same RMS. A near-1 kHz sine with a whole number of frames per period is
// heard in 0.1 s pieces until the level moved less than 0.01 dB over one
// second (at least two seconds, at most a minute). [main thread; allocates]
std::vector<double> measureTransferCurve(const std::array<float, kNumParams>& values,
                                         float sampleRate, const std::vector<double>& inputDb);

// The gain stage's smallest gain per 10 ms over the last kSeconds, written
// by the audio thread and read by the main thread without a lock.
class GainHistory {
 public:
  static constexpr int kSeconds = 4;
  static constexpr int kBinsPerSecond = 100;
  static constexpr int kBins = kSeconds * kBinsPerSecond;

  GainHistory() { clear(); }

  // [main thread, inactive] The bin length at this rate; the history empty.
  void prepare(double sampleRate);
  // [audio thread] `frames` frames whose smallest gain factor was `gain`.
  void add(float gain, int32_t frames);
  // [audio thread] Forgets everything: as a new instance.
  void clear();
  // [main thread] The bins in dB (the meter's reduction, negative), oldest
  // first; 0 dB where nothing was heard.
  std::array<float, kBins> read() const;

 private:
  std::array<std::atomic<float>, kBins> bins_{};
  std::atomic<uint32_t> written_{0};
  int32_t binFrames_ = 441;
  int32_t pendingFrames_ = 0;
  float pendingGain_ = 1.0f;
};

// A level in dB as a curve value: 1 at yMin, 65534 at yMax, clamped; 0 (not
// drawn) for NaN.
uint16_t curveValue(double db, double yMin, double yMax);

}  // namespace skarnel::clap_binding
