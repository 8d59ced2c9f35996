#include "ports.h"

#include <bit>
#include <cmath>

namespace skarnel::lv2 {

namespace {

constexpr uint32_t kZeroBits = 0;           // 0.0f
constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f

float mapBits(int32_t index, uint32_t bits) {
  return mapParameter(index, std::bit_cast<float>(bits));
}

}  // namespace

PortRange portRange(int32_t index) {
  const float atZero = mapParameter(index, 0.0f);
  const float atOne = mapParameter(index, 1.0f);
  return {std::fmin(atZero, atOne), std::fmax(atZero, atOne),
          mapParameter(index, kDefaultValues[index])};
}

// Every mapping is monotonic in x, and the bit patterns of the floats from
// 0 to 1 are in the floats' order: a bisection over the patterns finds the
// first x whose mapping reaches the value, and the nearer of it and the x
// before it is the answer.
float normalisedFor(int32_t index, float value) {
  if (std::isnan(value)) return kDefaultValues[index];
  const bool rising = mapParameter(index, 1.0f) >= mapParameter(index, 0.0f);
  const auto reaches = [&](uint32_t bits) {
    const float mapped = mapBits(index, bits);
    return rising ? mapped >= value : mapped <= value;
  };
  if (!reaches(kOneBits)) return 1.0f;
  uint32_t low = kZeroBits;
  uint32_t high = kOneBits;  // reaches(high) holds throughout
  if (reaches(low)) return 0.0f;
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    (reaches(middle) ? high : low) = middle;
  }
  // mapping(low) falls short of the value, mapping(high) reaches it.
  const double below = std::fabs(static_cast<double>(mapBits(index, low)) - value);
  const double above = std::fabs(static_cast<double>(mapBits(index, high)) - value);
  return std::bit_cast<float>(below <= above ? low : high);
}

float gainReductionDb(float smallestGain) {
  if (std::isnan(smallestGain) || smallestGain >= 1.0f) return 0.0f;
  if (smallestGain <= 0.0f) return kGainReductionMaxDb;
  const double db = -20.0 * std::log10(static_cast<double>(smallestGain));
  return db < kGainReductionMaxDb ? static_cast<float>(db) : kGainReductionMaxDb;
}

}  // namespace skarnel::lv2
