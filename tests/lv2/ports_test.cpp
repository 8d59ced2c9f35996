// The control ports' values: ranges from the engine's mapping, and the way
// back from a port value to the normalised value.
#include "ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace skarnel::lv2 {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Lv2Ports, RangesAreTheMappingsOfZeroOneAndTheDefault) {
  struct Case {
    int32_t index;
    float minimum, maximum, defaultValue;
  };
  constexpr Case kCases[] = {
      {kBigFreq, 15.0f, 500.0f, 86.60254f},
      {kAffectHighs, -15.0f, 15.0f, 0.0f},
      {kThreshold, 0.0f, 3.1623f, 3.1623f},
      {kRatio, 0.0f, 1.0f, 1.0f},
      {kAttack, 0.1f, 200.00002f, 4.472136f},
      {kRelease, 0.5f, 1000.0001f, 3.3437016f},
      {kGain, 0.0f, 5.623413f, 1.0000035f},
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

// Every 10007th float from 0 to 1 and the ends: its mapping, as a port value,
// comes back as a normalised value with the same mapping.
TEST(Lv2Ports, MappedValuesComeBackToTheirSetting) {
  constexpr uint32_t kOne = 0x3f800000u;
  for (int32_t index = 0; index < static_cast<int32_t>(kNumControlPorts); ++index) {
    uint32_t failures = 0;
    for (uint32_t bits = 0;; bits = std::min(bits + 10007, kOne)) {
      const float x = std::bit_cast<float>(bits);
      const float mapped = mapParameter(index, x);
      const float back = normalisedFor(index, mapped);
      if (mapParameter(index, back) != mapped && ++failures < 5) {
        ADD_FAILURE() << "index " << index << ": x " << x << " maps to " << mapped
                      << ", which comes back as " << back;
      }
      ASSERT_GE(back, 0.0f);
      ASSERT_LE(back, 1.0f);
      if (bits == kOne) break;
    }
    EXPECT_EQ(failures, 0u) << index;
  }
}

TEST(Lv2Ports, ValuesBetweenSettingsTakeTheNearestAndEndsHold) {
  struct Case {
    int32_t index;
    float value;
    float setting;  // the mapping of the answer
  };
  const Case kCases[] = {
      {kClip, 2.4f, 2.0f},         {kClip, 2.6f, 3.0f},          {kClip, -1.0f, 0.0f},
      {kClip, 9.0f, 4.0f},         {kBigFreq, 1.0f, 15.0f},      {kBigFreq, 1e9f, 500.0f},
      {kAffectMids, 40.0f, 15.0f}, {kAffectMids, -kInf, -15.0f}, {kThreshold, -1.0f, 0.0f},
      {kGain, kInf, 5.623413f},    {kAttack, kNaN, 4.472136f},   {kCurveShape, kNaN, 0.0f},
  };
  for (const Case& c : kCases) {
    const float x = normalisedFor(c.index, c.value);
    EXPECT_EQ(mapParameter(c.index, x), c.setting) << c.index << " " << c.value;
  }
  // Of the normalised values giving one clip mode, the smallest.
  const float sinus = normalisedFor(kClip, 1.0f);
  EXPECT_EQ(mapParameter(kClip, sinus), 1.0f);
  EXPECT_EQ(mapParameter(kClip, std::nextafter(sinus, 0.0f)), 0.0f);
  // Between the settings of two neighbouring normalised values (thresholds
  // near 0 lie several floats apart), the nearer one.
  const float x = 0.01f;
  const float next = std::nextafter(x, 1.0f);
  const float low = mapParameter(kThreshold, x);
  const float high = mapParameter(kThreshold, next);
  const float nearLow = std::nextafter(low, high);
  const float nearHigh = std::nextafter(high, low);
  ASSERT_LT(nearLow, nearHigh);
  EXPECT_EQ(normalisedFor(kThreshold, nearLow), x);
  EXPECT_EQ(normalisedFor(kThreshold, nearHigh), next);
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
