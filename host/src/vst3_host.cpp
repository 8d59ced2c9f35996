/*
 * Hosts a VST 3 plug-in through its factory, component, controller and processor interfaces.
 * Module::load opens the library, runs the platform's entry function and fetches the factory;
 * Instance::create then runs setUp, which takes the effect step by step to the processing state
 * that process and flush rely on. Flags set along the way tell the destructor which steps to undo,
 * so a setup that stops halfway is cleaned up by the same code as a finished one. An Instance must
 * be destroyed before its Module, whose destructor unloads the code behind the interfaces.
 */
#include "skarnel/vst3_host.h"

#include <cstring>
#include <utility>

#include "library.h"

namespace skarnel::host::vst3 {

namespace {

void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

template <typename Function>
Function symbolOf(void* handle, const char* name) {
  // Converting an object pointer to a function pointer is conditionally
  // supported; both loaders hand out code addresses this way.
  return reinterpret_cast<Function>(findSymbol(handle, name));
}

// Leaves the module as its platform says: ModuleExit or ExitDll, if there.
void leave(void* handle) {
#ifdef _WIN32
  if (auto exitDll = symbolOf<ExitDllProc>(handle, "ExitDll")) exitDll();
#else
  if (auto moduleExit = symbolOf<ModuleExitProc>(handle, "ModuleExit")) moduleExit();
#endif
}

}  // namespace

const char* bundleArchitecture() {
#if defined(_WIN64)
  return "x86_64-win";
#elif defined(_WIN32)
  return "x86-win";
#else
  return "x86_64-linux";
#endif
}

// On Linux "/p/Gain.vst3/" loses its trailing slash, gives the name "Gain" and becomes
// "/p/Gain.vst3/Contents/x86_64-linux/Gain.so". A name without the .vst3 ending is used unchanged.
std::string bundleBinary(const std::string& bundle) {
  std::string folder = bundle;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const size_t slash = folder.find_last_of("/\\");
  std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
    name.resize(name.size() - 5);
#ifdef _WIN32
  // LoadLibrary wants backslashes.
  const std::string sep = "\\";
  const char* suffix = ".vst3";
#else
  const std::string sep = "/";
  const char* suffix = ".so";
#endif
  return folder + sep + "Contents" + sep + bundleArchitecture() + sep + name + suffix;
}

// ---------------------------------------------------------------------------
// Module

Module::Module(void* handle, IPluginFactory* factory, std::string path)
    : handle_(handle), factory_(factory), path_(std::move(path)) {}

// The factory's code lives in the library, so it is released while the module is still entered;
// the exit function follows, and unloading comes last.
Module::~Module() {
  factory_->release();
  leave(handle_);
  closeLibrary(handle_);
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  // The path is tried as a plain library file first and as a bundle folder only if that fails. The
  // Module keeps whichever path opened.
  std::string binary = path;
  void* handle = openLibrary(binary);
  if (handle == nullptr) {
    // Saved now because the second open can replace the loader's error, and the final message
    // quotes both.
    const std::string direct = lastLoaderError();
    binary = bundleBinary(path);
    handle = openLibrary(binary);
    if (handle == nullptr) {
      setError(error, "cannot load " + path + " (" + direct + ") nor " + binary + " (" +
                          lastLoaderError() + ")");
      return nullptr;
    }
  }
#ifdef _WIN32
  if (auto initDll = symbolOf<InitDllProc>(handle, "InitDll"); initDll != nullptr && !initDll()) {
    setError(error, binary + ": InitDll answered false");
    closeLibrary(handle);
    return nullptr;
  }
#else
  // Unlike InitDll on Windows, ModuleEntry is required here. When it answers false the module
  // counts as not entered, so leave is skipped; the factory failures further down come after a
  // successful entry and do call it.
  auto moduleEntry = symbolOf<ModuleEntryProc>(handle, "ModuleEntry");
  if (moduleEntry == nullptr || !moduleEntry(handle)) {
    setError(error, binary + (moduleEntry == nullptr ? ": no ModuleEntry"
                                                     : ": ModuleEntry answered false"));
    closeLibrary(handle);
    return nullptr;
  }
#endif
  auto getFactory = symbolOf<GetFactoryProc>(handle, "GetPluginFactory");
  IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
  if (factory == nullptr) {
    setError(error, binary + (getFactory == nullptr ? ": no GetPluginFactory" : ": no factory"));
    leave(handle);
    closeLibrary(handle);
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle, factory, binary));
}

// Stops at the first class whose category matches. Each class is read into info itself, so its
// contents mean nothing when the answer is false.
bool Module::effectClass(PClassInfo* info) const {
  const int32 classes = factory_->countClasses();
  for (int32 i = 0; i < classes; ++i) {
    if (factory_->getClassInfo(i, info) == kResultOk &&
        std::strncmp(info->category, "Audio Module Class", sizeof info->category) == 0) {
      return true;
    }
  }
  return false;
}

void* Module::symbol(const char* name) const { return findSymbol(handle_, name); }

// ---------------------------------------------------------------------------
// Instance

std::unique_ptr<Instance> Instance::create(const Module& module, std::string* error,
                                           double sampleRate, int32 maxBlock) {
  std::unique_ptr<Instance> instance(new Instance());
  if (instance->setUp(module, sampleRate, maxBlock, error) != kResultOk) return nullptr;
  return instance;
}

