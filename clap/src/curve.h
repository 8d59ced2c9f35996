// What the two curves the host may draw need beside the engine's transfer
// curve measurement (skarnel/settled_level.h): the gain reduction over the
// last seconds, and a level as a curve value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "skarnel/parameters.h"

namespace skarnel::clap_binding {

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
