#include "skarnel/cli/dither.h"

#include <cmath>

namespace skarnel::cli {

namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

DitherNoise::DitherNoise(uint64_t seed) {
  for (uint64_t& word : state_) word = splitmix(seed);
}

Quantiser::Quantiser(int bits, bool dither, uint64_t seed)
    : bits_(bits),
      dither_(dither && bits < 32),
      scale_(std::ldexp(1.0, bits - 1)),
      lowest_(-std::ldexp(1.0, bits - 1)),
      highest_(std::ldexp(1.0, bits - 1) - 1.0),
      shift_(32 - bits),
      noise_(seed) {}

namespace {

// Rounds to nearest as floor(level + 0.5), given level + 0.5, by
// truncation and a step down for negative values (floor itself is a library
// call without SSE4.1). The limits are tested first, so the conversion never
// overflows; NaN fails both tests and becomes 0.
inline int32_t toWord(double shifted, double lowest, double limit, int64_t unit,
                      uint64_t& clipped) {
  int64_t step = 0;
  if (shifted >= lowest && shifted < limit) {
    step = static_cast<int64_t>(shifted);
    if (shifted < static_cast<double>(step)) --step;
  } else {
    ++clipped;
    step = shifted >= limit   ? static_cast<int64_t>(limit) - 1
           : shifted < lowest ? static_cast<int64_t>(lowest)
                              : 0;
  }
  // Shifting a negative value left is defined in C++20; this multiplies.
  return static_cast<int32_t>(step * unit);
}

}  // namespace

int32_t Quantiser::operator()(float sample) {
  int32_t word = 0;
  convert(&sample, &word, 1);
  return word;
}

void Quantiser::convert(const float* samples, int32_t* words, size_t count) {
  // The generator and the count in locals, so that the loop keeps them in
  // registers; written back once.
  DitherNoise noise = noise_;
  uint64_t clipped = clipped_;
  const double scale = scale_;
  const double lowest = lowest_;
  const double limit = highest_ + 1.0;
  const int64_t unit = int64_t{1} << shift_;
  if (dither_) {
    for (size_t i = 0; i < count; ++i) {
      // Digital silence stays silence: no noise where there is no signal.
      if (samples[i] == 0.0f) {
        words[i] = 0;
        continue;
      }
      const double shifted = static_cast<double>(samples[i]) * scale + 0.5 + noise.triangular();
      words[i] = toWord(shifted, lowest, limit, unit, clipped);
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      words[i] =
          toWord(static_cast<double>(samples[i]) * scale + 0.5, lowest, limit, unit, clipped);
    }
  }
  noise_ = noise;
  clipped_ = clipped;
}

}  // namespace skarnel::cli