tresult Instance::setUp(const Module& module, double sampleRate, int32 maxBlock,
                        std::string* error) {
  // A call can report kResultOk and still leave a null pointer; turning that into kInternalError
  // keeps create from taking the failure for success.
  auto fail = [&](const std::string& what, tresult result) {
    setError(error, module.path() + ": " + what + " (" + std::to_string(result) + ")");
    return result == kResultOk ? kInternalError : result;
  };
  PClassInfo info{};
  if (!module.effectClass(&info)) return fail("no audio module class", kInternalError);
  IPluginFactory* factory = module.factory();
  tresult result = factory->createInstance(info.cid, IComponent::kIid.data(),
                                           reinterpret_cast<void**>(&component_));
  if (result != kResultOk || component_ == nullptr) return fail("createInstance", result);
  if ((result = component_->initialize(&hostApplication_)) != kResultOk) {
    return fail("initialize", result);
  }
  initialized_ = true;

  // A component that also implements the controller interface serves as its own controller.
  // Otherwise the controller is a second object that needs its own initialize and terminate;
  // separateController_ keeps a combined object from being terminated twice.
  if (component_->queryInterface(IEditController::kIid.data(),
                                 reinterpret_cast<void**>(&controller_)) != kResultOk) {
    char controllerId[16] = {};
    if ((result = component_->getControllerClassId(controllerId)) != kResultOk) {
      return fail("no controller", result);
    }
    result = factory->createInstance(controllerId, IEditController::kIid.data(),
                                     reinterpret_cast<void**>(&controller_));
    if (result != kResultOk || controller_ == nullptr) return fail("controller", result);
    separateController_ = true;
    if ((result = controller_->initialize(&hostApplication_)) != kResultOk) {
      return fail("controller initialize", result);
    }
  }
  controller_->setComponentHandler(&handler_);
  // The controller is brought in line with the component's current state. Writing leaves the
  // stream at its end, hence the rewind; a component that gives no state is accepted.
  MemoryStream state;
  if (component_->getState(&state) == kResultOk) {
    state.rewind();
    controller_->setComponentState(&state);
  }

  // Only the first audio bus of a direction is activated, matching the single stereo pair that
  // StereoCall passes.
  for (BusDirection dir : {kInput, kOutput}) {
    if (component_->getBusCount(kAudio, dir) > 0) component_->activateBus(kAudio, dir, 0, 1);
  }
  if ((result = component_->queryInterface(IAudioProcessor::kIid.data(),
                                           reinterpret_cast<void**>(&processor_))) != kResultOk) {
    return fail("no audio processor", result);
  }
  SpeakerArrangement in = kStereo, out = kStereo;
  if ((result = processor_->setBusArrangements(&in, 1, &out, 1)) != kResultTrue) {
    return fail("stereo refused", result);
  }
  if ((result = processor_->canProcessSampleSize(kSample32)) != kResultTrue) {
    return fail("no 32-bit processing", result);
  }
  // maxBlock becomes the upper limit for the frames later given to process, and it has to be
  // settled before setActive.
  ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
  if ((result = processor_->setupProcessing(&setup)) != kResultOk) {
    return fail("setupProcessing", result);
  }
  if ((result = component_->setActive(1)) != kResultOk) return fail("setActive", result);
  active_ = true;
  processor_->setProcessing(1);
  processing_ = true;
  return kResultOk;
}

// Runs setUp backwards: processing stops before deactivation, and the controller gives up its
// handler pointer before any terminate. References are released last because the earlier calls
// still need live objects.
Instance::~Instance() {
  if (processing_) processor_->setProcessing(0);
  if (active_) component_->setActive(0);
  if (controller_ != nullptr) controller_->setComponentHandler(nullptr);
  if (separateController_ && controller_ != nullptr) controller_->terminate();
  if (initialized_) component_->terminate();
  if (processor_ != nullptr) processor_->release();
  if (controller_ != nullptr) controller_->release();
  if (component_ != nullptr) component_->release();
}

// Copies pointers, not samples, so inputs and outputs must each hold two channels. data points to
// the buses and the buses to the arrays in this same object; it has to stay in place during the
// call, and a copy would still point into the original.
StereoCall::StereoCall(float* const* inputs, float* const* outputs, int32 frames,
                       IParameterChanges* changes)
    : in{inputs[0], inputs[1]}, out{outputs[0], outputs[1]} {
  inBus.numChannels = 2;
  inBus.channelBuffers32 = in;
  outBus.numChannels = 2;
  outBus.channelBuffers32 = out;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes;
}

tresult Instance::process(float* const* inputs, float* const* outputs, int32 frames,
                          IParameterChanges* changes) {
  StereoCall call(inputs, outputs, frames, changes);
  return processor_->process(&call.data);
}

// Delivers parameter changes without audio: no buses or frame count are set, so the processor has
// nothing to render.
tresult Instance::flush(IParameterChanges* changes) {
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = changes;
  return processor_->process(&data);
}

tresult Instance::reset() {
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. The first answer other than kResultOk is returned at once, and the later steps do not
  // run.
  for (auto step : {+[](Instance& i) { return i.processor_->setProcessing(0); },
                    +[](Instance& i) { return i.component_->setActive(0); },
                    +[](Instance& i) { return i.component_->setActive(1); },
                    +[](Instance& i) { return i.processor_->setProcessing(1); }}) {
    const tresult result = step(*this);
    if (result != kResultOk) return result;
  }
  return kResultOk;
}

// A failed getState and a component that writes nothing both yield an empty vector.
std::vector<unsigned char> Instance::componentState() {
  MemoryStream stream;
  if (component_->getState(&stream) != kResultOk) return {};
  return stream.bytes();
}

// The component goes first; if it refuses the bytes, the controller is not given them, so the two
// do not drift apart. The rewind lets the controller read the same bytes from the start.
tresult Instance::setComponentState(const std::vector<unsigned char>& bytes) {
  MemoryStream stream(bytes);
  const tresult result = component_->setState(&stream);
  if (result != kResultOk) return result;
  stream.rewind();
  return controller_->setComponentState(&stream);
}

}  // namespace skarnel::host::vst3
