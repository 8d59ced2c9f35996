// The LV2 plug-in's ports: what each one is, and how a control port's value
// and the engine's normalised value meet. A control input is its parameter
// in display units (parameter_info.h): Big freq. in Hz, the three bands in
// dB, Threshold and Gain in dB, Ratio as the n of 1:n, Attack and Release in
// ms, Curve shape in percent, the clip mode by its number. A host's value
// lands where the one rule of display units puts it, so that the same
// settings give the same bits as every other front end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "skarnel/meter.h"
#include "skarnel/parameter_info.h"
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

// How a control input is presented.
struct ControlPort {
  const char* symbol;
  const char* unit;    // an LV2 units: name, or null
  const char* render;  // else the printf format of a unit of the port's own, or null
  bool logarithmic;
};

// Whether a control input takes whole numbers only, one scale point each:
// the named positions (the clip mode).
inline bool isEnumeration(int32_t index) {
  return parameterDescription(index).kind == DisplayKind::kChoice;
}

constexpr std::array<ControlPort, kNumControlPorts> kControlPorts = {{
    {"big_freq", "hz", nullptr, true},
    {"affect_highs", "db", nullptr, false},
    {"affect_mids", "db", nullptr, false},
    {"affect_lows", "db", nullptr, false},
    {"threshold", "db", nullptr, false},
    {"ratio", nullptr, "1:%f", true},
    {"attack", "ms", nullptr, true},
    {"release", "ms", nullptr, true},
    {"gain", "db", nullptr, false},
    {"curve_shape", "pc", nullptr, false},
    {"clip", nullptr, nullptr, false},
}};

// The port value of normalised value x: its host value in display units
// (parameter_info.h), kLevelFloorDb standing for silence and kRatioTop for
// the infinite ratio.
inline float portValue(int32_t index, float x) { return hostValue(index, x); }

// The range a control input announces: the port values of 0 and 1, the
// smaller one first, and the default, rounded where it nearly reads as a
// round number (defaultDisplayValue).
struct PortRange {
  float minimum;
  float maximum;
  float defaultValue;
};
PortRange portRange(int32_t index);

// Port values that hosts show by name, in rising order: the floor of
// Threshold and Gain ("-oo"), the top of Ratio ("1:-inf"), each clip mode;
// the labels are the plug-in's texts for them.
struct ScalePoint {
  float value;
  ShortText label;
};
struct ScalePoints {
  std::array<ScalePoint, 5> points;
  size_t count;
};
ScalePoints scalePoints(int32_t index);

// The normalised value a host's port value sets: the one rule of display
// units (normalisedForHostValue): the value whose reading is nearest, of
// two equally near the smaller; at or below the floor 0, at or above the
// top 1; a clip mode k is k / 4; NaN gives the default.
//
// A round trip keeps the port value: for every float x in [0, 1],
// portValue(normalisedFor(portValue(x))) == portValue(x). It keeps the derived
// setting as well, except where one port value stands for several settings:
// - Threshold and Gain levels that read as the floor come back as 0;
// - Ratio roots from kInfiniteRatioRoot on come back as 1;
// - where a reading's float steps are coarser than the settings, neighbouring
//   settings share a reading, and come back as the smallest of them: Threshold
//   readings up to -23.123142 dB, Gain up to -16.547369 dB and from 12.765253
//   to 14.306727 dB, Ratio up to 1.3800693. Such settings lie less than one
//   float step of the reading apart.
inline float normalisedFor(int32_t index, float value) {
  return normalisedForHostValue(index, value);
}

}  // namespace skarnel::lv2
