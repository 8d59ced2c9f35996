/*
 * Loads a VST 2 plug-in library, finds its entry function and drives the effect record which that
 * entry returns. Module::load yields the entry, Instance::create calls it and checks the record,
 * and the other Instance methods reach the plug-in through the function pointers in that record.
 * An Instance runs code that belongs to its Module's library, so it must be closed or destroyed
 * before that Module. Failures to load or create come back as null pointers, with a reason in the
 * optional error string.
 */
#include "skarnel/host.h"

#include <array>
#include <utility>

#include "library.h"

namespace skarnel::host {

namespace {

// Longer than any text the interface allows (64 + 1), so that a plug-in that
// writes beyond the limits is still read whole and does not overrun us.
constexpr size_t kTextBufferSize = 512;

void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

}  // namespace

// Gives 0, meaning unsupported, for everything but the version query. The effect argument stays
// unused, which matters because a plug-in may call back from inside its entry function, before its
// record exists.
intptr_t VST2_CALL defaultHostCallback(vst2::AEffect* /*effect*/, int32_t opcode, int32_t /*index*/,
                                       intptr_t /*value*/, void* /*ptr*/, float /*opt*/) {
  return opcode == vst2::audioMasterVersion ? kHostVstVersion : 0;
}

// ---------------------------------------------------------------------------
// Module

Module::Module(void* handle, vst2::EntryProc entryPoint, std::string modulePath)
    : handle_(handle), entry_(entryPoint), path_(std::move(modulePath)) {}

Module::~Module() { closeLibrary(handle_); }

namespace {
// Converting an object pointer to a function pointer is conditionally
// supported; both loaders hand out code addresses this way.
vst2::EntryProc findEntryIn(void* handle, const char* name) {
  return reinterpret_cast<vst2::EntryProc>(findSymbol(handle, name));
}
}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  void* handle = openLibrary(path);
  if (handle == nullptr) {
    setError(error, "cannot load " + path + ": " + lastLoaderError());
    return nullptr;
  }
  vst2::EntryProc entryPoint = nullptr;
  // A library exporting both names is entered through VSTPluginMain; main is the older name and
  // only the fallback.
  for (const char* name : {"VSTPluginMain", "main"}) {
    entryPoint = findEntryIn(handle, name);
    if (entryPoint != nullptr) break;
  }
  if (entryPoint == nullptr) {
    setError(error, path + " exports neither VSTPluginMain nor main");
    // No Module owns the handle yet, so this path has to close it itself.
    closeLibrary(handle);
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle, entryPoint, path));
}

vst2::EntryProc Module::findEntry(const char* name) const { return findEntryIn(handle_, name); }

// ---------------------------------------------------------------------------
// Instance

std::unique_ptr<Instance> Instance::create(const Module& module, std::string* error,
                                           vst2::HostCallback callback) {
  vst2::AEffect* effect = module.entry()(callback);
  if (effect == nullptr) {
    setError(error, module.path() + ": the entry answered no effect");
    return nullptr;
  }
  if (effect->magic != vst2::kEffectMagic) {
    // Not a VST 2.4 record: nothing about it can be trusted, not even its
    // dispatcher, so it is left alone.
    setError(error, module.path() + ": the entry's record has the wrong magic number");
    return nullptr;
  }
  return std::unique_ptr<Instance>(new Instance(effect));
}

Instance::~Instance() { close(); }

// An effect frees itself on effClose, so the pointer is cleared afterwards and no later call can
// reach the record. A second close, such as the destructor's, finds null and returns 0.
intptr_t Instance::close() {
  if (effect_ == nullptr) return 0;
  const intptr_t result = dispatch(vst2::effClose);
  effect_ = nullptr;
  return result;
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) const {
  if (effect_ == nullptr) return 0;
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32_t index, float value) const {
  if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

float Instance::getParameter(int32_t index) const {
  return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

// The plug-in's return value is ignored: the zeroed buffer turns an unanswered query, or one made
// after close, into an empty string. Forcing the last byte to zero cuts a text that fills all 512
// bytes to 511 characters.
std::string Instance::readText(int32_t opcode, int32_t index) const {
  std::array<char, kTextBufferSize> buffer{};
  dispatch(opcode, index, 0, buffer.data());
  buffer.back() = '\0';
  return buffer.data();
}

std::string Instance::parameterName(int32_t index) const {
  return readText(vst2::effGetParamName, index);
}
std::string Instance::parameterLabel(int32_t index) const {
  return readText(vst2::effGetParamLabel, index);
}
std::string Instance::parameterDisplay(int32_t index) const {
  return readText(vst2::effGetParamDisplay, index);
}
std::string Instance::effectName() const { return readText(vst2::effGetEffectName, 0); }
std::string Instance::vendorString() const { return readText(vst2::effGetVendorString, 0); }
std::string Instance::productString() const { return readText(vst2::effGetProductString, 0); }
std::string Instance::programName() const { return readText(vst2::effGetProgramName, 0); }

// The rate travels in the opt argument, whereas setBlockSize passes its count in value. Both
// belong before resume, while the effect is suspended.
void Instance::setSampleRate(float rate) const {
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}
void Instance::setBlockSize(int32_t frames) const { dispatch(vst2::effSetBlockSize, 0, frames); }
void Instance::resume() const { dispatch(vst2::effMainsChanged, 0, 1); }
void Instance::suspend() const { dispatch(vst2::effMainsChanged, 0, 0); }

// The effect expects as many channel pointers as its record declares, each to at least frames
// samples. After close the outputs keep their old contents.
void Instance::processReplacing(float** inputs, float** outputs, int32_t frames) const {
  if (effect_ != nullptr) effect_->processReplacing(effect_, inputs, outputs, frames);
}

}  // namespace skarnel::host
