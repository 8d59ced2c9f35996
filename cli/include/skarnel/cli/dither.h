// Float samples to integer samples, with TPDF dither.
//
// Full scale is 2^(bits-1): a float of 1.0 is one step above the largest
// positive integer, as libsndfile reads integers. With dither, each sample
// gets the sum of two independent uniform values of +-0.5 LSB (triangular,
// +-1 LSB peak) before it is rounded, the way sox dithers by default; that
// turns the rounding error into a steady noise independent of the signal.
// The generator is seeded, so a render is reproducible. A sample of exactly
// 0 stays 0: digital silence gets no noise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skarnel::cli {

// A small, fast generator (xoshiro256**), seeded by splitmix64.
class DitherNoise {
 public:
  explicit DitherNoise(uint64_t seed);
  uint64_t next() {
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
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Triangular in (-1, 1): the TPDF dither value in LSB, the sum of two
  // independent uniform values of 32 bits each, both from one draw.
  double triangular() {
    // Through signed integers, which convert to double in one instruction.
    const uint64_t bits = next();
    return static_cast<double>(static_cast<int64_t>(bits >> 32)) * 0x1.0p-32 +
           static_cast<double>(static_cast<int64_t>(bits & 0xFFFFFFFFu)) * 0x1.0p-32 - 1.0;
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

class Quantiser {
 public:
  // bits from 8 to 32; dither is applied only below 32 bits, where the
  // integer is narrower than the float's 24-bit significand plus sign.
  Quantiser(int bits, bool dither, uint64_t seed);

  // The sample as a 32-bit integer that carries it in its top `bits` bits,
  // the form libsndfile's integer calls take for every width.
  int32_t operator()(float sample);
  // The same for `count` samples at once; what the render loop uses.
  void convert(const float* samples, int32_t* words, size_t count);

  int bits() const { return bits_; }
  bool dithers() const { return dither_; }
  // Samples that lay beyond the integer range and were set to its limit.
  uint64_t clipped() const { return clipped_; }

 private:
  int bits_;
  bool dither_;
  double scale_;
  double lowest_;
  double highest_;
  int shift_;
  uint64_t clipped_ = 0;
  DitherNoise noise_;
};

}  // namespace skarnel::cli
