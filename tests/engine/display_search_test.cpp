// The search behind normalisedForDisplayValue and normalisedForHostValue
// against a plain bisection over every float from 0 to 1 with the reading at
// each step: the same answer for a random sample of numbers (readings, zeros,
// numbers between readings, ties, numbers beyond the range) and for the
// edge numbers, on every continuous parameter. And the fast log10 under
// the decibel readings: within its bound, and the readings from it those of
// exactLog10. The seed is printed; set SKARNEL_SEARCH_SEED to repeat a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "skarnel/exact_functions.h"
#include "skarnel/parameter_info.h"

namespace skarnel {
namespace {

using Reading = float (*)(int32_t index, float x);

float fromBits(uint32_t bits) {
  float x = 0.0f;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The rule by a bisection on the reading alone.
float plainNearest(int32_t index, float target, Reading reading) {
  constexpr uint32_t kOneBits = 0x3f800000u;
  const auto at = [&](uint32_t bits) { return reading(index, fromBits(bits)); };
  const bool rising = at(kOneBits) >= at(0);
  const auto reaches = [&](uint32_t bits, float t) {
    const float r = at(bits);
    return rising ? r >= t : r <= t;
  };
  if (!reaches(kOneBits, target)) return 1.0f;
  const auto first = [&](float t) {
    if (reaches(0, t)) return uint32_t{0};
    uint32_t low = 0;
    uint32_t high = kOneBits;
    while (high - low > 1) {
      const uint32_t middle = low + (high - low) / 2;
      (reaches(middle, t) ? high : low) = middle;
    }
    return high;
  };
  uint32_t answer = first(target);
  if (answer != 0) {
    const float before = at(answer - 1);
    if (std::fabs(static_cast<double>(before) - target) <=
        std::fabs(static_cast<double>(at(answer)) - target)) {
      answer = first(before);
    }
  }
  if (at(answer) == at(kOneBits)) answer = kOneBits;
  // A zero keeps its sign: the nearest x within 64 floats whose reading
  // shows it, the lower first.
  const auto shows = [&](uint32_t bits) {
    const float r = at(bits);
    return std::signbit(r) == std::signbit(target) && std::fabs(r) < 0.05;
  };
  if (target == 0.0f && !shows(answer)) {
    for (uint32_t d = 1; d <= 64; ++d) {
      if (answer >= d && shows(answer - d)) return fromBits(answer - d);
      if (answer + d <= kOneBits && shows(answer + d)) return fromBits(answer + d);
    }
  }
  return fromBits(answer);
}

// The same for a number as the public functions take it.
float plainForDisplayValue(int32_t index, double value) {
  if (std::isnan(value)) return kDefaultValues[static_cast<size_t>(index)];
  const float target = static_cast<float>(value);
  if (std::isinf(target)) {
    // The end that shows the infinity (Ratio's either sign), else the end
    // on its side.
    const float atZero = displayValue(index, 0.0f);
    const float atOne = displayValue(index, 1.0f);
    if (index == kRatio || atOne == target) return 1.0f;
    if (atZero == target) return 0.0f;
    return (target > 0.0f) == (atOne >= atZero) ? 1.0f : 0.0f;
  }
  return plainNearest(index, target, displayValue);
}

float plainForHostValue(int32_t index, double value) {
  if (std::isnan(value)) return kDefaultValues[static_cast<size_t>(index)];
  constexpr double kLargest = std::numeric_limits<float>::max();
  const double clamped = value < -kLargest ? -kLargest : value > kLargest ? kLargest : value;
  return plainNearest(index, static_cast<float>(clamped), hostValue);
}

uint32_t seedForRun() {
  if (const char* given = std::getenv("SKARNEL_SEARCH_SEED")) {
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

TEST(DisplaySearch, GivesThePlainBisectionsAnswer) {
  const uint32_t seed = seedForRun();
  std::printf("SKARNEL_SEARCH_SEED=%u\n", seed);
  std::mt19937 random(seed);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  // Where the readings are dense in x (Threshold's low end, x near 0 and 1)
  // as well as spread across it.
  const auto anyX = [&]() -> float {
    switch (random() % 4) {
      case 0:
        return static_cast<float>(uniform(0.0, 1.0));
      case 1:
        return fromBits(static_cast<uint32_t>(random() % 0x3f800001u));
      case 2:
        return static_cast<float>(uniform(0.0, 0.2));
      default:
        return static_cast<float>(1.0 - uniform(0.0, 1e-3));
    }
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr int kSamples = 10000;
  int compared = 0;
  for (int32_t index = 0; index < kNumParams; ++index) {
    if (parameterDescription(index).stepCount > 0) continue;
    const DisplayRange range = displayRange(index);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-40,
                                  -1e-40,
                                  kLevelFloorDb,
                                  std::nextafter(kLevelFloorDb, 0.0f),
                                  std::nextafter(kLevelFloorDb, -100.0f),
                                  kRatioTop,
                                  std::nextafter(kRatioTop, 0.0f),
                                  range.lowest,
                                  range.highest,
                                  range.lowestFinite,
                                  range.highestFinite,
                                  range.lowestFinite - 1.0,
                                  range.highestFinite + 1.0,
                                  -1e30,
                                  1e30,
                                  -1e300,
                                  1e300,
                                  kLargest,
                                  -kLargest,
                                  kInf,
                                  -kInf,
                                  std::nan(""),
                                  hostValue(index, 0.0f),
                                  hostValue(index, 1.0f),
                                  displayValue(index, 1e-30f),
                                  hostValue(index, kDefaultValues[static_cast<size_t>(index)])};
    for (int i = 0; i < kSamples; ++i) {
      const float x = anyX();
      const Reading reading = i % 2 == 0 ? displayValue : hostValue;
      const float r = reading(index, x);
      switch (random() % 5) {
        case 0:  // a reading
          values.push_back(r);
          break;
        case 1: {  // the middle between neighbouring readings: a tie
          float next = std::nextafter(x, 2.0f);
          for (int step = 0; step < 64 && next < 1.0f && reading(index, next) == r; ++step) {
            next = std::nextafter(next, 2.0f);
          }
          const double middle = 0.5 * (static_cast<double>(r) + reading(index, next));
          if (std::isfinite(middle)) values.push_back(middle);
          break;
        }
        case 2:  // a float next to a reading
          if (std::isfinite(r)) values.push_back(std::nextafter(r, random() % 2 ? kInf : -kInf));
          break;
        case 3:  // anywhere in the range and a little beyond
          values.push_back(uniform(range.lowestFinite - 5.0, range.highestFinite + 5.0));
          break;
        default:  // a host value's range
          values.push_back(uniform(std::fmin(hostValue(index, 0.0f), hostValue(index, 1.0f)),
                                   std::fmax(hostValue(index, 0.0f), hostValue(index, 1.0f))));
          break;
      }
    }
    for (const double value : values) {
      ASSERT_EQ(normalisedForDisplayValue(index, value), plainForDisplayValue(index, value))
          << "parameter " << index << " display value " << value << " seed " << seed;
      ASSERT_EQ(normalisedForHostValue(index, value), plainForHostValue(index, value))
          << "parameter " << index << " host value " << value << " seed " << seed;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10 * kSamples);
}

TEST(DisplaySearch, TheFastLog10KeepsItsBound) {
  const uint32_t seed = seedForRun();
  std::printf("SKARNEL_SEARCH_SEED=%u\n", seed);
  std::mt19937_64 random(seed);
  // Normal doubles of every exponent, and near 1 and the reduction's edges
  // (sqrt(1/2), sqrt(2)), where log m and k log 2 nearly cancel.
  const double edges[] = {1.0, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp+0, 2.0, 0.5};
  for (int i = 0; i < 200000; ++i) {
    double x = 0.0;
    if (i % 2 == 0) {
      const uint64_t bits = (random() % 0x7fe0000000000000ULL) + 0x0010000000000000ULL;
      std::memcpy(&x, &bits, sizeof x);
    } else {
      x = edges[random() % 5] * (1.0 + std::ldexp(static_cast<double>(random() % 2000) - 1000.0,
                                                  -10 - static_cast<int>(random() % 50)));
    }
    const double exact = exactLog10(x).value;
    ASSERT_LE(std::fabs(approximateLog10(x) - exact),
              std::fabs(exact) * kApproximateLog10Bound + std::fabs(exact) * 0x1p-52)
        << std::hexfloat << x << " seed " << seed;
  }
  EXPECT_EQ(approximateLog10(1.0), 0.0);
}

TEST(DisplaySearch, DecibelReadingsAreThoseOfTheExactLog10) {
  const uint32_t seed = seedForRun();
  std::printf("SKARNEL_SEARCH_SEED=%u\n", seed);
  std::mt19937 random(seed);
  for (const int32_t index : {kThreshold, kGain}) {
    // Where the level is near 1 (0 dB) too: the readings' smallest steps.
    float nearZeroDb = 0.0f;
    for (uint32_t low = 0, high = 0x3f800000u; high - low > 1;) {
      const uint32_t middle = low + (high - low) / 2;
      (mapParameter(index, fromBits(middle)) >= 1.0f ? high : low) = middle;
      nearZeroDb = fromBits(high);
    }
    for (int i = 0; i < 100000; ++i) {
      float x = fromBits(static_cast<uint32_t>(random() % 0x3f800001u));
      if (i % 2 == 1) {
        uint32_t bits = 0;
        std::memcpy(&bits, &nearZeroDb, sizeof bits);
        x = fromBits(bits + static_cast<uint32_t>(random() % 2001) - 1000u);
      }
      const float level = mapParameter(index, x);
      const float exact = level > 0.0f ? static_cast<float>(20.0 * exactLog10(level).value)
                                       : -std::numeric_limits<float>::infinity();
      const float reading = displayValue(index, x);
      ASSERT_EQ(std::memcmp(&reading, &exact, sizeof reading), 0)
          << index << " " << std::hexfloat << x << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace skarnel
