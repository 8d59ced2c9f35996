/*
 * Finds the plug-in binary, loads it, opens an instance and readies it for processing. The usual
 * path runs from defaultPluginPath through loadPlugin to createInstance, which opens the effect
 * and then checks that skarnel can drive it, and on to prepareInstance, which sets rate, block
 * size and parameters before it resumes. Loading and opening throw a pluginError, so their callers
 * never receive a null pointer. readIdentity, flagNames and fourCharText serve to describe a
 * plug-in.
 */
#include "skarnel/cli/plugin.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "skarnel/cli/failure.h"

#ifndef SKARNEL_PLUGIN_FILE_NAME
#error "SKARNEL_PLUGIN_FILE_NAME must name the plug-in binary"
#endif
#ifndef SKARNEL_PLUGIN_BUILD_PATH
#error "SKARNEL_PLUGIN_BUILD_PATH must give the plug-in's path relative to the command"
#endif

namespace skarnel::cli {

namespace {

// Past the announced count, at most this many more indices are asked for a
// name: enough for any plug-in that answers a few hidden parameters, and a
// bound for one that answers every index.
constexpr int32_t kMaxHiddenParameters = 64;

// createInstance tests for equality, so an effect with 4 inputs is refused just as one with 1 is.
constexpr int32_t kMinChannels = 2;

// The link leads to the running binary, so the default paths do not depend on the folder the
// command was started from. The current folder is used only when the link cannot be read.
std::filesystem::path executableFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

}  // namespace

// In order of preference: the build tree first, then the installed place. A command in
// /usr/local/bin looks in /usr/local/lib/vst for the latter.
std::vector<std::string> defaultPluginCandidates() {
  const auto folder = executableFolder();
  return {(folder / SKARNEL_PLUGIN_BUILD_PATH).lexically_normal().string(),
          (folder / ".." / "lib" / "vst" / SKARNEL_PLUGIN_FILE_NAME).lexically_normal().string()};
}

std::string defaultPluginPath() {
  const auto candidates = defaultPluginCandidates();
  for (const auto& candidate : candidates) {
    std::error_code error;
    // With an error code, a folder that cannot be examined counts as no file instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  // With neither file present, the first path is still returned, so the caller has a name to try.
  return candidates.front();
}

std::unique_ptr<host::Module> loadPlugin(const std::string& path) {
  std::string reason;
  // A file, never a name looked up in the system's library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  auto module = host::Module::load(file, &reason);
  if (!module) throw pluginError("plug-in not loaded: " + reason);
  return module;
}

std::unique_ptr<host::Instance> openInstance(const host::Module& module) {
  std::string reason;
  auto instance = host::Instance::create(module, &reason);
  if (!instance) throw pluginError("plug-in not usable: " + reason);
  // Hosts open an instance before anything else; some plug-ins build their
  // processor only then.
  instance->dispatch(vst2::effOpen);
  return instance;
}

std::unique_ptr<host::Instance> createInstance(const host::Module& module) {
  auto instance = openInstance(module);
  // Read after effOpen, so whatever the plug-in sets while it opens is what gets checked.
  const vst2::AEffect* effect = instance->effect();
  if (effect->numInputs != kMinChannels || effect->numOutputs != kMinChannels) {
    throw pluginError(module.path() + " has " + std::to_string(effect->numInputs) + " inputs and " +
                      std::to_string(effect->numOutputs) +
                      " outputs; skarnel drives effects with 2 inputs and 2 outputs");
  }
  // Both are needed: the flag is the plug-in's promise, and calling a null pointer would crash.
  if ((effect->flags & vst2::effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr) {
    throw pluginError(module.path() + " offers no processReplacing, which skarnel needs");
  }
  return instance;
}

// The count starts at the announced number and goes on while the next index has a name. With 8
// announced and names at 8 and 9 but none at 10, it is 10. A negative number counts as 0. count_
// is initialised from announced_, so the class must declare announced_ first.
PluginParameters::PluginParameters(const host::Instance& instance)
    : instance_(instance), announced_(std::max(instance.numParams(), 0)), count_(announced_) {
  while (count_ < announced_ + kMaxHiddenParameters && !instance_.parameterName(count_).empty()) {
    ++count_;
  }
}

// settings.count must not be negative, as it sizes a vector.
void prepareInstance(const host::Instance& instance, float sampleRate, int32_t blockSize,
                     const PluginSettings& settings) {
  instance.setSampleRate(sampleRate);
  instance.setBlockSize(blockSize);
  std::vector<float> values(static_cast<size_t>(settings.count));
  // All values are read before any is written, so a plug-in that changes one parameter when
  // another is set does not affect what is written.
  for (int32_t i = 0; i < settings.count; ++i) values[i] = instance.getParameter(i);
  for (const ParameterSetting& setting : settings.values) {
    // Indices outside the range are skipped, and of two settings for one index the later wins.
    if (setting.index >= 0 && setting.index < settings.count) values[setting.index] = setting.value;
  }
  for (int32_t i = 0; i < settings.count; ++i) instance.setParameter(i, values[i]);
  instance.resume();
}

PluginIdentity readIdentity(const host::Instance& instance, const std::string& path) {
  const vst2::AEffect* effect = instance.effect();
  PluginIdentity identity;
  identity.path = path;
  identity.effectName = instance.effectName();
  identity.vendor = instance.vendorString();
  identity.product = instance.productString();
  identity.vendorVersion = instance.dispatch(vst2::effGetVendorVersion);
  identity.vstVersion = instance.dispatch(vst2::effGetVstVersion);
  identity.uniqueId = effect->uniqueID;
  identity.version = effect->version;
  identity.category = instance.dispatch(vst2::effGetPlugCategory);
  identity.numPrograms = effect->numPrograms;
  identity.programName = instance.programName();
  identity.numParams = effect->numParams;
  // Counted by asking for names, so it can exceed numParams by up to kMaxHiddenParameters.
  identity.answeredParams = PluginParameters(instance).count();
  identity.numInputs = effect->numInputs;
  identity.numOutputs = effect->numOutputs;
  identity.initialDelay = effect->initialDelay;
  identity.flags = effect->flags;
  return identity;
}

std::string flagNames(int32_t flags) {
  // Bit meanings from the VST 2.4 interface.
  static constexpr struct {
    int32_t bit;
    const char* name;
  } kFlags[] = {{1 << 0, "HasEditor"},
                {1 << 1, "HasClip"},
                {1 << 2, "HasVu"},
                {1 << 3, "CanMono"},
                {1 << 4, "CanReplacing"},
                {1 << 5, "ProgramChunks"},
                {1 << 8, "IsSynth"},
                {1 << 9, "NoSoundInStop"},
                {1 << 10, "ExtIsAsync"},
                {1 << 11, "ExtHasBuffer"},
                {1 << 12, "CanDoubleReplacing"}};
  std::string names;
  // Collects the bits in the table, so that any other set bit is reported once as "unknown bits".
  // A value of 0x11 gives "HasEditor, CanReplacing".
  int32_t known = 0;
  for (const auto& flag : kFlags) {
    known |= flag.bit;
    if ((flags & flag.bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += flag.name;
  }
  if ((flags & ~known) != 0) {
    if (!names.empty()) names += ", ";
    names += "unknown bits";
  }
  return names.empty() ? "none" : names;
}

// Reads the code from its highest byte: 0x41626364 gives "Abcd". One unprintable byte makes the
// result empty, and idText then falls back to the number.
std::string fourCharText(int32_t code) {
  std::string text;
  const auto bits = static_cast<uint32_t>(code);
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((bits >> shift) & 0xFFu);
    if (std::isprint(static_cast<unsigned char>(c)) == 0) return "";
    text += c;
  }
  return text;
}

}  // namespace skarnel::cli
