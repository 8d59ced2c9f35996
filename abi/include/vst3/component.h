// The VST 3 binary interface: IComponent, its buses and their
// constants.
#pragma once

#include "vst3/base.h"
#include "vst3/factory.h"
#include "vst3/stream.h"

namespace vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

// These enums are unscoped with a fixed 32-bit type, so their values convert silently to the
// aliases above, and their names share the whole vst3 namespace.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1 };

using String128 = char16[128];

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  // Holds 128 UTF-16 units, 256 bytes, including the terminating zero.
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

class IComponent : public IPluginBase {
 public:
  static constexpr Tuid kIid = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
  // The result is the 16 raw bytes of a class ID, with no terminator; copy by size, since zero
  // bytes can occur inside.
  virtual tresult VST3_CALL getControllerClassId(char* classId) = 0;
  virtual tresult VST3_CALL setIoMode(IoMode mode) = 0;
  virtual int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                       BusInfo* bus) = 0;
  virtual tresult VST3_CALL getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  virtual tresult VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                        TBool state) = 0;
  virtual tresult VST3_CALL setActive(TBool state) = 0;
  // Both state calls take a stream: setState reads from it and getState writes to it.
  virtual tresult VST3_CALL setState(IBStream* state) = 0;
  virtual tresult VST3_CALL getState(IBStream* state) = 0;

 protected:
  // Protected, so nobody can delete through the interface pointer; lifetime goes through addRef
  // and release.
  ~IComponent() = default;
};

}  // namespace vst3
