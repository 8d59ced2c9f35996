// Effect: the Skarnel VST 3 object, component, audio processor and edit
// controller in one, over one engine. The host makes it through the factory
// and reaches every face through queryInterface; it deletes itself when the
// last reference goes.
//
// Threading contract (the host's call order)
// - [any thread] queryInterface, addRef, release.
// - [UI thread] IPluginBase, IComponent (state included, also while
//   processing), IAudioProcessor but process, IEditController.
// - [audio thread] process, one call at a time. It applies the parameter
//   queues' points to the engine and the bypass at their sample offsets, and
//   writes only the engine, the bypass fade and the saved values; it
//   allocates nothing and takes no lock.
// The engine takes parameter values from any thread; the saved values, the
// controller's copy and the processor's bypass switch are atomics, so state
// calls on the UI thread and process on the audio thread never race.
// setActive and setupProcessing come while process does not run, as the
// interface has it.
//
// What the host sees of a parameter's value:
// - the saved state holds the newest value of each parameter, whichever side
//   set it last: a controller edit, a process point or a state load;
// - the engine and the bypass take values from process points, at their
//   frames, and from state loads, at once; a controller edit reaches them
//   when the host sends it through process, as the interface has it;
// - a state load, through either face, sets both sides.
#pragma once

#include <array>
#include <atomic>

#include "extra_parameters.h"
#include "parameters.h"
#include "skarnel/bypass.h"
#include "skarnel/engine.h"
#include "state.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/processor.h"

namespace skarnel::vst3 {

using namespace ::vst3;

// IComponent and IEditController both have setState and getState with the
// same signature: one C++ override would fill both slots, so that the
// controller's chunk would carry and restore the processor's state. Each
// face routes its own slots to a method of its own.
class ComponentFace : public IComponent {
 public:
  tresult VST3_CALL setState(IBStream* state) final { return setProcessorState(state); }
  tresult VST3_CALL getState(IBStream* state) final { return getProcessorState(state); }

 protected:
  ~ComponentFace() = default;
  virtual tresult setProcessorState(IBStream* state) = 0;
  virtual tresult getProcessorState(IBStream* state) = 0;
};

class ControllerFace : public IEditController {
 public:
  tresult VST3_CALL setState(IBStream* state) final { return setControllerState(state); }
  tresult VST3_CALL getState(IBStream* state) final { return getControllerState(state); }

 protected:
  ~ControllerFace() = default;
  virtual tresult setControllerState(IBStream* state) = 0;
  virtual tresult getControllerState(IBStream* state) = 0;
};

class Effect final : public ComponentFace,
                     public IAudioProcessor,
                     public IProcessContextRequirements,
                     public ControllerFace {
 public:
  Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // FUnknown, for every face. FUnknown and IPluginBase are answered through
  // the component face, always the same pointer.
  tresult VST3_CALL queryInterface(const char* interfaceId, void** obj) override;
  uint32 VST3_CALL addRef() override;
  uint32 VST3_CALL release() override;

  // IPluginBase, for both the component and the controller face: a second
  // call of either is harmless.
  tresult VST3_CALL initialize(FUnknown* context) override;
  tresult VST3_CALL terminate() override;

  // IComponent
  tresult VST3_CALL getControllerClassId(char* classId) override;
  tresult VST3_CALL setIoMode(IoMode mode) override;
  int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) override;
  tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                               BusInfo* bus) override;
  tresult VST3_CALL getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) override;
  tresult VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                TBool state) override;
  tresult VST3_CALL setActive(TBool state) override;

  // IAudioProcessor
  tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) override;
  tresult VST3_CALL getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) override;
  tresult VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 VST3_CALL getLatencySamples() override { return 0; }
  tresult VST3_CALL setupProcessing(ProcessSetup* setup) override;
  tresult VST3_CALL setProcessing(TBool state) override;
  tresult VST3_CALL process(ProcessData* data) override;
  uint32 VST3_CALL getTailSamples() override { return kNoTail; }

  // IProcessContextRequirements: the effect needs no transport or tempo.
  uint32 VST3_CALL getProcessContextRequirements() override { return 0; }

  // IEditController
  tresult VST3_CALL setComponentState(IBStream* state) override;
  int32 VST3_CALL getParameterCount() override { return kListedCount; }
  tresult VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo* info) override;
  tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          TChar* string) override;
  tresult VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                          ParamValue* valueNormalized) override;
  ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue VST3_CALL getParamNormalized(ParamID id) override;
  tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
  tresult VST3_CALL setComponentHandler(IComponentHandler* handler) override;
  void* VST3_CALL createView(FIDString name) override;

 private:
  ~Effect() = default;

  tresult setProcessorState(IBStream* state) override;
  tresult getProcessorState(IBStream* state) override;
  tresult setControllerState(IBStream* state) override;
  tresult getControllerState(IBStream* state) override;

  // [audio thread, or a state load] A saved parameter's value: kept as the
  // newest, and given to the engine (as the float nearest it) or the
  // processor's bypass switch. Anything else is ignored.
  void applyValue(ParamID id, ParamValue value);
  // [UI thread] Both sides take the state's values.
  tresult loadState(IBStream* state);
  // [audio thread] Sends the meter's reading as an output parameter change.
  static void reportMeter(IParameterChanges* changes, float smallestGain);

  std::atomic<uint32> references_{1};
  FUnknown* hostContext_ = nullptr;                // [UI thread]
  IComponentHandler* componentHandler_ = nullptr;  // [UI thread]

  Engine engine_;
  // [audio thread; setActive and setupProcessing while it does not run]
  Bypass bypass_;
  // Lock-free on every target (SSE2 moves on 32-bit x86), as the audio
  // thread needs.
  static_assert(std::atomic<ParamValue>::is_always_lock_free);
  // The newest value of each saved parameter (see above): what getState
  // writes.
  std::array<std::atomic<ParamValue>, kSavedCount> savedValues_;
  // The controller's copy, for getParamNormalized: controller edits and
  // state loads, and the meter as the host hands its reading back.
  std::array<std::atomic<ParamValue>, kListedCount> controllerValues_;
  // The bypass as process points and state loads set it; the audio thread
  // takes it up before every stretch of a block.
  std::atomic<bool> bypassOn_{false};
};

}  // namespace skarnel::vst3
