/*
 * Describes, formats, parses and converts the bypass and the gain-reduction meter for the
 * controller side of Effect, which calls in here for IDs that are not the engine's own. The
 * functions share no state and work on normalised values. Most of them test for the bypass and
 * treat what is left as the meter, so the caller has to rule out other IDs or slots first.
 */
#include "extra_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "skarnel/meter.h"
#include "strings.h"

namespace skarnel::vst3 {

namespace {

// Whether `text` is `word` (lower case) in any case, blanks around it.
bool isWord(const char* text, const char* word) {
  while (*text == ' ') ++text;
  // Text that ends early fails here too: its terminator differs from the word's next letter, so
  // the loop never reads past it.
  for (; *word != '\0'; ++text, ++word) {
    const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) return false;
  }
  while (*text == ' ') ++text;
  return *text == '\0';
}

}  // namespace

ParamValue meterNormalized(float reductionDb) {
  const double db =
      std::clamp(static_cast<double>(reductionDb), 0.0, static_cast<double>(kGainReductionMaxDb));
  return db / kGainReductionMaxDb;
}

void describeExtraParameter(int32_t slot, ::vst3::ParameterInfo* info) {
  using Info = ::vst3::ParameterInfo;
  info->id = listedId(slot);
  info->unitId = ::vst3::kRootUnitId;
  if (slot == kBypassSlot) {
    copyAscii(info->title, "Bypass");
    copyAscii(info->shortTitle, "Bypass");
    copyAscii(info->units, "");
    info->stepCount = 1;
    info->defaultNormalizedValue = 0.0;
    info->flags = Info::kCanAutomate | Info::kIsBypass;
    return;
  }
  copyAscii(info->title, "Gain reduction");
  copyAscii(info->shortTitle, "GR");
  copyAscii(info->units, "dB");
  info->stepCount = 0;
  info->defaultNormalizedValue = 0.0;
  info->flags = Info::kIsReadOnly;
}

bool extraText(ParamID id, ParamValue normalized, char* out, size_t size) {
  ParamValue value = 0.0;
  // A slot below kBypassSlot is either an engine parameter or the -1 of an unknown ID, so only the
  // bypass and the meter get through.
  if (slotOf(id) < kBypassSlot || !sanitize(normalized, &value) || out == nullptr || size == 0) {
    return false;
  }
  if (id == kBypassId) {
    copyAscii(out, size, bypassOn(value) ? "On" : "Off");
  } else {
    std::snprintf(out, size, "%.1f", value * static_cast<double>(kGainReductionMaxDb));
  }
  return true;
}

bool extraValue(ParamID id, const char* text, ParamValue* out) {
  // The meter is read-only, so its text is refused; *out is written only on success.
  if (id != kBypassId || text == nullptr) return false;
  if (isWord(text, "on") || isWord(text, "1")) {
    *out = 1.0;
  } else if (isWord(text, "off") || isWord(text, "0")) {
    *out = 0.0;
  } else {
    return false;
  }
  return true;
}

ParamValue extraToPlain(ParamID id, ParamValue normalized) {
  ParamValue value = 0.0;
  if (!sanitize(normalized, &value)) return 0.0;
  if (id == kBypassId) return bypassOn(value) ? 1.0 : 0.0;
  return value * static_cast<double>(kGainReductionMaxDb);
}

ParamValue extraFromPlain(ParamID id, ParamValue plain) {
  // Tested first because clamp's comparisons are false for a NaN and would let it through.
  if (std::isnan(plain)) return 0.0;
  if (id == kBypassId) return plain >= 0.5 ? 1.0 : 0.0;
  return std::clamp(plain / static_cast<double>(kGainReductionMaxDb), 0.0, 1.0);
}

}  // namespace skarnel::vst3
