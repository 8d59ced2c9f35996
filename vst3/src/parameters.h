// The announced parameters as VST 3 sees them: IDs, descriptions, the
// normalised double a host sends turned into the float the engine takes,
// plain values and texts, all in the engine's display units
// (skarnel/parameter_info.h). ParamID n is the engine's index n.
#pragma once

#include <cstddef>

#include "skarnel/parameter_info.h"
#include "skarnel/parameters.h"
#include "vst3/controller.h"

namespace skarnel::vst3 {

using ::vst3::ParamID;
using ::vst3::ParamValue;

constexpr int32_t kParameterCount = kNumAnnouncedParams;

constexpr bool isParameterId(ParamID id) { return id < static_cast<ParamID>(kParameterCount); }
constexpr int32_t indexOf(ParamID id) { return static_cast<int32_t>(id); }

// The host's normalised value clamped to 0..1; false for NaN, which changes
// nothing wherever it arrives.
bool sanitize(ParamValue value, ParamValue* out);
// The float nearest a sanitised value: what the engine is given.
inline float engineValue(ParamValue sanitized) { return static_cast<float>(sanitized); }

// The normalised default of parameter `index`, as the component starts and
// the controller announces it.
inline ParamValue defaultValue(int32_t index) { return announcedDefault(index); }

// Fills `info` for parameter index 0 to kParameterCount - 1.
void describeParameter(int32_t index, ::vst3::ParameterInfo* info);

// Plain values in display units (dB, Hz, ms, %, the n of 1:n, the clip
// mode 0 to 4), with -80 dB for silence and 26 for the infinite ratio, as
// the LV2 ports carry them; the way back is the engine's rule. 0 for an
// unknown ID or NaN.
ParamValue toPlain(ParamID id, ParamValue normalized);
ParamValue fromPlain(ParamID id, ParamValue plain);

// The text the plug-in shows for `normalized`; false for an unknown ID or
// a NaN value.
bool valueText(ParamID id, ParamValue normalized, char* out, size_t size);
// The normalised value of a text in display units, as the command reads
// it; false for what the display cannot show.
bool valueOfText(ParamID id, const char* text, ParamValue* out);

}  // namespace skarnel::vst3
