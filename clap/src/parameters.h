// The parameters as CLAP sees them: stable IDs, descriptions, ranges and
// the value a CLAP host sends turned into the float the engine takes. The
// eleven announced engine parameters keep their engine index as ID; the
// bypass has an ID of its own.
//
// Values are in display units, as the engine describes them
// (skarnel/parameter_info.h): Hz, dB, ms, %, the n of 1:n, the clip mode's
// position 0 to 4 (stepped, an enum); silence as the level floor, an
// infinite ratio as the ratio top. The bypass is 0 or 1.
#pragma once

#include <cstdint>

#include "clap/params.h"

namespace skarnel::clap_binding {

constexpr uint32_t kEngineParameters = 11;
constexpr uint32_t kParameterCount = kEngineParameters + 1;
constexpr clap::id kBypassId = 1000;
// Where the bypass sits among the parameters (and in the value arrays).
constexpr uint32_t kBypassIndex = kEngineParameters;

// The index 0 to kParameterCount - 1 of a parameter ID, or -1.
int32_t indexOfId(clap::id id);
clap::id idOfIndex(uint32_t index);

struct Range {
  double min;
  double max;
  double defaultValue;
  bool stepped;
};
Range rangeOf(uint32_t index);

// Fills `info` for index 0 to kParameterCount - 1.
void describe(uint32_t index, clap::param_info* info);

// `value` clamped into the range (a stepped one rounded to its nearest
// step); false for NaN, which changes nothing wherever it arrives.
bool sanitize(uint32_t index, double value, double* out);
// The normalised float the engine takes for a sanitised value of an engine
// parameter.
float engineValue(uint32_t index, double sanitized);

// The text the VST 2 plug-in shows for a value (without the clip mode's
// trailing blank), and the value of a text in display units; false for an
// unknown index, NaN, a text the parameter does not show or no buffer.
bool valueText(uint32_t index, double value, char* out, uint32_t capacity);
bool textValue(uint32_t index, const char* text, double* out);

}  // namespace skarnel::clap_binding
