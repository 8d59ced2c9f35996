// A small VST 2.4 host: loads a plug-in binary by path the way a sequencer
// does (dlopen or LoadLibrary, the entry point, a host callback that answers
// audioMasterVersion) and wraps the AEffect record for callers. Serves the
// tests and the command-line tools.
//
// Threading: a Module may be shared by threads once loaded. An Instance is
// driven like a host drives one: processReplacing from one audio thread,
// setParameter/getParameter from any thread, the dispatcher from one
// control thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vst2/abi.h"

namespace skarnel::host {

// The VST version this host reports to audioMasterVersion.
constexpr intptr_t kHostVstVersion = 2400;

// Answers audioMasterVersion with kHostVstVersion and everything else with 0.
intptr_t VST2_CALL defaultHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                       intptr_t value, void* ptr, float opt);

// A loaded plug-in binary. Unloaded when destroyed; every Instance made from
// it must be gone by then.
class Module {
 public:
  // Loads the binary and finds "VSTPluginMain", else "main". On failure
  // answers null and puts the loader's reason in *error.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  vst2::EntryProc entry() const { return entry_; }
  // The exported function `name` taken as an entry, or null if there is
  // none (for checking that "main" and "VSTPluginMain" are one function).
  vst2::EntryProc findEntry(const char* name) const;
  const std::string& path() const { return path_; }

 private:
  Module(void* handle, vst2::EntryProc entry, std::string path);
  void* handle_;
  vst2::EntryProc entry_;
  std::string path_;
};

// One plug-in instance. Closed (effClose) when destroyed.
class Instance {
 public:
  // Calls the entry with `callback`. Answers null, with a reason in *error,
  // when the entry gives no record or the record's magic is wrong.
  static std::unique_ptr<Instance> create(const Module& module, std::string* error,
                                          vst2::HostCallback callback = defaultHostCallback);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst2::AEffect* effect() const { return effect_; }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) const;

  int32_t numParams() const { return effect_->numParams; }
  int32_t numInputs() const { return effect_->numInputs; }
  int32_t numOutputs() const { return effect_->numOutputs; }

  void setParameter(int32_t index, float value) const;
  float getParameter(int32_t index) const;
  // Texts read into a zero-filled buffer far longer than the interface's
  // limits, so that plug-ins that write long texts are read whole.
  std::string parameterName(int32_t index) const;
  std::string parameterLabel(int32_t index) const;
  std::string parameterDisplay(int32_t index) const;
  std::string effectName() const;
  std::string vendorString() const;
  std::string productString() const;
  std::string programName() const;

  void setSampleRate(float rate) const;
  void setBlockSize(int32_t frames) const;
  // effMainsChanged with 1 / 0.
  void resume() const;
  void suspend() const;

  void processReplacing(float** inputs, float** outputs, int32_t frames) const;

  // effClose now, instead of at destruction; answers the dispatcher's result.
  intptr_t close();

 private:
  explicit Instance(vst2::AEffect* effect) : effect_(effect) {}
  std::string readText(int32_t opcode, int32_t index) const;
  vst2::AEffect* effect_;
};

}  // namespace skarnel::host
