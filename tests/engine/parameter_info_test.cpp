// Display units: the texts and numbers every front end accepts and refuses,
// the nearest-reading rule with its tie, the stepped positions, the host
// values' stand-ins for infinities, the rounded defaults, and the engine's
// own log10 under the decibel texts.
#include "skarnel/parameter_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "skarnel/exact_functions.h"

namespace skarnel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One float step up. The target 2 lies beyond the normalised range, so even 1.0f moves; a target
// of 1 would leave it where it is.
float after(float x) { return std::nextafter(x, 2.0f); }
float before(float x) { return std::nextafter(x, -1.0f); }

// Strips the trailing spaces from a display text, so the expectations below can be written without
// padding. A text of nothing but spaces ends up empty.
std::string trimmedText(int32_t index, float x) {
  std::string text = displayText(index, x).c_str();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(DisplayUnits, TextsTheDisplayShowsAreAcceptedAndTheRestRefused) {
  struct Case {
    int32_t index;
    const char* text;
    const char* shows;  // the text at the answer; null: refused as `status`
    Resolution status;
  };
  constexpr Resolution kSet = Resolution::kSet;
  constexpr Resolution kRange = Resolution::kOutOfRange;
  constexpr Resolution kBad = Resolution::kUnreadable;
  // A number past an end is accepted while it still rounds to the text shown there: +15.04 rounds
  // to 15.0 and is set, 15.06 would round to 15.1 and is out of range. At the low end of kAttack,
  // 0.05 rounds to 0.1 and 0.04 to 0.0. Clip names match without regard to case, and the start of
  // a name will do if it fits one name: "sharp" does, "s" fits several, and "sinus" in full beats
  // the longer "Sinus wrap".
  const Case kCases[] = {
      {kBigFreq, "86.6 Hz", "86.6", kSet},
      {kBigFreq, "86.6hz", "86.6", kSet},
      {kBigFreq, " 86.6 ", "86.6", kSet},
      {kBigFreq, "500", "500.0", kSet},
      {kBigFreq, "1000Hz", nullptr, kRange},
      {kBigFreq, "-inf", nullptr, kRange},
      {kBigFreq, "86.6 dB", nullptr, kBad},
      {kAffectHighs, "4.2", "4.2", kSet},
      {kAffectHighs, "-15 dB", "-15.0", kSet},
      {kAffectHighs, "+15.04", "15.0", kSet},
      {kAffectHighs, "15.06", nullptr, kRange},
      {kThreshold, "-20", "-20.0", kSet},
      {kThreshold, "-12.0 dB", "-12.0", kSet},
      {kThreshold, "+10", "+10.0", kSet},
      {kThreshold, "-300", "-300.0", kSet},
      {kThreshold, "-oo", "-oo", kSet},
      {kThreshold, "-OO", "-oo", kSet},
      {kThreshold, "-inf", "-oo", kSet},
      {kThreshold, "-Infinity dB", "-oo", kSet},
      {kThreshold, "+20", nullptr, kRange},
      {kThreshold, "inf", nullptr, kRange},
      {kThreshold, "+oo", nullptr, kRange},
      {kThreshold, "nan", nullptr, kRange},
      {kThreshold, "1e999", nullptr, kRange},
      {kThreshold, "-1e999", nullptr, kRange},
      {kThreshold, "0x10", nullptr, kBad},
      {kThreshold, "+-5", nullptr, kBad},
      {kThreshold, "-20 dB dB", nullptr, kBad},
      {kThreshold, "", nullptr, kBad},
      {kRatio, "4", "1:4.0", kSet},
      {kRatio, "1:4", "1:4.0", kSet},
      {kRatio, "1 : 4", "1:4.0", kSet},
      {kRatio, "1", "1:1.0", kSet},
      {kRatio, "25.3", "1:25.3", kSet},
      {kRatio, "1:-inf", "1:-inf", kSet},
      {kRatio, "inf", "1:-inf", kSet},
      {kRatio, "-inf", "1:-inf", kSet},
      {kRatio, "1:INF", "1:-inf", kSet},
      {kRatio, "30", nullptr, kRange},
      {kRatio, "0.5", nullptr, kRange},
      {kRatio, "2:3", nullptr, kBad},
      {kAttack, "10", "10.0", kSet},
      {kAttack, "10 MS", "10.0", kSet},
      {kAttack, "0.05", "0.1", kSet},
      {kAttack, "0.04", nullptr, kRange},
      {kAttack, "fast", nullptr, kBad},
      {kRelease, "1000 ms", "1000.0", kSet},
      {kGain, "0", "+0.0", kSet},
      {kGain, "-0.0", "-0.0", kSet},
      {kThreshold, "+0.0", "+0.0", kSet},
      {kThreshold, "0 dB", "+0.0", kSet},
      {kThreshold, "-0.0", "-0.0", kSet},
      {kAffectLows, "-0.0", "-0.0", kSet},
      {kAffectLows, "0", "0.0", kSet},
      {kGain, "-oo", "-oo", kSet},
      {kGain, "+15", "+15.0", kSet},
      {kCurveShape, "-50%", "-50.0", kSet},
      {kCurveShape, "100 %", "100.0", kSet},
      {kClip, "Atan", "Atan", kSet},
      {kClip, "atan", "Atan", kSet},
      {kClip, "ATAN", "Atan", kSet},
      {kClip, "off", "OFF", kSet},
      {kClip, "OFF ", "OFF", kSet},
      {kClip, "Sinus", "Sinus", kSet},
      {kClip, "sinus wrap", "Sinus wrap", kSet},
      {kClip, "sharp", "Sharp sinus", kSet},
      {kClip, "s", nullptr, Resolution::kAmbiguous},
      {kClip, "hard", nullptr, kBad},
      {kClip, "2", nullptr, kBad},
      {kDrive, "0.3", "0.3", kSet},
      {kStereoLink, "1", "1.0", kSet},
      {kStereoLink, "0", "0.0", kSet},
      {kStereoLink, "0.5", nullptr, kRange},
  };
  for (const Case& c : kCases) {
    const Resolved resolved = resolveDisplayText(c.index, c.text);
    const std::string what =
        std::string(parameterDescription(c.index).name) + " \"" + c.text + "\"";
    EXPECT_EQ(resolved.status, c.status) << what;
    if (c.shows != nullptr && resolved.status == Resolution::kSet) {
      EXPECT_EQ(trimmedText(c.index, resolved.normalised), c.shows) << what;
      // A text and the number it holds resolve alike.
      double number = 0.0;
      // sscanf reads the leading number and ignores the unit, so "86.6 Hz" gives 86.6, while "-oo"
      // gives no number and "-inf" one that is not finite; both are passed over. Ratio is left out
      // because "1:4" would scan as 1, Clip because its texts are names.
      if (c.index != kClip && c.index != kRatio && std::sscanf(c.text, "%lf", &number) == 1 &&
          std::isfinite(number)) {
        EXPECT_EQ(resolveDisplayValue(c.index, number).normalised, resolved.normalised) << what;
      }
    }
  }
}

// The infinite ends are exactly 0 and 1, as a host's control at its stop
// sets them; a stepped position k is k / stepCount and reads as k.
TEST(DisplayUnits, EndsAndPositions) {
  EXPECT_EQ(resolveDisplayText(kThreshold, "-oo").normalised, 0.0f);
  EXPECT_EQ(resolveDisplayText(kGain, "-inf").normalised, 0.0f);
  EXPECT_EQ(resolveDisplayText(kRatio, "1:-inf").normalised, 1.0f);
  // The top of the threshold range must come back as exactly 1, not as a slightly smaller value
  // that happens to share its reading.
  EXPECT_EQ(resolveDisplayValue(kThreshold, displayValue(kThreshold, 1.0f)).normalised, 1.0f);
  for (const int32_t index : {kClip, kStereoLink}) {
    const int32_t steps = parameterDescription(index).stepCount;
    for (int32_t k = 0; k <= steps; ++k) {
      const float x = static_cast<float>(k) / static_cast<float>(steps);
      EXPECT_EQ(normalisedForDisplayValue(index, k), x) << index << " " << k;
      EXPECT_EQ(displayValue(index, x), static_cast<float>(k)) << index << " " << k;
    }
  }
  struct Case {
    double value;
    float position;
  };
  // Between positions the nearer one wins and a tie goes down: 2.5 gives 2, 2.51 gives 3. Numbers
  // past the ends, infinities included, give the end position, and NaN gives position 0.
  const Case kClipCases[] = {{2.5, 2.0f},   {2.51, 3.0f}, {-7.0, 0.0f}, {9.0, 4.0f},
                             {-kInf, 0.0f}, {kInf, 4.0f}, {NAN, 0.0f}};
  for (const Case& c : kClipCases) {
    EXPECT_EQ(displayValue(kClip, normalisedForDisplayValue(kClip, c.value)), c.position)
        << c.value;
  }
  for (int32_t position = 0; position <= 4; ++position) {
    const Resolved resolved = resolveDisplayText(kClip, choiceName(kClip, position));
    EXPECT_EQ(resolved.normalised, static_cast<float>(position) / 4.0f) << position;
  }
  EXPECT_EQ(choiceName(kClip, 5), nullptr);
  EXPECT_EQ(choiceName(kRatio, 0), nullptr);
}

// Of the normalised values sharing the nearest reading, the smallest (the
// one before it reads differently), except that the reading of 1 gives 1;
// a reading's round trip keeps the reading.
TEST(DisplayUnits, TheNearestReadingAndTheSmallestValueWithIt) {
  const float xs[] = {0.0f, 1e-30f, 0.01f, 0.126f, 0.3f, 0.5f, 0.562342f, 0.77f, 0.99f, 1.0f};
  for (int32_t index = 0; index < kNumParams; ++index) {
    // Stepped parameters do not follow the smallest-value rule: Clip already maps to 1 at 0.2005,
    // yet position 1 resolves to 0.25.
    if (parameterDescription(index).stepCount > 0) continue;
    for (const float x : xs) {
      const float reading = displayValue(index, x);
      const float back = normalisedForDisplayValue(index, reading);
      EXPECT_EQ(displayValue(index, back), reading) << index << " " << x;
      // At 0 there is no smaller normalised value to try, and 1 is the exception to the rule, so
      // the neighbour below is tested just for answers in between. A reading still the same one
      // float lower would mean that back was not the smallest.
      if (back != 0.0f && back != 1.0f) {
        EXPECT_NE(displayValue(index, before(back)), reading) << index << " " << x;
      }
      if (reading == displayValue(index, 1.0f)) {
        EXPECT_EQ(back, 1.0f) << index << " " << x;
      }
    }
  }
}

// A number exactly between two neighbouring readings gives the smaller
// normalised value, whichever way the readings run; a hair either side of
// the middle gives the nearer one.
TEST(DisplayUnits, ATieGoesToTheSmallerNormalisedValue) {
  // Both directions are covered: the reading of kAffectHighs falls from 15 to -15 as the
  // normalised value rises, that of kBigFreq climbs from 15 to 500.
  const int32_t indices[] = {kBigFreq, kAffectHighs, kThreshold, kRatio,
                             kAttack,  kRelease,     kGain,      kCurveShape};
  for (const int32_t index : indices) {
    // Neighbouring readings an even number of float steps apart, so that
    // their middle is a float.
    float x = 0.3f;
    float next = after(x);
    int found = 0;
    // Moves from one distinct reading to the next until three usable ties are found. The cap on
    // tries ends the search if they do not turn up. The increment also runs after a continue, and
    // x must take over next before next is recomputed from it.
    for (int tries = 0; tries < 100000 && found < 3; ++tries, x = next, next = after(x)) {
      // low and high name the readings at the lower and higher normalised value; for a falling
      // parameter low is the larger number.
      const float low = displayValue(index, x);
      while (displayValue(index, next) == low) next = after(next);
      // The loop above has stopped at the first float that reads differently, so next is the
      // smallest normalised value with the reading high. The check of towardHigh below depends on
      // that.
      const float high = displayValue(index, next);
      const double middle = 0.5 * (static_cast<double>(low) + high);
      // Readings one float step apart have a middle that no float can hold; such pairs are
      // skipped, because the steps to either side of the middle are taken in float.
      if (static_cast<float>(middle) != middle || middle == low || middle == high) continue;
      ++found;
      // x need not be the smallest value with its reading, as the start at 0.3 can fall anywhere
      // in a run of equal readings. The expected answer is therefore looked up from the reading.
      const float smaller = normalisedForDisplayValue(index, low);
      EXPECT_EQ(normalisedForDisplayValue(index, middle), smaller) << index << " at " << middle;
      const float towardHigh = std::nextafter(static_cast<float>(middle), high);
      EXPECT_EQ(normalisedForDisplayValue(index, towardHigh), next) << index << " at " << middle;
      const float towardLow = std::nextafter(static_cast<float>(middle), low);
      EXPECT_EQ(normalisedForDisplayValue(index, towardLow), smaller) << index << " at " << middle;
    }
    // Without this count the test would pass for a parameter where no tie was compared.
    EXPECT_EQ(found, 3) << index;
  }
}

TEST(DisplayUnits, RangesInDisplayUnits) {
  struct Case {
    int32_t index;
    float lowest, highest, lowestFinite, highestFinite;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case kCases[] = {
      {kBigFreq, 15.0f, 500.0f, 15.0f, 500.0f},
      {kAffectMids, -15.0f, 15.0f, -15.0f, 15.0f},
      {kThreshold, -inf, 10.000062f, -897.0686f, 10.000062f},
      {kRatio, 1.0f, inf, 1.0f, 25.252514f},
      {kAttack, 0.1f, 200.0f, 0.1f, 200.0f},
      {kClip, 0.0f, 4.0f, 0.0f, 4.0f},
  };
  for (const Case& c : kCases) {
    const DisplayRange range = displayRange(c.index);
    EXPECT_EQ(range.lowest, c.lowest) << c.index;
    // Infinities are compared for equality, since the difference of two of them is NaN and says
    // nothing about nearness.
    if (std::isinf(c.highest)) {
      EXPECT_EQ(range.highest, c.highest) << c.index;
    } else {
      EXPECT_NEAR(range.highest, c.highest, 1e-4) << c.index;
    }
    EXPECT_NEAR(range.lowestFinite, c.lowestFinite, 1e-3) << c.index;
    EXPECT_NEAR(range.highestFinite, c.highestFinite, 1e-4) << c.index;
  }
  // 25.252514, the largest finite ratio, is shown as 25.3, which is why the typed 25.3 is accepted
  // although it lies above that number.
  const DisplayRange ratio = displayRange(kRatio);
  EXPECT_EQ(trimmedText(kRatio, normalisedForDisplayValue(kRatio, ratio.highestFinite)), "1:25.3");
}

// Host values carry no infinity: the floor stands for silence and the top
// for the infinite ratio, both ways.
TEST(DisplayUnits, HostValuesStandInForTheInfinities) {
  EXPECT_EQ(hostValue(kThreshold, 0.0f), kLevelFloorDb);
  EXPECT_EQ(hostValue(kGain, 0.01f), kLevelFloorDb);  // -105 dB reads as the floor
  EXPECT_EQ(hostValue(kRatio, 1.0f), kRatioTop);
  EXPECT_EQ(hostValue(kRatio, 0.9604f), kRatioTop);
  struct Case {
    int32_t index;
    double value;
    float normalised;
  };
  const Case kCases[] = {
      {kThreshold, -80.0, 0.0f}, {kThreshold, -1e30, 0.0f}, {kGain, -kInf, 0.0f},
      {kRatio, 26.0, 1.0f},      {kRatio, 1e9, 1.0f},       {kClip, 4.0, 1.0f},
      {kAttack, NAN, 0.5f},      {kAttack, 1e9, 1.0f},      {kAttack, -kInf, 0.0f}};
  for (const Case& c : kCases) {
    EXPECT_EQ(normalisedForHostValue(c.index, c.value), c.normalised) << c.index << " " << c.value;
  }
  for (int32_t index = 0; index < kNumParams; ++index) {
    const float x = announcedDefault(index);
    EXPECT_EQ(normalisedForHostValue(index, defaultDisplayValue(index)), x) << index;
  }
}

// The Gain default reads -0.00003 dB; the newer formats announce 0 dB and
// the value that reads nearest it. Every other default stays.
TEST(DisplayUnits, DefaultsReadAsRoundNumbersWhereTheyNearlyDo) {
  EXPECT_EQ(defaultDisplayValue(kGain), 0.0f);
  // EXPECT_EQ takes -0 and 0 as equal, so the sign is checked apart; a minus would show as "-0.0".
  EXPECT_FALSE(std::signbit(defaultDisplayValue(kGain)));
  EXPECT_LT(std::fabs(displayValue(kGain, announcedDefault(kGain))), 1e-6f);
  EXPECT_EQ(trimmedText(kGain, announcedDefault(kGain)), "+0.0");
  for (int32_t index = 0; index < kNumParams; ++index) {
    if (index == kGain) continue;
    EXPECT_EQ(announcedDefault(index), kDefaultValues[static_cast<size_t>(index)]) << index;
  }
  EXPECT_EQ(defaultDisplayValue(kBigFreq), displayValue(kBigFreq, 0.5f));  // 86.60254, not 86.6
  EXPECT_EQ(defaultDisplayValue(kThreshold), displayValue(kThreshold, 1.0f));
}

// log10 of our own: exact at powers of ten, the nearest double elsewhere
// (checked against long double where the C library's is off by an ulp).
TEST(DisplayUnits, TheEnginesOwnLog10) {
  // Powers of ten up to 10^22 are exact in double, because 5^22 is below 2^53, so the repeated
  // multiplication adds no error.
  double power = 1.0;
  for (int k = 0; k <= 22; ++k, power *= 10.0) {
    EXPECT_EQ(exactLog10(power).value, k) << k;
    // The reciprocal is rounded for k above 0, but that error is too small to move the nearest
    // double of the logarithm away from -k.
    EXPECT_EQ(exactLog10(1.0 / power).value, -k) << k;
  }
  EXPECT_EQ(exactLog10(0.0).value, -kInf);
  EXPECT_TRUE(std::isnan(exactLog10(-1.0).value));
  EXPECT_TRUE(std::isnan(exactLog10(NAN).value));
  EXPECT_EQ(exactLog10(kInf).value, kInf);
  EXPECT_NEAR(exactLog10(0x1p-1074).value, -323.3062153431158, 1e-12);
  const double xs[] = {0.5,      0.70710678, 0.7071067811865476, 1.4142135, 2.0,        3.1623,
                       5.623413, 0.99999654, 1.0000001,          1e-45,     123456.789, 1e300};
  for (const double x : xs) {
    const long double precise = std::log10(static_cast<long double>(x));
    const double ulp =
        std::nextafter(static_cast<double>(precise), kInf) - static_cast<double>(precise);
    EXPECT_LE(std::fabs(exactLog10(x).value - static_cast<double>(precise)), ulp) << x;
  }
}

}  // namespace
}  // namespace skarnel
