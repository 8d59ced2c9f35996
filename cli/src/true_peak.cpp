#include "skarnel/cli/true_peak.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace skarnel::cli {

namespace {

constexpr unsigned kTaps = 49;
// Coefficients this small count as zero and are left out.
constexpr double kAlmostZero = 0.000001;
// Samples measured at once; the delay line holds them and the history.
constexpr size_t kBlock = 4096;

// Two doubles: the arithmetic of each lane is that of one output, in the
// same order, so that the outputs are as a loop of one at a time gives them.
using Pair = double __attribute__((vector_size(16)));

Pair load(const double* from) {
  Pair pair;
  std::memcpy(&pair, from, sizeof pair);
  return pair;
}

// Largest and smallest so far; a NaN leaves both as they were.
void track(Pair value, Pair& high, Pair& low) {
  high = value > high ? value : high;
  low = value < low ? value : low;
}

void track(double value, double& high, double& low) {
  if (value > high) high = value;
  if (value < low) low = value;
}

}  // namespace

TruePeakMeter::TruePeakMeter(int sampleRate) {
  const unsigned factor = sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1;
  if (factor > 1) {
    phases_.resize(factor);
    for (unsigned j = 0; j < kTaps; ++j) {
      // A sinc of the interpolation's band, under a Hann window.
      const double m = static_cast<double>(j) - static_cast<double>(kTaps - 1) / 2.0;
      double c = 1.0;
      if (std::fabs(m) > kAlmostZero) c = std::sin(m * M_PI / factor) / (m * M_PI / factor);
      c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
      if (std::fabs(c) > kAlmostZero) {
        Phase& phase = phases_[j % factor];
        phase.coefficients.push_back(c);
        phase.delays.push_back(j / factor);
        history_ = std::max<size_t>(history_, j / factor);
      }
    }
  }
  line_.assign(history_ + kBlock, 0.0);
}

void TruePeakMeter::add(const float* samples, size_t count, size_t stride) {
  while (count > 0) {
    const size_t taken = std::min(count, kBlock);
    double* const into = line_.data() + history_;
    for (size_t i = 0; i < taken; ++i) {
      const double x = samples[i * stride];
      into[i] = x;
      if (x > sample_) {
        sample_ = x;
      } else if (-x > sample_) {
        sample_ = -x;
      }
    }
    if (!phases_.empty()) {
      interpolate(taken);
      std::copy_n(line_.begin() + static_cast<std::ptrdiff_t>(taken), history_, line_.begin());
    }
    samples += taken * stride;
    count -= taken;
  }
}

void TruePeakMeter::interpolate(size_t count) {
  const double* const now = line_.data() + history_;
  // Eight outputs at once: four chains of sums, so that each waits less
  // for the one before it.
  constexpr size_t kLanes = 4;
  Pair highs[kLanes] = {};
  Pair lows[kLanes] = {};
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    for (const Phase& phase : phases_) {
      Pair sum[kLanes] = {};
      for (size_t t = 0; t < phase.delays.size(); ++t) {
        const double* const x = now + i - phase.delays[t];
        const double c = phase.coefficients[t];
        const Pair coefficient = {c, c};
        for (size_t lane = 0; lane < kLanes; ++lane) sum[lane] += load(x + 2 * lane) * coefficient;
      }
      for (size_t lane = 0; lane < kLanes; ++lane) track(sum[lane], highs[lane], lows[lane]);
    }
  }
  double high = 0.0;
  double low = 0.0;
  for (; i < count; ++i) {
    for (const Phase& phase : phases_) {
      double sum = 0.0;
      for (size_t t = 0; t < phase.delays.size(); ++t) {
        sum += now[i - phase.delays[t]] * phase.coefficients[t];
      }
      track(sum, high, low);
    }
  }
  for (size_t lane = 0; lane < kLanes; ++lane) {
    for (int half = 0; half < 2; ++half) {
      track(highs[lane][half], high, low);
      track(lows[lane][half], high, low);
    }
  }
  interpolated_ = std::max({interpolated_, high, -low});
}

double TruePeakMeter::peak() const {
  // Each output is kept as a float, and one below the smallest normal
  // float as 0, as libebur128 keeps them.
  auto interpolated = static_cast<double>(static_cast<float>(interpolated_));
  if (interpolated < FLT_MIN) interpolated = 0.0;
  return interpolated > sample_ ? interpolated : sample_;
}

}  // namespace skarnel::cli
