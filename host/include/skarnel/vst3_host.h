// A small VST 3 host: loads a module (a bundle folder, or the binary inside
// one) the way a host does, makes instances of its class through the
// factory and takes them through a host's call order, up to processing.
// Serves the tests and the tools.
//
// Threading: as the interface's host. An Instance's process runs on one
// audio thread; everything else on one control thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skarnel/vst3_objects.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/factory.h"
#include "vst3/processor.h"

namespace skarnel::host::vst3 {

// The architecture folder this host's binaries load from: x86_64-linux,
// x86-win or x86_64-win.
const char* bundleArchitecture();
// The binary of bundle `NAME.vst3` for this host: NAME.vst3/Contents/<arch>/
// NAME.so on Linux, NAME.vst3 on Windows.
std::string bundleBinary(const std::string& bundle);

// A loaded module: loaded, entered (ModuleEntry with the handle, or InitDll
// if exported), its factory taken. When destroyed, the factory is released,
// the module left (ModuleExit / ExitDll) and unloaded; every Instance made
// from it must be gone by then.
class Module {
 public:
  // `path` is a bundle folder or a binary. On failure answers null and puts
  // the reason in *error.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  IPluginFactory* factory() const { return factory_; }
  // The factory's first class of category "Audio Module Class"; false if
  // there is none.
  bool effectClass(PClassInfo* info) const;
  const std::string& path() const { return path_; }
  // The exported function `name`, or null.
  void* symbol(const char* name) const;

 private:
  Module(void* handle, IPluginFactory* factory, std::string path);
  void* handle_;
  IPluginFactory* factory_;
  std::string path_;
};

// The records of one process call on a stereo input and output bus, 32-bit
// float, for callers that build a call themselves (to spoil it on purpose).
struct StereoCall {
  StereoCall(float* const* inputs, float* const* outputs, int32 frames, IParameterChanges* changes);
  StereoCall(const StereoCall&) = delete;
  StereoCall& operator=(const StereoCall&) = delete;

  float* in[2];
  float* out[2];
  AudioBusBuffers inBus{};
  AudioBusBuffers outBus{};
  ProcessData data{};
};

// One instance of the module's effect, set up as a host does: created as
// IComponent, initialised with a host context, its controller found on the
// same object or made from getControllerClassId, the component's state given
// to the controller, main audio buses activated as stereo, processing set up
// (32-bit float), activated and processing.
class Instance {
 public:
  static std::unique_ptr<Instance> create(const Module& module, std::string* error,
                                          double sampleRate = 44100.0, int32 maxBlock = 4096);
  // Stops processing, deactivates, terminates and releases everything.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  IComponent* component() const { return component_; }
  IAudioProcessor* processor() const { return processor_; }
  IEditController* controller() const { return controller_; }
  HostApplication& hostApplication() { return hostApplication_; }
  ComponentHandler& componentHandler() { return handler_; }

  // One block of `frames` from inputs[0..1] to outputs[0..1] (the same
  // memory is allowed), with `changes` as the input parameter changes.
  tresult process(float* const* inputs, float* const* outputs, int32 frames,
                  IParameterChanges* changes = nullptr);
  // A call with no audio, only to deliver changes.
  tresult flush(IParameterChanges* changes);
  // A reset as JUCE-based hosts make it: processing off, deactivated,
  // activated, processing on. The first failing call's answer, else kResultOk.
  tresult reset();

  // State through a memory stream; empty when getState fails.
  std::vector<unsigned char> componentState();
  tresult setComponentState(const std::vector<unsigned char>& bytes);

 private:
  Instance() = default;
  tresult setUp(const Module& module, double sampleRate, int32 maxBlock, std::string* error);

  HostApplication hostApplication_;
  ComponentHandler handler_;
  IComponent* component_ = nullptr;
  IAudioProcessor* processor_ = nullptr;
  IEditController* controller_ = nullptr;
  bool separateController_ = false;
  bool initialized_ = false;
  bool active_ = false;
  bool processing_ = false;
};

}  // namespace skarnel::host::vst3
