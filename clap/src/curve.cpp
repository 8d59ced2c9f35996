#include "curve.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "skarnel/engine.h"
#include "skarnel/exact_functions.h"
#include "skarnel/meter.h"

namespace skarnel::clap_binding {

namespace {

constexpr double kToneHz = 1000.0;
constexpr double kChunkSeconds = 0.1;
constexpr int kSettleChunks = 10;  // compare with the level one second before
constexpr int kMinChunks = 20;     // hear at least two seconds
constexpr int kMaxChunks = 600;    // and at most a minute
constexpr double kSettledDb = 0.01;
constexpr int32_t kBlock = 512;

// 10 log10 of twice the mean square: the peak of a sine of that RMS.
double sinePeakDb(double squares, double samples) {
  return 10.0 * exactLog10(2.0 * squares / samples).value;
}

double settledLevelDb(const std::array<float, kNumParams>& values, float rate,
                      const std::vector<float>& period, double peakDb) {
  const auto engine = std::make_unique<Engine>();
  engine->setSampleRate(rate);
  for (int32_t i = 0; i < kNumParams; ++i) engine->setParameter(i, values[i]);
  const auto amplitude = static_cast<float>(exactExp10(peakDb / 20.0).value);
  const auto chunkFrames = static_cast<int64_t>(kChunkSeconds * rate);
  float left[kBlock];
  float right[kBlock];
  std::vector<double> levels;
  size_t phase = 0;
  while (static_cast<int>(levels.size()) < kMaxChunks) {
    double squares = 0.0;
    for (int64_t done = 0; done < chunkFrames;) {
      const auto frames = static_cast<int32_t>(std::min<int64_t>(kBlock, chunkFrames - done));
      for (int32_t i = 0; i < frames; ++i) {
        left[i] = right[i] = amplitude * period[phase];
        phase = phase + 1 == period.size() ? 0 : phase + 1;
      }
      const float* in[2] = {left, right};
      float* out[2] = {left, right};
      engine->processReplacing(in, out, frames);
      for (int32_t i = 0; i < frames; ++i) {
        squares +=
            static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
      }
      done += frames;
    }
    levels.push_back(sinePeakDb(squares, 2.0 * static_cast<double>(chunkFrames)));
    const size_t n = levels.size();
    if (n < static_cast<size_t>(kMinChunks)) continue;
    const double now = levels[n - 1];
    const double before = levels[n - 1 - kSettleChunks];
    if (std::isfinite(now) ? std::fabs(now - before) < kSettledDb : !std::isfinite(before)) break;
  }
  return levels.back();
}

}  // namespace

std::vector<double> measureTransferCurve(const std::array<float, kNumParams>& values,
                                         float sampleRate, const std::vector<double>& inputDb) {
  // One period of the tone, a whole number of frames long.
  const auto frames = static_cast<size_t>(std::max(2.0, std::round(sampleRate / kToneHz)));
  std::vector<float> period(frames);
  for (size_t i = 0; i < frames; ++i) {
    period[i] = static_cast<float>(
        exactSin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames))
            .value);
  }
  std::vector<double> outputDb;
  for (const double db : inputDb)
    outputDb.push_back(settledLevelDb(values, sampleRate, period, db));
  return outputDb;
}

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
    db[i] = 0.0f - gainReductionDb(bins_[at % kBins].load(std::memory_order_relaxed));
  }
  return db;
}

uint16_t curveValue(double db, double yMin, double yMax) {
  if (std::isnan(db) || !(yMax > yMin)) return 0;
  const double t = std::clamp((db - yMin) / (yMax - yMin), 0.0, 1.0);
  return static_cast<uint16_t>(1.0 + std::floor(t * 65533.0 + 0.5));
}

}  // namespace skarnel::clap_binding
