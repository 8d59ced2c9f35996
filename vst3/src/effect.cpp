// Effect: references, the interfaces it answers, the component's buses and
// the processor's state.
#include "effect.h"

#include "identity.h"
#include "strings.h"

namespace skarnel::vst3 {

Effect::Effect() {
  for (size_t i = 0; i < controllerValues_.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    const ParamValue value = index < kParameterCount ? defaultValue(index) : 0.0;
    controllerValues_[i] = value;
    if (i < savedValues_.size()) savedValues_[i] = value;
    if (index < kParameterCount) engine_.setParameter(index, engineValue(value));
  }
}

// ---------------------------------------------------------------------------
// FUnknown

tresult Effect::queryInterface(const char* interfaceId, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (sameTuid(interfaceId, FUnknown::kIid) || sameTuid(interfaceId, IPluginBase::kIid) ||
      sameTuid(interfaceId, IComponent::kIid)) {
    *obj = static_cast<IComponent*>(this);
  } else if (sameTuid(interfaceId, IAudioProcessor::kIid)) {
    *obj = static_cast<IAudioProcessor*>(this);
  } else if (sameTuid(interfaceId, IProcessContextRequirements::kIid)) {
    *obj = static_cast<IProcessContextRequirements*>(this);
  } else if (sameTuid(interfaceId, IEditController::kIid)) {
    *obj = static_cast<IEditController*>(this);
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 Effect::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Effect::release() {
  const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---------------------------------------------------------------------------
// IPluginBase

namespace {
// Keeps a counted reference to `next` in *held, dropping the one it had.
template <typename Interface>
void hold(Interface** held, Interface* next) {
  if (next != nullptr) next->addRef();
  if (*held != nullptr) (*held)->release();
  *held = next;
}
}  // namespace

tresult Effect::initialize(FUnknown* context) {
  hold(&hostContext_, context);
  return kResultOk;
}

tresult Effect::setComponentHandler(IComponentHandler* handler) {
  hold(&componentHandler_, handler);
  return kResultOk;
}

tresult Effect::terminate() {
  hold(&componentHandler_, static_cast<IComponentHandler*>(nullptr));
  hold(&hostContext_, static_cast<FUnknown*>(nullptr));
  return kResultOk;
}

// ---------------------------------------------------------------------------
// IComponent

// One object is component and controller: there is no controller class.
tresult Effect::getControllerClassId(char* /*classId*/) { return kNotImplemented; }

tresult Effect::setIoMode(IoMode /*mode*/) { return kResultOk; }

namespace {
bool isMainAudioBus(MediaType type, BusDirection dir, int32 index) {
  return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}
}  // namespace

int32 Effect::getBusCount(MediaType type, BusDirection dir) {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
  if (!isMainAudioBus(type, dir, index) || bus == nullptr) return kInvalidArgument;
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = 2;
  copyAscii(bus->name, dir == kInput ? "Stereo In" : "Stereo Out");
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

tresult Effect::getRoutingInfo(RoutingInfo* /*inInfo*/, RoutingInfo* /*outInfo*/) {
  return kNotImplemented;
}

// Buses are processed whether the host has activated them or not; the
// process call checks what it is handed.
tresult Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/) {
  return isMainAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

// Activation starts afresh, as hosts expect after a reset (deactivate, then
// activate): the engine's running state as a new instance has it, the bypass
// where its switch is, without a fade. Parameters and the rate stay.
tresult Effect::setActive(TBool state) {
  if (state != 0) {
    engine_.reset();
    bypass_.set(bypassOn_.load());
    bypass_.settle();
  }
  return kResultOk;
}

// ---------------------------------------------------------------------------
// State (the component's; the controller has none of its own)

tresult Effect::getProcessorState(IBStream* state) {
  ParameterValues values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = savedValues_[i].load();
  return writeState(state, values);
}

tresult Effect::setProcessorState(IBStream* state) { return loadState(state); }

// The loaded values reach the engine at once (it takes them from any
// thread), the bypass switch and the controller's copy as well, whichever
// face is handed the state: hosts that pass the same bytes to both set the
// same values twice.
tresult Effect::loadState(IBStream* state) {
  StateRecords records;
  const tresult result = readState(state, &records);
  if (result != kResultOk) return result;
  for (int32_t slot = 0; slot < kSavedCount; ++slot) {
    if (!records.present[static_cast<size_t>(slot)]) continue;
    const ParamValue value = records.values[static_cast<size_t>(slot)];
    applyValue(listedId(slot), value);
    controllerValues_[static_cast<size_t>(slot)] = value;
  }
  return kResultOk;
}

tresult Effect::setControllerState(IBStream* state) {
  return state != nullptr ? kResultOk : kInvalidArgument;
}

tresult Effect::getControllerState(IBStream* state) {
  return state != nullptr ? kResultOk : kInvalidArgument;
}

}  // namespace skarnel::vst3
