// Presets: parameter values in a file, for this command and for hosts.
//
// A VST 2 program file (.fxp) is big-endian: "CcnK", the size of the rest,
// "FxCk" (a program of parameter values), the format version 1, the plug-in's
// unique ID and version, the number of parameters, a 28-byte zero-padded
// name, then each parameter's normalised value as a 32-bit float. It holds
// the parameters the plug-in announces, as hosts write it.
//
// The JSON form is what `skarnel params --json` prints: the plug-in, its
// unique ID and every parameter with its index, name and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skarnel/cli/parameters.h"

namespace skarnel::cli {

struct Preset {
  int32_t pluginId = 0;
  int32_t pluginVersion = 0;
  bool hasPluginId = true;  // JSON from elsewhere may lack it
  std::string name;
  std::vector<ParameterSetting> values;
  std::vector<std::string> names;  // JSON: each value's parameter name, to check it
};

std::string encodeFxp(const Preset& preset);
// The JSON document of `skarnel params --json`, which is also a preset.
std::string encodeJson(const std::string& pluginPath, int32_t uniqueId,
                       const std::vector<ParameterInfo>& parameters);
// Throw a file Failure naming `path` for bytes that are not such a file.
Preset decodeFxp(const std::string& bytes, const std::string& path);
// JSON: told in the command's words (which key, what was expected), also
// for a preset that names no parameter.
Preset decodeJson(const std::string& text, const std::string& path);

// Far above any real preset: a larger file (or an endless one) is refused.
constexpr size_t kMaxPresetBytes = size_t{16} << 20;

// Reads a .fxp or JSON preset, told apart by their first bytes, up to
// kMaxPresetBytes.
Preset readPreset(const std::string& path);

// The values as they apply to a plug-in with `uniqueId` and these
// parameters: refuses (usage Failure) a preset of another plug-in, and
// values for parameters it does not have.
std::vector<ParameterSetting> presetSettings(const Preset& preset, int32_t uniqueId,
                                             const ParameterAccess& parameters,
                                             const std::string& path);

}  // namespace skarnel::cli
