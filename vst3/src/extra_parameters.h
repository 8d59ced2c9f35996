// The two parameters beside the engine's eleven: the bypass switch, which a
// host automates and the state keeps, and the gain-reduction meter, an
// output parameter the processor reports every block (read-only, not
// automatable, not in the state). Their IDs stand apart from the engine's
// indices. The host lists all thirteen, the eleven first.
#pragma once

#include <cstddef>

#include "parameters.h"

namespace skarnel::vst3 {

constexpr ParamID kBypassId = 100;
constexpr ParamID kGainReductionId = 101;

// The list a host sees: the eleven at their own indices, then the bypass,
// then the meter. The state keeps the first kSavedCount of them.
constexpr int32_t kListedCount = kParameterCount + 2;
constexpr int32_t kSavedCount = kParameterCount + 1;
constexpr int32_t kBypassSlot = kParameterCount;
constexpr int32_t kGainReductionSlot = kParameterCount + 1;

// The ID of list position `slot` (0 to kListedCount - 1).
constexpr ParamID listedId(int32_t slot) {
  return slot < kParameterCount ? static_cast<ParamID>(slot)
         : slot == kBypassSlot  ? kBypassId
                                : kGainReductionId;
}
// The list position of `id`, or -1 for an ID the plug-in does not have.
constexpr int32_t slotOf(ParamID id) {
  if (isParameterId(id)) return static_cast<int32_t>(id);
  if (id == kBypassId) return kBypassSlot;
  if (id == kGainReductionId) return kGainReductionSlot;
  return -1;
}

// A bypass value means bypassed from the middle of its range on.
constexpr bool bypassOn(ParamValue normalized) { return normalized >= 0.5; }
// The meter's normalised value for a reduction in dB, and back.
ParamValue meterNormalized(float reductionDb);

// Fills `info` for the bypass or the meter slot.
void describeExtraParameter(int32_t slot, ::vst3::ParameterInfo* info);
// Texts: "Off" and "On" for the bypass, the reduction in dB ("4.5") for the
// meter. text is false for a NaN; value reads "Off"/"On" (any case) or 0/1
// for the bypass, and nothing for the meter.
bool extraText(ParamID id, ParamValue normalized, char* out, size_t size);
bool extraValue(ParamID id, const char* text, ParamValue* out);
// Plain values: the bypass's step 0 or 1, the meter's dB.
ParamValue extraToPlain(ParamID id, ParamValue normalized);
ParamValue extraFromPlain(ParamID id, ParamValue plain);

}  // namespace skarnel::vst3
