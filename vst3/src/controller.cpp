// Effect: the edit controller. Its copy of the values is the host's to read
// and set; it never drives the engine, which hears of changes through
// process and state loads only.
#include "effect.h"
#include "strings.h"

namespace skarnel::vst3 {

tresult Effect::setComponentState(IBStream* state) {
  StateRecords records;
  const tresult result = readState(state, &records);
  if (result != kResultOk) return result;
  for (size_t i = 0; i < records.values.size(); ++i) {
    if (records.present[i]) controllerValues_[i] = records.values[i];
  }
  return kResultOk;
}

tresult Effect::getParameterInfo(int32 paramIndex, ParameterInfo* info) {
  if (paramIndex < 0 || paramIndex >= kParameterCount || info == nullptr) return kInvalidArgument;
  describeParameter(paramIndex, info);
  return kResultOk;
}

tresult Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) {
  if (string == nullptr) return kInvalidArgument;
  char text[128];
  if (!valueText(id, valueNormalized, text, sizeof text)) return kInvalidArgument;
  copyAscii(string, 128, text);
  return kResultOk;
}

tresult Effect::getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) {
  if (!isParameterId(id) || string == nullptr || valueNormalized == nullptr) {
    return kInvalidArgument;
  }
  char text[128];
  ParamValue value = 0.0;
  if (!asciiOf(string, 128, text, sizeof text) || !valueOfText(id, text, &value)) {
    return kResultFalse;
  }
  *valueNormalized = value;
  return kResultOk;
}

ParamValue Effect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  return toPlain(id, valueNormalized);
}

ParamValue Effect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  return fromPlain(id, plainValue);
}

ParamValue Effect::getParamNormalized(ParamID id) {
  return isParameterId(id) ? controllerValues_[static_cast<size_t>(id)].load() : 0.0;
}

tresult Effect::setParamNormalized(ParamID id, ParamValue value) {
  ParamValue sane = 0.0;
  if (!isParameterId(id) || !sanitize(value, &sane)) return kInvalidArgument;
  controllerValues_[static_cast<size_t>(id)] = sane;
  return kResultOk;
}

// No editor: the host shows its own controls.
void* Effect::createView(FIDString /*name*/) { return nullptr; }

}  // namespace skarnel::vst3
