// The LV2 plug-in's ports: what each one is, and how a control port's value
// becomes the engine's normalised value. A control input carries the
// engine's derived setting itself (Hz, dB, linear amplitude, ratio root, ms,
// percent, clip mode), so that its range and default are the engine's own
// mapping of 0, 1 and the default normalised value, and a host's value lands
// on exactly the setting the VST plug-in reaches from the same normalised
// value.
#pragma once

#include <array>
#include <cstdint>

#include "skarnel/parameters.h"

namespace skarnel::lv2 {

// Port indices: the control inputs share their parameter's index.
constexpr uint32_t kFirstControlPort = 0;
constexpr uint32_t kNumControlPorts = kNumAnnouncedParams;  // 0 to 10
constexpr uint32_t kGainReductionPort = 11;
constexpr uint32_t kInputLeftPort = 12;
constexpr uint32_t kInputRightPort = 13;
constexpr uint32_t kOutputLeftPort = 14;
constexpr uint32_t kOutputRightPort = 15;
constexpr uint32_t kNumPorts = 16;

// The largest gain reduction the meter shows, in dB.
constexpr float kGainReductionMaxDb = 60.0f;

// How a control input is presented.
struct ControlPort {
  const char* symbol;
  const char* unit;  // an LV2 units: name, or null
  bool logarithmic;
  bool enumeration;  // whole numbers, one scale point each
};

constexpr std::array<ControlPort, kNumControlPorts> kControlPorts = {{
    {"big_freq", "hz", true, false},
    {"affect_highs", "db", false, false},
    {"affect_mids", "db", false, false},
    {"affect_lows", "db", false, false},
    {"threshold", "coef", false, false},
    {"ratio", "coef", false, false},
    {"attack", "ms", true, false},
    {"release", "ms", true, false},
    {"gain", "coef", false, false},
    {"curve_shape", "pc", false, false},
    {"clip", nullptr, false, true},
}};

// The range a control input announces: the mappings of 0 and 1, the smaller
// one first, and the mapping of the default value.
struct PortRange {
  float minimum;
  float maximum;
  float defaultValue;
};
PortRange portRange(int32_t index);

// The normalised value in [0, 1] whose mapping is nearest `value` (of two
// equally near, the smaller). A value beyond the range gives its end; NaN
// gives the default. For every float x in [0, 1], normalisedFor(index,
// mapParameter(index, x)) has the same mapping as x.
float normalisedFor(int32_t index, float value);

// The meter's value: 20 log10 of 1 / smallestGain, between 0 and
// kGainReductionMaxDb (0 where smallestGain is not a number).
float gainReductionDb(float smallestGain);

}  // namespace skarnel::lv2
