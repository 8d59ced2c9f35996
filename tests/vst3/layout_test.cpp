// Our interface definitions against the measured layouts of each target:
// a wrong size or offset is a build failure on that architecture.
#include <cstddef>

#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/factory.h"
#include "vst3/processor.h"

namespace vst3 {

// Each structure crosses the binary interface by address, so its offsets must match on both sides.
// Here 448 bytes of text come first, then the 4-byte flags: 452.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, sdkVersion) == 376);
// UTF-16 doubles the text: name starts at 52 as in PClassInfo but takes 128 bytes, so classFlags
// lands on 180.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
// The 64-bit silenceFlags forces four bytes of padding after the 32-bit channel count.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
#if defined(_WIN32) && !defined(_WIN64)
// With 4-byte pointers, seven of them follow 20 bytes of integers without padding: 20 + 28 = 48.
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, inputs) == 20 &&
              offsetof(ProcessData, processContext) == 44);
#else
// With 8-byte pointers the 20 bytes are padded to 24: 24 + 56 = 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);
#endif
static_assert(sizeof(String128) == 256);

}  // namespace vst3
