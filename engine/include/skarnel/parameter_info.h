// What each parameter is in display units, and the one way a number or a
// text in display units becomes a normalised value. Every front end (the
// command, the plug-in formats, presets) reads and writes display units
// through these functions, so the same words give the same setting
// everywhere.
//
// A parameter's reading at normalised value x is its derived setting
// (mapParameter) in display units, computed in double and rounded to float
// once: Hz, dB, ms and % as the texts show them, 20 log10 of the level for
// Threshold and Gain (-infinity for silence, "-oo"), the n of 1:n for Ratio
// (+infinity from the root 0.98 up, "1:-inf"), the position 0 to 4 of the
// clip mode. Readings rise or fall with x, never both.
//
// The rule (docs/units.md): a number in display units, rounded to float,
// gives the normalised value whose reading is nearest to it; of two equally
// near, the smaller normalised value; of the normalised values sharing that
// reading, the smallest, except that the reading of 1 gives 1; a zero keeps
// its sign (the value shows "+0.0" for +0, "-0.0" for -0). A stepped
// parameter's position k gives k / stepCount. An infinite reading is given
// only by the infinity the parameter shows (either sign for Ratio).
//
// Nothing here allocates, locks or keeps state; every function may be
// called from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "skarnel/parameters.h"
#include "skarnel/texts.h"

namespace skarnel {

// How a parameter's value is shown.
enum class DisplayKind : uint8_t {
  kNumber,    // the derived setting, one decimal: "86.6", "-4.5", "0.3"
  kDecibels,  // 20 log10 of the derived level, one decimal, "-oo" for silence
  kRatio,     // "1:4.0", "1:-inf"
  kChoice,    // a name for each position: the clip mode
};

struct ParameterDescription {
  const char* name;  // "Threshold"
  const char* unit;  // "Hz", "dB", "ms", "%", or "" (the texts' label)
  DisplayKind kind;
  int32_t stepCount;  // 0 for a continuous parameter; else positions - 1
};

// The description of parameter `index`, 0 to kNumParams - 1.
const ParameterDescription& parameterDescription(int32_t index);

// The reading of normalised value x (clamped to 0..1, NaN as 0). Answers 0
// for an unknown index.
float displayValue(int32_t index, float x);

// The readings of 0 and 1, the lower first (infinite where the end shows
// an infinity), and the lowest and highest finite readings.
struct DisplayRange {
  float lowest;
  float highest;
  float lowestFinite;
  float highestFinite;
};
DisplayRange displayRange(int32_t index);

// The text the plug-in shows for normalised value x: "+10.0", "-oo",
// "1:4.0", "Atan", "OFF " (the clip mode's off text keeps its blank).
ShortText displayText(int32_t index, float x);
// The same for a derived setting (mapParameter's answer).
ShortText settingText(int32_t index, float setting);

// The positions of a stepped parameter by name, 0 to stepCount; null for a
// parameter that has no names or a position out of range.
const char* choiceName(int32_t index, int32_t position);

// The normalised value of `value` in display units by the rule above,
// clamped to the range, for numbers that hosts send (port values, plain
// values): always an answer. An infinity gives the end that shows it, or
// the nearer end; NaN gives the default.
float normalisedForDisplayValue(int32_t index, double value);

// What a value in display units gave.
enum class Resolution : uint8_t {
  kSet,         // `normalised` holds the setting
  kUnreadable,  // neither a number nor a name the parameter shows
  kOutOfRange,  // a number (or an infinity) the parameter does not show
  kAmbiguous,   // a prefix of more than one of the parameter's names
};
struct Resolved {
  Resolution status;
  float normalised;  // valid for kSet
};

// A number in display units, accepted when some reading lies within half a
// text step (0.05) of it; then the rule above. For text entry: what the
// display can show, and nothing else.
Resolved resolveDisplayValue(int32_t index, double value);

// A text in display units, read case-insensitively, blanks around it and a
// unit after it allowed: "-12", "-12.0 dB", "86.6 Hz", "-oo", "-inf",
// "1:4", "4", "1:-inf", "inf", "Atan", "atan", or a unique prefix of a
// position's name ("sharp"). Numbers as resolveDisplayValue takes them.
Resolved resolveDisplayText(int32_t index, std::string_view text);

// Numeric host interfaces (LV2 port values, VST 3 plain values) carry no
// infinity: silence is announced as kLevelFloorDb and an infinite ratio as
// kRatioTop. Thresholds go down to about -60 dB for quiet material, and a
// Gain of -80 dB brings a full-scale signal within 16 dB of a 16-bit
// recording's noise; 26 is the first whole number above the largest finite
// ratio text, 1:25.3.
constexpr float kLevelFloorDb = -80.0f;
constexpr float kRatioTop = 26.0f;
// The ratio root from which the text is "1:-inf".
constexpr float kInfiniteRatioRoot = 0.98f;

// The reading of x with the infinities replaced by their stand-ins, and
// readings of Threshold and Gain below the floor read as the floor.
float hostValue(int32_t index, float x);
// The inverse for numbers hosts send, by the rule on host values: at or
// below the floor 0 (silence), at or above the top 1 (infinite ratio); a
// number beyond the floats or an infinity gives the nearer end; NaN gives
// the default.
float normalisedForHostValue(int32_t index, double value);

// The default announced to hosts of the newer formats, in display units:
// the default's reading rounded to its text's step where it lies within a
// hundredth of a step of it and the default is no end of the range (0 dB
// for Gain, whose default reads -0.00003 dB), else the reading itself.
float defaultDisplayValue(int32_t index);
// Its normalised value: the rule's answer for a rounded default, else
// kDefaultValues[index], which the VST 2.4 plug-in keeps.
float announcedDefault(int32_t index);

}  // namespace skarnel
