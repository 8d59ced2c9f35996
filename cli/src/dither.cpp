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

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

DitherNoise::DitherNoise(uint64_t seed) {
  for (uint64_t& word : state_) word = splitmix(seed);
}

uint64_t DitherNoise::next() {
  const uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

Quantiser::Quantiser(int bits, bool dither, uint64_t seed)
    : bits_(bits),
      dither_(dither && bits < 32),
      scale_(std::ldexp(1.0, bits - 1)),
      lowest_(-std::ldexp(1.0, bits - 1)),
      highest_(std::ldexp(1.0, bits - 1) - 1.0),
      shift_(32 - bits),
      noise_(seed) {}

int32_t Quantiser::operator()(float sample) {
  double level = static_cast<double>(sample) * scale_;
  if (dither_) level += noise_.triangular();
  double step = std::floor(level + 0.5);
  if (step > highest_) {
    step = highest_;
    ++clipped_;
  } else if (step < lowest_) {
    step = lowest_;
    ++clipped_;
  } else if (std::isnan(step)) {
    step = 0.0;
    ++clipped_;
  }
  // Shifting a negative value left is defined in C++20.
  return static_cast<int32_t>(static_cast<int64_t>(step) * (int64_t{1} << shift_));
}

}  // namespace skarnel::cli
