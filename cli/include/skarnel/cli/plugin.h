// The plug-in as the tools drive it: found, loaded and checked the way a
// sequencer would, one instance per render, set up in a fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skarnel/cli/parameters.h"
#include "skarnel/host.h"

namespace skarnel::cli {

// Where the plug-in built beside the command lies: the build tree's plug-in
// folder, else <prefix>/lib/vst for an installed command. Answers the first
// that exists, else the build-tree path (for the error message).
std::string defaultPluginPath();
// Every place defaultPluginPath() looks, in order.
std::vector<std::string> defaultPluginCandidates();

// Loads the binary; throws a plug-in Failure with the loader's reason.
std::unique_ptr<host::Module> loadPlugin(const std::string& path);

// A new instance of any VST 2.4 effect, opened (effOpen) as hosts do first.
// Throws a plug-in Failure when the entry gives no VST 2.4 record.
std::unique_ptr<host::Instance> openInstance(const host::Module& module);

// A new instance, checked for what a render needs: two inputs, two outputs
// and processReplacing. Throws a plug-in Failure otherwise.
std::unique_ptr<host::Instance> createInstance(const host::Module& module);

// ParameterAccess over a live instance. Parameters past the announced count
// are looked for by name: each index that answers a non-empty name counts,
// up to the first that does not.
class PluginParameters final : public ParameterAccess {
 public:
  explicit PluginParameters(const host::Instance& instance);
  int32_t count() const override { return count_; }
  int32_t announcedCount() const override { return announced_; }
  std::string name(int32_t index) const override { return instance_.parameterName(index); }
  std::string label(int32_t index) const override { return instance_.parameterLabel(index); }
  std::string display(int32_t index) const override { return instance_.parameterDisplay(index); }
  float value(int32_t index) const override { return instance_.getParameter(index); }
  void setValue(int32_t index, float value) override { instance_.setParameter(index, value); }

 private:
  const host::Instance& instance_;
  int32_t announced_;
  int32_t count_;
};

// The parameter values every instance of one run gets: the plug-in's own
// defaults for `count` parameters, with `values` applied over them in order.
struct PluginSettings {
  int32_t count = 0;
  std::vector<ParameterSetting> values;
};

// Sets the instance up for a render: sample rate, largest block, every
// parameter set (again) to its value in `settings` or to its default, so the
// plug-in takes up the rate in everything derived from the parameters, and
// then effMainsChanged on.
void prepareInstance(const host::Instance& instance, float sampleRate, int32_t blockSize,
                     const PluginSettings& settings);

// Identity as the host reads it.
struct PluginIdentity {
  std::string path;
  std::string effectName;
  std::string vendor;
  std::string product;
  intptr_t vendorVersion = 0;
  intptr_t vstVersion = 0;
  int32_t uniqueId = 0;
  int32_t version = 0;
  intptr_t category = 0;
  int32_t numPrograms = 0;
  std::string programName;
  int32_t numParams = 0;
  int32_t answeredParams = 0;  // announced and unannounced
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t initialDelay = 0;
  int32_t flags = 0;
};
PluginIdentity readIdentity(const host::Instance& instance, const std::string& path);
// "CanReplacing, ProgramChunks".
std::string flagNames(int32_t flags);
// 'Skrl' for printable codes, else empty.
std::string fourCharText(int32_t code);

}  // namespace skarnel::cli
