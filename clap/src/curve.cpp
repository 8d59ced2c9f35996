/*
 * Collects the audio thread's gain minima in a ring of atomics, which the main thread copies out
 * in dB, and scales levels to curve values. add stores a bin before it raises written_, where read
 * starts.
 */
#include "curve.h"

#include <algorithm>
#include <cmath>

#include "skarnel/meter.h"

namespace skarnel::clap_binding {

void GainHistory::prepare(double sampleRate) {
  binFrames_ = static_cast<int32_t>(std::clamp(sampleRate / kBinsPerSecond, 1.0, 1e9));
  clear();
}

void GainHistory::add(float gain, int32_t frames) {
  pendingGain_ = std::min(pendingGain_, gain);
  pendingFrames_ += frames;
  while (pendingFrames_ >= binFrames_) {
    const uint32_t at = written_.load(std::memory_order_relaxed);
    bins_[at % kBins].store(pendingGain_, std::memory_order_relaxed);
    written_.store(at + 1, std::memory_order_release);
    pendingFrames_ -= binFrames_;
    // The rest of the block falls in the next bin: with 441-frame bins, 1000 frames close two and
    // leave 118.
    pendingGain_ = pendingFrames_ > 0 ? gain : 1.0f;
  }
}

void GainHistory::clear() {
  for (auto& bin : bins_) bin.store(1.0f, std::memory_order_relaxed);
  written_.store(0, std::memory_order_release);
  pendingFrames_ = 0;
  pendingGain_ = 1.0f;
}

std::array<float, GainHistory::kBins> GainHistory::read() const {
  std::array<float, kBins> db{};
  const uint32_t written = written_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kBins); ++i) {
    const uint32_t at = written + i;  // oldest first
    // Subtracting from 0 gives +0 for no reduction, where a minus sign would give -0.
    db[i] = 0.0f - gainReductionDb(bins_[at % kBins].load(std::memory_order_relaxed));
  }
  return db;
}

uint16_t curveValue(double db, double yMin, double yMax) {
  if (std::isnan(db) || !(yMax > yMin)) return 0;
  const double t = std::clamp((db - yMin) / (yMax - yMin), 0.0, 1.0);
  // Rounds to nearest: t = 0.5 gives 32768.
  return static_cast<uint16_t>(1.0 + std::floor(t * 65533.0 + 0.5));
}

}  // namespace skarnel::clap_binding
