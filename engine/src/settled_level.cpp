/*
 * Measures the steady-state level, in dB, that an engine gives for a sine tone at fixed parameter
 * values. SteadyTone makes the tone, from a table of one whole period where rate and frequency
 * allow it, otherwise frame by frame. settledEngineLevelDb wraps a fresh engine in a block
 * callback for settledLevelDb, while sinePeakDb and levelSettled turn sums of squares into levels
 * and judge when these stop moving.
 */
#include "skarnel/settled_level.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>

#include "skarnel/engine.h"
#include "skarnel/exact_functions.h"

namespace skarnel {

SteadyTone::SteadyTone(float sampleRate, double toneHz, double peakDb)
    : amplitude_(exactExp10(peakDb / 20.0).value),
      step_(2.0 * std::numbers::pi * toneHz / sampleRate) {
  const double rate = sampleRate;
  // Written as a negation so that NaN also fails; period_ then stays empty, which makes next()
  // compute each sine from step_.
  if (!(rate >= 1.0 && toneHz >= 1.0 && rate == std::floor(rate) && toneHz == std::floor(toneHz) &&
        toneHz < rate)) {
    return;
  }
  // Frame k's phase is the fraction (k tone mod rate) / rate of a turn, and
  // the frames repeat after rate / gcd(rate, tone).
  const auto r = static_cast<int64_t>(rate);
  const auto t = static_cast<int64_t>(toneHz);
  // At 48000 and 1000 the gcd is 1000, so 48 frames hold the whole period.
  const int64_t frames = r / std::gcd(r, t);
  period_.resize(static_cast<size_t>(frames));
  for (int64_t k = 0; k < frames; ++k) {
    // Reducing in integers keeps the phase free of accumulated rounding error.
    const auto turn = static_cast<double>(k * t % r) / rate;
    period_[static_cast<size_t>(k)] = exactSin(2.0 * std::numbers::pi * turn).value;
  }
}

float SteadyTone::next() {
  double sine = 0.0;
  if (period_.empty()) {
    sine = exactSin(step_ * static_cast<double>(frame_++)).value;
  } else {
    sine = period_[at_];
    at_ = at_ + 1 == period_.size() ? 0 : at_ + 1;
  }
  return static_cast<float>(amplitude_ * sine);
}

double sinePeakDb(double squares, double samples) {
  // A sine's mean square is half its squared peak, hence the doubling: peak 0.5 gives 0.125, then
  // 0.25, about -6.02 dB.
  return 10.0 * exactLog10(2.0 * squares / samples).value;
}

bool levelSettled(const std::vector<double>& levels) {
  const size_t n = levels.size();
  if (n < static_cast<size_t>(kSettleMinChunks)) return false;
  const double now = levels[n - 1];
  // Stays in bounds only while kSettleMinChunks exceeds kSettleChunks.
  const double before = levels[n - 1 - kSettleChunks];
  // A non-finite level counts as settled only if the earlier one was non-finite too.
  return std::isfinite(now) ? std::fabs(now - before) < kSettledDb : !std::isfinite(before);
}

double settledEngineLevelDb(std::span<const float, kNumParams> values, float sampleRate,
                            double toneHz, double peakDb) {
  const auto engine = std::make_unique<Engine>();
  engine->setSampleRate(sampleRate);
  for (int32_t i = 0; i < kNumParams; ++i) engine->setParameter(i, values[static_cast<size_t>(i)]);
  float left[kSettleBlockFrames];
  float right[kSettleBlockFrames];
  return settledLevelDb(
      [&](const float* in, float* out, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
          left[i] = in[2 * i];
          right[i] = in[2 * i + 1];
        }
        // The engine works in place on these planes, so frames must not exceed kSettleBlockFrames.
        float* planes[2] = {left, right};
        engine->processReplacing(planes, planes, frames);
        for (int32_t i = 0; i < frames; ++i) {
          out[2 * i] = left[i];
          out[2 * i + 1] = right[i];
        }
      },
      [] {}, sampleRate, toneHz, peakDb, kSettleBlockFrames);
}

}  // namespace skarnel
