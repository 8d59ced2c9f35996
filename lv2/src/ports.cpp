#include "ports.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace skarnel::lv2 {

namespace {

constexpr uint32_t kZeroBits = 0;           // 0.0f
constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f

float decibelReading(float level) {
  if (!(level > 0.0f)) return kLevelFloorDb;
  const auto db = static_cast<float>(20.0 * std::log10(static_cast<double>(level)));
  return db > kLevelFloorDb ? db : kLevelFloorDb;
}

// As the VST text computes it: the square, the difference and the quotient in
// double from the float root.
float ratioReading(float root) {
  if (root >= kInfiniteRatioRoot) return kRatioTop;
  const double r = root;
  return static_cast<float>(1.0 / (1.0 - r * r));
}

float readingAt(int32_t index, uint32_t bits) {
  return portValue(index, std::bit_cast<float>(bits));
}

ShortText textOf(const char* text) {
  ShortText out;
  std::snprintf(out.chars.data(), out.chars.size(), "%s", text);
  return out;
}

}  // namespace

float portValue(int32_t index, float x) {
  const float setting = mapParameter(index, x);
  if (index < 0 || index >= static_cast<int32_t>(kNumControlPorts)) return setting;
  switch (kControlPorts[static_cast<size_t>(index)].reading) {
    case Reading::kDecibels:
      return decibelReading(setting);
    case Reading::kRatio:
      return ratioReading(setting);
    case Reading::kSetting:
      break;
  }
  return setting;
}

PortRange portRange(int32_t index) {
  const float atZero = portValue(index, 0.0f);
  const float atOne = portValue(index, 1.0f);
  return {std::fmin(atZero, atOne), std::fmax(atZero, atOne),
          portValue(index, kDefaultValues[index])};
}

ScalePoints scalePoints(int32_t index) {
  ScalePoints s{};
  const ControlPort& port = kControlPorts[static_cast<size_t>(index)];
  if (port.reading == Reading::kDecibels) {
    s.points[s.count++] = {kLevelFloorDb, formatDecibel(mapParameter(index, 0.0f))};
  } else if (port.reading == Reading::kRatio) {
    s.points[s.count++] = {kRatioTop, formatRatio(mapParameter(index, 1.0f))};
  } else if (port.enumeration) {
    const PortRange range = portRange(index);
    for (float mode = range.minimum; mode <= range.maximum && s.count < s.points.size();
         mode += 1.0f) {
      s.points[s.count++] = {mode, textOf(clipModeText(mode))};
    }
  }
  return s;
}

// Every reading is monotonic in x, and the bit patterns of the floats from 0
// to 1 are in the floats' order: a bisection over the patterns finds the
// first x whose reading reaches the value, and the nearer of it and the x
// before it is the answer.
float normalisedFor(int32_t index, float value) {
  if (std::isnan(value)) return kDefaultValues[index];
  const bool rising = readingAt(index, kOneBits) >= readingAt(index, kZeroBits);
  const auto reaches = [&](uint32_t bits, float target) {
    const float reading = readingAt(index, bits);
    return rising ? reading >= target : reading <= target;
  };
  if (!reaches(kOneBits, value)) return 1.0f;
  // The first x whose reading reaches `target`, which the reading of 1 does.
  const auto first = [&](float target) {
    if (reaches(kZeroBits, target)) return kZeroBits;
    uint32_t low = kZeroBits;
    uint32_t high = kOneBits;  // reaches(high) holds throughout
    while (high - low > 1) {
      const uint32_t middle = low + (high - low) / 2;
      (reaches(middle, target) ? high : low) = middle;
    }
    return high;
  };
  uint32_t answer = first(value);
  if (answer != kZeroBits) {
    // The reading before falls short of the value; of the x with that
    // reading, the first.
    const float before = readingAt(index, answer - 1);
    const double below = std::fabs(static_cast<double>(before) - value);
    const double above = std::fabs(static_cast<double>(readingAt(index, answer)) - value);
    if (below <= above) answer = first(before);
  }
  if (readingAt(index, answer) == readingAt(index, kOneBits)) return 1.0f;
  return std::bit_cast<float>(answer);
}

}  // namespace skarnel::lv2
