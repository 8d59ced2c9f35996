// Effect: the edit controller. Its copy of the values is the host's to read
// and set; an edit is the newest value for the saved state, and reaches the
// engine when the host sends it through process.
#include "effect.h"
#include "strings.h"

namespace skarnel::vst3 {

// The same as the component's setState: a host may hand the state to either.
tresult Effect::setComponentState(IBStream* state) { return loadState(state); }

tresult Effect::getParameterInfo(int32 paramIndex, ParameterInfo* info) {
  if (paramIndex < 0 || paramIndex >= kListedCount || info == nullptr) return kInvalidArgument;
  if (paramIndex < kParameterCount) {
    describeParameter(paramIndex, info);
  } else {
    describeExtraParameter(paramIndex, info);
  }
  return kResultOk;
}

tresult Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) {
  if (string == nullptr) return kInvalidArgument;
  char text[128];
  const bool known = isParameterId(id) ? valueText(id, valueNormalized, text, sizeof text)
                                       : extraText(id, valueNormalized, text, sizeof text);
  if (!known) return kInvalidArgument;
  copyAscii(string, 128, text);
  return kResultOk;
}

tresult Effect::getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) {
  if (slotOf(id) < 0 || string == nullptr || valueNormalized == nullptr) {
    return kInvalidArgument;
  }
  char text[128];
  ParamValue value = 0.0;
  if (!asciiOf(string, 128, text, sizeof text)) return kResultFalse;
  const bool read =
      isParameterId(id) ? valueOfText(id, text, &value) : extraValue(id, text, &value);
  if (!read) return kResultFalse;
  *valueNormalized = value;
  return kResultOk;
}

ParamValue Effect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  if (slotOf(id) >= kParameterCount) return extraToPlain(id, valueNormalized);
  return toPlain(id, valueNormalized);
}

ParamValue Effect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  if (slotOf(id) >= kParameterCount) return extraFromPlain(id, plainValue);
  return fromPlain(id, plainValue);
}

ParamValue Effect::getParamNormalized(ParamID id) {
  const int32_t slot = slotOf(id);
  return slot >= 0 ? controllerValues_[static_cast<size_t>(slot)].load() : 0.0;
}

tresult Effect::setParamNormalized(ParamID id, ParamValue value) {
  const int32_t slot = slotOf(id);
  ParamValue sane = 0.0;
  if (slot < 0 || !sanitize(value, &sane)) return kInvalidArgument;
  controllerValues_[static_cast<size_t>(slot)] = sane;
  if (slot < kSavedCount) savedValues_[static_cast<size_t>(slot)] = sane;
  return kResultOk;
}

// No editor: the host shows its own controls.
void* Effect::createView(FIDString /*name*/) { return nullptr; }

}  // namespace skarnel::vst3
