// Parameter names, labels and value texts, byte for byte: what is written,
// the terminator, and which bytes of the host's buffer keep their content.
#include "skarnel/texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "skarnel/engine.h"

namespace skarnel {
namespace {

constexpr char kFill = 'x';
using Buffer = std::array<char, 32>;

Buffer filled() {
  Buffer buffer;
  buffer.fill(kFill);
  return buffer;
}

// The buffer holds `text`, its terminator, then the fill from there on, except
// for a zero at byte 8 when `zeroAt8`.
::testing::AssertionResult holds(const Buffer& buffer, const std::string& text, bool zeroAt8) {
  const size_t end = text.size() + 1;
  if (std::memcmp(buffer.data(), text.c_str(), end) != 0) {
    return ::testing::AssertionFailure()
           << "holds \"" << std::string(buffer.data(), strnlen(buffer.data(), buffer.size()))
           << "\", expected \"" << text << "\"";
  }
  for (size_t i = end; i < buffer.size(); ++i) {
    const char expected = (zeroAt8 && i == 8) ? '\0' : kFill;
    if (buffer[i] != expected) {
      return ::testing::AssertionFailure() << "byte " << i << " is " << static_cast<int>(buffer[i])
                                           << " after \"" << text << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

struct NameRow {
  const char* name;
  const char* label;
};

constexpr NameRow kNames[kNumParams] = {
    {"Big freq.", "Hz"}, {"Affect highs", "dB"}, {"Affect mids", "dB"}, {"Affect lows", "dB"},
    {"Threshold", "dB"}, {"Ratio", ""},          {"Attack", "ms"},      {"Release", "ms"},
    {"Gain", "dB"},      {"Curve shape", "%"},   {"0 dB clip", ""},     {"Drive", ""},
    {"Stereo link", ""},
};

TEST(Texts, NamesAndLabelsWriteExactlyTheirBytes) {
  const Engine engine;
  for (int32_t i = 0; i < kNumParams; ++i) {
    Buffer name = filled();
    engine.getParameterName(i, name.data());
    EXPECT_TRUE(holds(name, kNames[i].name, false)) << "name " << i;
    Buffer label = filled();
    engine.getParameterLabel(i, label.data());
    EXPECT_TRUE(holds(label, kNames[i].label, false)) << "label " << i;
  }
}

TEST(Texts, IndexOutsideTheTableTouchesNothing) {
  const Engine engine;
  for (const int32_t index : {13, -1, 100, std::numeric_limits<int32_t>::min()}) {
    Buffer buffer = filled();
    engine.getParameterName(index, buffer.data());
    engine.getParameterLabel(index, buffer.data());
    engine.getParameterDisplay(index, buffer.data());
    EXPECT_EQ(buffer, filled()) << index;
  }
  // A null buffer is ignored.
  for (int32_t i = 0; i < kNumParams; ++i) {
    engine.getParameterName(i, nullptr);
    engine.getParameterLabel(i, nullptr);
    engine.getParameterDisplay(i, nullptr);
  }
}

struct DisplayCase {
  int32_t index;
  float value;
  const char* text;
};

// The value texts of the table: at 0, at the default and at 1.
constexpr DisplayCase kTableTexts[] = {
    {kBigFreq, 0.0f, "15.0"},     {kBigFreq, 0.5f, "86.6"},      {kBigFreq, 1.0f, "500.0"},
    {kAffectHighs, 0.0f, "15.0"}, {kAffectHighs, 0.5f, "0.0"},   {kAffectHighs, 1.0f, "-15.0"},
    {kAffectMids, 0.0f, "15.0"},  {kAffectMids, 0.5f, "0.0"},    {kAffectMids, 1.0f, "-15.0"},
    {kAffectLows, 0.0f, "15.0"},  {kAffectLows, 0.5f, "0.0"},    {kAffectLows, 1.0f, "-15.0"},
    {kThreshold, 0.0f, "-oo"},    {kThreshold, 1.0f, "+10.0"},   {kRatio, 0.0f, "1:1.0"},
    {kRatio, 1.0f, "1:-inf"},     {kAttack, 0.0f, "0.1"},        {kAttack, 0.5f, "4.5"},
    {kAttack, 1.0f, "200.0"},     {kRelease, 0.0f, "0.5"},       {kRelease, 0.25f, "3.3"},
    {kRelease, 1.0f, "1000.0"},   {kGain, 0.0f, "-oo"},          {kGain, 0.562342f, "+0.0"},
    {kGain, 1.0f, "+15.0"},       {kCurveShape, 0.0f, "-100.0"}, {kCurveShape, 0.5f, "0.0"},
    {kCurveShape, 1.0f, "100.0"}, {kClip, 0.0f, "OFF "},         {kClip, 1.0f, "Atan"},
    {kDrive, 0.0f, "0.0"},        {kDrive, 0.25f, "0.3"},        {kDrive, 1.0f, "1.0"},
    {kStereoLink, 0.0f, "0.0"},   {kStereoLink, 1.0f, "1.0"},
};

// The edge list, and the rounding rule: halves away from zero, signs kept.
constexpr DisplayCase kEdgeTexts[] = {
    {kAffectHighs, 0.501f, "-0.0"},
    {kThreshold, 0.5f, "-20.1"},
    {kThreshold, 0.7937f, "-0.0"},
    {kThreshold, 0.8f, "+0.3"},
    {kThreshold, -0.5f, "-oo"},
    {kGain, 0.5f, "-3.1"},
    {kRatio, 0.5f, "1:2.0"},
    {kRatio, 0.75f, "1:4.0"},
    {kRatio, 0.9f, "1:10.0"},
    {kRatio, 0.96f, "1:25.0"},
    {kRatio, 0.9604f, "1:-inf"},
    {kRatio, 0.97f, "1:-inf"},
    {kAttack, 0.25f, "0.7"},
    {kRelease, 0.5f, "22.4"},
    {kBigFreq, 0.25f, "36.0"},
    {kBigFreq, 0.75f, "208.1"},
    {kClip, 0.2f, "OFF "},
    {kClip, 0.25f, "Sinus"},
    {kClip, 0.5f, "Sinus wrap"},
    {kClip, 0.7f, "Sharp sinus"},
    {kClip, 0.9f, "Atan"},
    {kStereoLink, 0.5f, "0.0"},
    {kStereoLink, 0.6f, "1.0"},
    // Drive shows its value as given, which makes it the probe of the rule.
    {kDrive, 0.25f, "0.3"},
    {kDrive, 0.75f, "0.8"},
    {kDrive, 0.35f, "0.3"},  // 0.35 as a float lies below the half
    {kDrive, 0.45f, "0.4"},
    {kDrive, 0.05f, "0.1"},  // and 0.05 above it
    {kDrive, 0.0500001f, "0.1"},
    // Values outside 0..1 show the setting they make, that of the nearer end.
    {kDrive, 2.25f, "1.0"},
    {kDrive, -0.25f, "0.0"},
    {kCurveShape, 1e30f, "100.0"},
};

::testing::AssertionResult displays(const DisplayCase& c) {
  Engine engine;
  engine.setParameter(c.index, c.value);
  Buffer buffer = filled();
  engine.getParameterDisplay(c.index, buffer.data());
  const bool limited = c.index != kRatio && c.index != kClip;
  return holds(buffer, c.text, limited);
}

TEST(Texts, ValueTextsOfTheTable) {
  for (const DisplayCase& c : kTableTexts) {
    EXPECT_TRUE(displays(c)) << "index " << c.index << " at " << c.value;
  }
}

TEST(Texts, ValueTextEdges) {
  for (const DisplayCase& c : kEdgeTexts) {
    EXPECT_TRUE(displays(c)) << "index " << c.index << " at " << c.value;
  }
}

std::string ratioText(float x) {
  Engine engine;
  engine.setParameter(kRatio, x);
  Buffer buffer = filled();
  engine.getParameterDisplay(kRatio, buffer.data());
  return buffer.data();
}

// 0.9604 and everything above show 1:-inf, the float just below it 1:25.3,
// the largest finite ratio text.
TEST(Texts, RatioTextAtItsLimit) {
  const float limit = 0.9604f;
  const float below = std::nextafter(limit, 0.0f);
  EXPECT_TRUE(displays({kRatio, below, "1:25.3"}));
  for (float x = limit; x <= 1.0f; x = std::nextafter(x, 2.0f)) {
    ASSERT_EQ(ratioText(x), "1:-inf") << x;
    if (x > 0.9605f) x += 0.001f;  // sample the rest
  }
  for (int steps = 0; steps < 2000; ++steps) {
    const float x = below - static_cast<float>(steps) * 1e-5f;
    ASSERT_LE(ratioText(x).size(), 6u) << x;
  }
}

// A display request replaces what the buffer held; after a one-decimal or
// decibel text byte 8 is zero too, and the bytes between the terminator and
// byte 8 keep their content. The ratio and clip-mode texts write their
// terminator alone.
TEST(Texts, DisplayWritesOverAnEarlierText) {
  Engine engine;
  engine.setParameter(kClip, 0.7f);
  engine.setParameter(kDrive, 0.25f);
  engine.setParameter(kRelease, 1.0f);
  Buffer buffer = filled();
  engine.getParameterDisplay(kClip, buffer.data());
  EXPECT_TRUE(holds(buffer, "Sharp sinus", false));

  engine.getParameterDisplay(kDrive, buffer.data());
  Buffer expected = filled();
  std::memcpy(expected.data(), "0.3\0p si\0us", 12);
  EXPECT_EQ(buffer, expected);

  buffer = filled();
  engine.getParameterDisplay(kRelease, buffer.data());
  expected = filled();
  std::memcpy(expected.data(), "1000.0\0x\0", 9);
  EXPECT_EQ(buffer, expected);

  engine.getParameterDisplay(kClip, buffer.data());
  expected = filled();
  std::memcpy(expected.data(), "Sharp sinus", 12);
  EXPECT_EQ(buffer, expected);
}

// The texts read the derived settings only, and change nothing.
TEST(Texts, DisplayChangesNothing) {
  Engine engine;
  engine.setParameter(kThreshold, 0.3f);
  Buffer buffer = filled();
  for (int32_t i = 0; i < kNumParams; ++i) engine.getParameterDisplay(i, buffer.data());
  EXPECT_EQ(engine.getParameter(kThreshold), 0.3f);
  for (int32_t i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(engine.derivedSetting(i), mapParameter(i, engine.getParameter(i))) << i;
  }
}

// The number rules on their own, beyond what the parameters reach.
TEST(Texts, NumberRules) {
  struct Case {
    float value;
    const char* oneDecimal;
    const char* decibel;
  };
  const Case kCases[] = {
      {1.0f, "1.0", "+0.0"},
      {std::nextafter(1.0f, 0.0f), "1.0", "-0.0"},
      {0.0f, "0.0", "-oo"},
      {-1.0f, "-1.0", "-oo"},
      {3.1623f, "3.2", "+10.0"},
      {1e-30f, "0.0", "-600.0"},
      {std::numeric_limits<float>::max(), "34028234", "+770.6"},
  };
  // One decimal, halves away from zero, signs kept, cut to 8 characters.
  const std::pair<float, const char*> kOneDecimal[] = {
      {-0.25f, "-0.3"},          {-0.75f, "-0.8"},          {2.25f, "2.3"},
      {12345.75f, "12345.8"},    {-0.03f, "-0.0"},          {9.96f, "10.0"},
      {1234567.25f, "1234567."}, {-1234567.0f, "-1234567"}, {1e20f, "10000000"}};
  for (const auto& [value, text] : kOneDecimal) {
    EXPECT_STREQ(formatOneDecimal(value).c_str(), text) << value;
  }
  for (const Case& c : kCases) {
    EXPECT_STREQ(formatOneDecimal(c.value).c_str(), c.oneDecimal) << c.value;
    EXPECT_STREQ(formatDecibel(c.value).c_str(), c.decibel) << c.value;
  }
  EXPECT_STREQ(clipModeText(std::numeric_limits<float>::quiet_NaN()), "OFF ");
}

}  // namespace
}  // namespace skarnel
