// The VST 3 binary interface: IEditController, its parameter records,
// and the host interfaces a controller talks to.
#pragma once

#include "vst3/base.h"
#include "vst3/component.h"
#include "vst3/factory.h"
#include "vst3/processor.h"
#include "vst3/stream.h"

namespace vst3 {

using TChar = char16;
using UnitID = int32;
// Zero, so a zero-filled ParameterInfo already belongs to the root unit.
constexpr UnitID kRootUnitId = 0;

struct ParameterInfo {
  enum Flags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsWrapAround = 4,
    kIsList = 8,
    kIsHidden = 16,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // With N = 4 the five values lie at 0, 0.25, 0.5, 0.75 and 1 in normalized form.
  int32 stepCount;  // 0 continuous, N > 0: N + 1 values
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

// Implemented by the host. A user's edit is reported as beginEdit, then performEdit for each new
// value, then endEdit, all with the same id, so the host can treat the gesture as one change.
class IComponentHandler : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  virtual tresult VST3_CALL beginEdit(ParamID id) = 0;
  virtual tresult VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult VST3_CALL endEdit(ParamID id) = 0;
  virtual tresult VST3_CALL restartComponent(int32 flags) = 0;

 protected:
  ~IComponentHandler() = default;
};

// Parameters are addressed by ParamID except in getParameterInfo, which takes an index below
// getParameterCount. Values cross the interface normalized to 0 to 1; the two conversion methods
// translate to and from the plain range.
class IEditController : public IPluginBase {
 public:
  static constexpr Tuid kIid = makeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  // Receives the state that the component wrote, not the controller's own, so the controller must
  // read the same format as IComponent::getState produces.
  virtual tresult VST3_CALL setComponentState(IBStream* state) = 0;
  virtual tresult VST3_CALL setState(IBStream* state) = 0;
  virtual tresult VST3_CALL getState(IBStream* state) = 0;
  virtual int32 VST3_CALL getParameterCount() = 0;
  virtual tresult VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
  // The buffer is a bare pointer without a capacity; the interface means a String128, so at most
  // 127 units and a zero fit.
  virtual tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                  TChar* string) = 0;
  virtual tresult VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                  ParamValue* valueNormalized) = 0;
  // Returns the value itself rather than a tresult, so an unknown id can't be reported as an
  // error.
  virtual ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue VST3_CALL getParamNormalized(ParamID id) = 0;
  virtual tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
  virtual void* VST3_CALL createView(FIDString name) = 0;  // IPlugView*

 protected:
  ~IEditController() = default;
};

// Reached by querying the FUnknown context that the host passes to initialize or setHostContext;
// the query can fail, so test its result first.
class IHostApplication : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult VST3_CALL getName(TChar* name) = 0;  // String128
  // Both IDs are 16 raw bytes, not strings, despite the char pointers.
  virtual tresult VST3_CALL createInstance(char* cid, char* interfaceId, void** obj) = 0;

 protected:
  ~IHostApplication() = default;
};

// Interfaces a host may query for and this project answers no to; only
// their IDs are needed.
constexpr Tuid kIidConnectionPoint = makeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
// A queryInterface that returned success for one of these would have the host call through a
// vtable that isn't there.
constexpr Tuid kIidEditController2 = makeTuid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
constexpr Tuid kIidUnitInfo = makeTuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

}  // namespace vst3
