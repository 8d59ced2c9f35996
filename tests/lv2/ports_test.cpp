// The control ports' values: their readings of the engine's mapping, the
// ranges, what hosts show of them, and the way back from a port value to the
// normalised value.
#include "ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "skarnel/engine.h"

namespace skarnel::lv2 {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kOneBits = 0x3f800000u;

float after(float x) { return std::nextafter(x, 2.0f); }

TEST(Lv2Ports, RangesAreTheReadingsOfZeroOneAndTheDefault) {
  struct Case {
    int32_t index;
    float minimum, maximum, defaultValue;
  };
  constexpr Case kCases[] = {
      {kBigFreq, 15.0f, 500.0f, 86.60254f},
      {kAffectHighs, -15.0f, 15.0f, 0.0f},
      {kThreshold, -80.0f, 10.000062f, 10.000062f},
      {kRatio, 1.0f, 26.0f, 26.0f},
      {kAttack, 0.1f, 200.00002f, 4.472136f},
      {kRelease, 0.5f, 1000.0001f, 3.3437016f},
      {kGain, -80.0f, 15.0f, 0.0f},  // the default reads 3.0e-05 dB
      {kCurveShape, -100.0f, 100.0f, 0.0f},
      {kClip, 0.0f, 4.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    const PortRange r = portRange(c.index);
    EXPECT_EQ(r.minimum, c.minimum) << c.index;
    EXPECT_EQ(r.maximum, c.maximum) << c.index;
    EXPECT_EQ(r.defaultValue, c.defaultValue) << c.index;
  }
}

// The VST text of normalised value x.
std::string vstText(Engine& engine, int32_t index, float x) {
  engine.setParameter(index, x);
  char text[64] = {};
  engine.getParameterDisplay(index, text);
  return text;
}

// Over the whole range and at the texts' edges, a host shows what the VST
// plug-in shows: a scale point's label, or the reading that the VST text
// rounds to one decimal (the reading is a float, the text's number a double:
// at a rounding boundary the two may fall either side). Levels that read as
// the floor show "-oo" where the VST text still has a number.
TEST(Lv2Ports, HostsShowTheVstTexts) {
  Engine engine;
  for (int32_t index = 0; index < static_cast<int32_t>(kNumControlPorts); ++index) {
    std::vector<float> xs = {0.9604f, std::nextafter(0.9604f, 0.0f), 0.7937f, 0.2004f,
                             0.2005f, kDefaultValues[index]};
    for (int k = 0; k <= 1000; ++k) xs.push_back(static_cast<float>(k) / 1000.0f);
    const ScalePoints points = scalePoints(index);
    for (const float x : xs) {
      SCOPED_TRACE("index " + std::to_string(index) + " x " + std::to_string(x));
      const float reading = portValue(index, x);
      const std::string text = vstText(engine, index, x);
      const auto point = std::find_if(points.points.begin(), points.points.begin() + points.count,
                                      [&](const ScalePoint& p) { return p.value == reading; });
      if (point != points.points.begin() + points.count) {
        const bool isFloor = parameterDescription(index).kind == DisplayKind::kDecibels;
        EXPECT_STREQ(point->label.c_str(), isFloor ? "-oo" : text.c_str());
        continue;
      }
      const size_t colon = text.find(':');
      const double number =
          std::strtod(text.c_str() + (colon == std::string::npos ? 0 : colon + 1), nullptr);
      EXPECT_NEAR(reading, number, 0.05 + 1e-6 * std::fabs(number)) << text;
    }
  }
}

// Readings that stand for several neighbouring settings (the floor and the
// top aside), both ends included.
struct Stretch {
  int32_t index;
  float from, to;
};
constexpr Stretch kCoarse[] = {
    {kThreshold, kLevelFloorDb, -23.1231422f},
    {kGain, kLevelFloorDb, -16.547369f},
    {kGain, 12.7652531f, 14.3067274f},
    {kRatio, 1.0f, 1.38006926f},
};

bool coarse(int32_t index, float reading) {
  return std::any_of(std::begin(kCoarse), std::end(kCoarse), [&](const Stretch& s) {
    return s.index == index && reading >= s.from && reading <= s.to;
  });
}

// Every 10007th float from 0 to 1 and the ends: its reading comes back, and
// so does its setting, but where one reading stands for several settings.
TEST(Lv2Ports, RoundTripsKeepTheReadingAndTheSetting) {
  for (int32_t index = 0; index < static_cast<int32_t>(kNumControlPorts); ++index) {
    const DisplayKind kind = parameterDescription(index).kind;
    uint32_t failures = 0;
    for (uint32_t bits = 0;; bits = std::min(bits + 10007, kOneBits)) {
      const float x = std::bit_cast<float>(bits);
      const float value = portValue(index, x);
      const float back = normalisedFor(index, value);
      ASSERT_GE(back, 0.0f);
      ASSERT_LE(back, 1.0f);
      bool ok = portValue(index, back) == value;
      if (mapParameter(index, back) != mapParameter(index, x)) {
        if (kind == DisplayKind::kDecibels && value == kLevelFloorDb) {
          ok = ok && back == 0.0f;
        } else if (kind == DisplayKind::kRatio && value == kRatioTop) {
          ok = ok && back == 1.0f && mapParameter(index, x) >= kInfiniteRatioRoot;
        } else {
          ok = ok && coarse(index, value) && back < x;
        }
      }
      if (!ok && ++failures < 5) {
        ADD_FAILURE() << "index " << index << ": x " << x << " reads " << value
                      << ", which comes back as " << back;
      }
      if (bits == kOneBits) break;
    }
    EXPECT_EQ(failures, 0u) << index;
  }
}

// Every float above the lowest coarse stretches (up to Ratio's top):
// neighbouring settings have readings of their own, but in Gain's upper
// stretch.
TEST(Lv2Ports, OutsideTheCoarseStretchesEverySettingHasItsReading) {
  // From the last x that reads as each lowest coarse stretch's top.
  constexpr Stretch kScans[] = {{kThreshold, kLevelFloorDb, -23.1231422f},
                                {kGain, kLevelFloorDb, -16.547369f},
                                {kRatio, 1.0f, 1.38006926f}};
  for (const auto& [index, unused, from] : kScans) {
    uint32_t bits = std::bit_cast<uint32_t>(normalisedFor(index, from));
    while (portValue(index, std::bit_cast<float>(bits + 1)) == from) ++bits;
    float setting = mapParameter(index, std::bit_cast<float>(bits));
    float value = portValue(index, std::bit_cast<float>(bits));
    uint64_t shared = 0;
    uint64_t outside = 0;
    for (++bits; bits <= kOneBits; ++bits) {
      const float x = std::bit_cast<float>(bits);
      const float nextSetting = mapParameter(index, x);
      const float nextValue = portValue(index, x);
      if (index == kRatio && nextValue == kRatioTop) break;
      if (nextSetting != setting && nextValue == value) {
        ++shared;
        if (!coarse(index, value) && ++outside < 5) {
          ADD_FAILURE() << "index " << index << ": x " << x << " shares the reading " << value;
        }
      }
      setting = nextSetting;
      value = nextValue;
    }
    EXPECT_EQ(outside, 0u) << index;
    // Only Gain's upper stretch lies within the scan.
    EXPECT_EQ(shared > 0, index == kGain) << index;
  }
}

// The last shared reading at each end of a coarse stretch: two neighbouring
// settings, of which the second comes back as the first.
TEST(Lv2Ports, CoarseStretchesEndWithSharedReadings) {
  struct Case {
    int32_t index;
    float first, other;  // the first x with the reading, and one of another setting
    float reading;
  };
  constexpr Case kCases[] = {
      {kThreshold, 0.4664101f, 0.46641013f, -23.1231422f},
      {kGain, 0.297996044f, 0.297996074f, -16.547369f},
      {kGain, 0.917813003f, 0.917813063f, 12.7652531f},
      {kGain, 0.973745465f, 0.973745525f, 14.3067274f},
      {kRatio, 0.275398642f, 0.275398701f, 1.38006926f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.reading));
    EXPECT_EQ(portValue(c.index, c.first), c.reading);
    EXPECT_EQ(portValue(c.index, c.other), c.reading);
    EXPECT_NE(mapParameter(c.index, c.first), mapParameter(c.index, c.other));
    EXPECT_EQ(normalisedFor(c.index, c.reading), c.first);
  }
}

TEST(Lv2Ports, ValuesBetweenSettingsTakeTheNearestAndEndsHold) {
  struct Case {
    int32_t index;
    float value;
    float setting;  // the mapping of the answer
  };
  const Case kCases[] = {
      {kClip, 2.4f, 2.0f},
      {kClip, 2.6f, 3.0f},
      {kClip, -1.0f, 0.0f},
      {kClip, 9.0f, 4.0f},
      {kBigFreq, 1.0f, 15.0f},
      {kBigFreq, 1e9f, 500.0f},
      {kAffectMids, 40.0f, 15.0f},
      {kAffectMids, -kInf, -15.0f},
      {kThreshold, std::nextafter(kLevelFloorDb, 0.0f), 0.000100000092f},
      {kThreshold, 20.0f, 3.1623f},
      {kGain, kInf, 5.623413f},
      {kGain, 0.0f, 1.0f},
      {kRatio, 4.0f, 0.866025388f},
      {kRatio, 25.6f, std::nextafter(kInfiniteRatioRoot, 0.0f)},  // 1:25.3
      {kRatio, 0.5f, 0.0f},
      {kAttack, kNaN, 4.472136f},
      {kCurveShape, kNaN, 0.0f},
  };
  for (const Case& c : kCases) {
    const float x = normalisedFor(c.index, c.value);
    EXPECT_EQ(mapParameter(c.index, x), c.setting) << c.index << " " << c.value;
  }
  // Between the settings of two neighbouring normalised values (Gains near
  // 0 dB lie several floats of the reading apart), the nearer one.
  const float x = kDefaultValues[kGain];
  const float low = portValue(kGain, x);
  const float high = portValue(kGain, after(x));
  const float nearLow = std::nextafter(low, high);
  const float nearHigh = std::nextafter(high, low);
  ASSERT_LT(nearLow, nearHigh);
  EXPECT_EQ(normalisedFor(kGain, nearLow), x);
  EXPECT_EQ(normalisedFor(kGain, nearHigh), after(x));
  // A clip mode k is the host's step k / 4.
  EXPECT_EQ(normalisedFor(kClip, 1.4f), 0.25f);
  EXPECT_EQ(normalisedFor(kClip, 2.5f), 0.5f);  // halfway: the smaller
}

// The floor stands for 0 and the top (and the reading of 1) for 1, exactly,
// as the VST plug-in's ends and defaults are.
TEST(Lv2Ports, TheEndsStandForZeroAndOne) {
  struct Case {
    int32_t index;
    float value;
    float normalised;
  };
  constexpr Case kCases[] = {
      {kThreshold, -80.0f, 0.0f}, {kThreshold, -1e30f, 0.0f}, {kGain, -kInf, 0.0f},
      {kGain, -80.0f, 0.0f},      {kRatio, 26.0f, 1.0f},      {kRatio, 25.7f, 1.0f},
      {kRatio, 1e9f, 1.0f},       {kClip, 4.0f, 1.0f},        {kThreshold, 10.000062f, 1.0f},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(normalisedFor(c.index, c.value), c.normalised) << c.index << " " << c.value;
  }
  for (int32_t index = 0; index < static_cast<int32_t>(kNumControlPorts); ++index) {
    EXPECT_EQ(normalisedFor(index, portRange(index).defaultValue), announcedDefault(index))
        << index;
  }
}

TEST(Lv2Ports, GainReductionInDecibels) {
  struct Case {
    float smallestGain;
    float db;
  };
  const Case kCases[] = {{1.0f, 0.0f},   {1.0000001f, 0.0f}, {0.5f, 6.0206f}, {0.1f, 20.0f},
                         {1e-9f, 60.0f}, {0.0f, 60.0f},      {-1.0f, 60.0f},  {kNaN, 0.0f}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(gainReductionDb(c.smallestGain), c.db, 1e-4) << c.smallestGain;
  }
}

}  // namespace
}  // namespace skarnel::lv2
