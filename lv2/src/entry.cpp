// The bundle's one exported function, lv2_descriptor, and the descriptor's
// callbacks over Plugin.
#include <lv2/core/lv2.h>

#include <new>

#include "plugin.h"

namespace skarnel::lv2 {

namespace {

Plugin* plugin(LV2_Handle handle) { return static_cast<Plugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
  // When memory for the instance cannot be had, this gives null, which is how LV2 reports a failed
  // instantiation. The host owns the handle until it calls cleanup.
  return new (std::nothrow) Plugin(sampleRate);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  plugin(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle) { plugin(handle)->activate(); }

void run(LV2_Handle handle, uint32_t frames) { plugin(handle)->run(frames); }

void deactivate(LV2_Handle handle) { plugin(handle)->deactivate(); }

void cleanup(LV2_Handle handle) { delete plugin(handle); }

const void* extensionData(const char*) { return nullptr; }

// The initialisers are positional and must follow the field order of LV2_Descriptor.
const LV2_Descriptor kDescriptor = {
    SKARNEL_LV2_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

}  // namespace skarnel::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Hosts count the index up from 0 until they get null, so null at 1 ends the list after one
  // plug-in.
  return index == 0 ? &skarnel::lv2::kDescriptor : nullptr;
}
