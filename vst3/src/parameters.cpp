/*
 * Takes a host's normalised double through the ID check, sanitize and engineValue, so that plain
 * values and texts come from the same float the engine is given. The way back, from plain values
 * and texts, skips sanitize and leaves the mapping to the engine's own rules.
 */
#include "parameters.h"

#include <algorithm>
#include <cmath>

#include "strings.h"

namespace skarnel::vst3 {

bool sanitize(ParamValue value, ParamValue* out) {
  // NaN has to go before the clamp, whose comparisons are all false for it and would let it
  // through. Infinities pass and end at 0 or 1.
  if (std::isnan(value)) return false;
  *out = std::clamp(value, 0.0, 1.0);
  return true;
}

void describeParameter(int32_t index, ::vst3::ParameterInfo* info) {
  using Info = ::vst3::ParameterInfo;
  const ParameterDescription& description = parameterDescription(index);
  const bool named = description.kind == DisplayKind::kChoice;
  info->id = static_cast<ParamID>(index);
  copyAscii(info->title, description.name);
  copyAscii(info->shortTitle, description.name);
  copyAscii(info->units, description.unit);
  info->stepCount = description.stepCount;
  info->defaultNormalizedValue = defaultValue(index);
  info->unitId = ::vst3::kRootUnitId;
  info->flags = Info::kCanAutomate | (named ? Info::kIsList : Info::kNoFlags);
}

ParamValue toPlain(ParamID id, ParamValue normalized) {
  ParamValue value = 0.0;
  if (!isParameterId(id) || !sanitize(normalized, &value)) return 0.0;
  return hostValue(indexOf(id), engineValue(value));
}

ParamValue fromPlain(ParamID id, ParamValue plain) {
  // Only NaN is stopped here; an infinite or out-of-range value goes on to the engine's rule.
  if (!isParameterId(id) || std::isnan(plain)) return 0.0;
  return normalisedForHostValue(indexOf(id), plain);
}

bool valueText(ParamID id, ParamValue normalized, char* out, size_t size) {
  ParamValue value = 0.0;
  if (!isParameterId(id) || !sanitize(normalized, &value) || out == nullptr || size == 0) {
    return false;
  }
  copyAscii(out, size, displayText(indexOf(id), engineValue(value)).c_str());
  return true;
}

bool valueOfText(ParamID id, const char* text, ParamValue* out) {
  if (!isParameterId(id) || text == nullptr) return false;
  const Resolved resolved = resolveDisplayText(indexOf(id), text);
  if (resolved.status != Resolution::kSet) return false;
  *out = resolved.normalised;
  return true;
}

}  // namespace skarnel::vst3
