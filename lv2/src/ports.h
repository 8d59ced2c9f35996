// The LV2 plug-in's ports: what each one is, and how a control port's value
// and the engine's normalised value meet. A control input reads as the VST
// plug-in's value text reads: Big freq. in Hz, the three bands in dB,
// Threshold and Gain in dB, Ratio as the n of 1:n, Attack and Release in ms,
// Curve shape in percent, the clip mode by its number. Its range and default
// are the readings of the normalised values 0, 1 and the default, and a
// host's value lands on the normalised value whose reading is nearest, so
// that the same settings give the same bits as the VST plug-in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "skarnel/meter.h"
#include "skarnel/parameters.h"
#include "skarnel/texts.h"

namespace skarnel::lv2 {

// Port indices: the control inputs share their parameter's index.
constexpr uint32_t kFirstControlPort = 0;
constexpr uint32_t kNumControlPorts = kNumAnnouncedParams;  // 0 to 10
constexpr uint32_t kGainReductionPort = 11;
constexpr uint32_t kInputLeftPort = 12;
constexpr uint32_t kInputRightPort = 13;
constexpr uint32_t kOutputLeftPort = 14;
constexpr uint32_t kOutputRightPort = 15;
// The host's bypass (the lv2:enabled designation): 1 processes, 0 passes the
// input through, with the shared bypass fade between.
constexpr uint32_t kEnabledPort = 16;
constexpr uint32_t kNumPorts = 17;

// The lowest reading of Threshold and Gain, in dB. It stands for the level 0
// ("-oo", normalised 0): levels at or below it read as it, and port values at
// or below it give 0. Thresholds go down to about -60 dB for quiet material,
// and a Gain of -80 dB brings a full-scale signal within 16 dB of a 16-bit
// recording's noise; the controls keep 90 and 95 dB of travel.
constexpr float kLevelFloorDb = -80.0f;

// The top reading of Ratio. It stands for "1:-inf" (normalised 1): ratio
// roots from kInfiniteRatioRoot on, which the VST text shows as "1:-inf",
// read as it. 26 is the first whole number above the largest finite text,
// 1:25.3, so no host shows the top as a finite ratio the VST plug-in shows.
constexpr float kRatioTop = 26.0f;
// The ratio root from which the VST text is "1:-inf".
constexpr float kInfiniteRatioRoot = 0.98f;

// What a control input's value is.
enum class Reading : uint8_t {
  kSetting,   // the engine's derived setting itself
  kDecibels,  // 20 log10 of the derived level, kLevelFloorDb at the lowest
  kRatio,     // n of the ratio 1:n, 1 / (1 - root^2), kRatioTop for "1:-inf"
};

// How a control input is presented.
struct ControlPort {
  const char* symbol;
  const char* unit;    // an LV2 units: name, or null
  const char* render;  // else the printf format of a unit of the port's own, or null
  Reading reading;
  bool logarithmic;
  bool enumeration;  // whole numbers, one scale point each
};

constexpr std::array<ControlPort, kNumControlPorts> kControlPorts = {{
    {"big_freq", "hz", nullptr, Reading::kSetting, true, false},
    {"affect_highs", "db", nullptr, Reading::kSetting, false, false},
    {"affect_mids", "db", nullptr, Reading::kSetting, false, false},
    {"affect_lows", "db", nullptr, Reading::kSetting, false, false},
    {"threshold", "db", nullptr, Reading::kDecibels, false, false},
    {"ratio", nullptr, "1:%f", Reading::kRatio, true, false},
    {"attack", "ms", nullptr, Reading::kSetting, true, false},
    {"release", "ms", nullptr, Reading::kSetting, true, false},
    {"gain", "db", nullptr, Reading::kDecibels, false, false},
    {"curve_shape", "pc", nullptr, Reading::kSetting, false, false},
    {"clip", nullptr, nullptr, Reading::kSetting, false, true},
}};

// The port value that normalised value x reads as: the derived setting
// mapParameter(index, x) in the port's units, computed in double and rounded
// to float once. Rises or falls with x, never both.
float portValue(int32_t index, float x);

// The range a control input announces: the readings of 0 and 1, the smaller
// one first, and the reading of the default value.
struct PortRange {
  float minimum;
  float maximum;
  float defaultValue;
};
PortRange portRange(int32_t index);

// Readings that hosts show by name, in rising order: the floor of Threshold
// and Gain ("-oo"), the top of Ratio ("1:-inf"), each clip mode; the labels
// are the VST plug-in's texts for them.
struct ScalePoint {
  float value;
  ShortText label;
};
struct ScalePoints {
  std::array<ScalePoint, 5> points;
  size_t count;
};
ScalePoints scalePoints(int32_t index);

// The normalised value in [0, 1] whose reading is nearest `value` (of two
// equally near, the smaller). Of the normalised values with that reading, the
// smallest, but the reading of 1 gives 1: the floor of Threshold and Gain
// gives 0 and the top of Ratio 1. A value beyond the range gives its end; NaN
// gives the default.
//
// A round trip keeps the reading: for every float x in [0, 1],
// portValue(normalisedFor(portValue(x))) == portValue(x). It keeps the derived
// setting as well, except where one reading stands for several settings:
// - Threshold and Gain levels that read as the floor come back as 0;
// - Ratio roots from kInfiniteRatioRoot on come back as 1;
// - where a reading's float steps are coarser than the settings, neighbouring
//   settings share a reading, and come back as the smallest of them: Threshold
//   readings up to -23.123142 dB, Gain up to -16.547369 dB and from 12.765253
//   to 14.306727 dB, Ratio up to 1.3800693. Such settings lie less than one
//   float step of the reading apart.
float normalisedFor(int32_t index, float value);

}  // namespace skarnel::lv2
