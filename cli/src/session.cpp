/*
 * Opens the plug-in with the settings asked for and puts those settings into words. openPlugin
 * sets the preset's values on a probe instance, then the requested ones, and records them in that
 * order in settings.values. The printing functions take the parameters from that list but read
 * names and values from the probe, so they show what it holds in the end. filesRead names the
 * files involved without loading them.
 */
#include "skarnel/cli/session.h"

#include <algorithm>
#include <thread>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/preset.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

LoadedPlugin openPlugin(const PluginOptions& options, bool stereoOnly) {
  LoadedPlugin plugin;
  plugin.path = options.plugin;
  if (plugin.path.empty()) {
    plugin.path = defaultPluginPath();
    if (!exists(plugin.path)) {
      throw pluginError("no plug-in found beside skarnel (looked for " +
                        joinList(defaultPluginCandidates(), " and ") +
                        "); give one with --plugin PATH");
    }
  }
  plugin.module = loadPlugin(plugin.path);
  plugin.probe = stereoOnly ? createInstance(*plugin.module) : openInstance(*plugin.module);
  // Built on the probe, which in turn comes from the module, so the three must be made in this
  // order.
  plugin.parameters = std::make_unique<PluginParameters>(*plugin.probe);
  plugin.settings.count = plugin.parameters->count();
  if (!options.preset.empty()) {
    const Preset preset = readPreset(options.preset);
    for (const ParameterSetting& setting : presetSettings(preset, plugin.probe->effect()->uniqueID,
                                                          *plugin.parameters, options.preset)) {
      plugin.parameters->setValue(setting.index, setting.value);
      plugin.settings.values.push_back(setting);
    }
    plugin.preset = options.preset;
    // Marks where the preset's values end. With 3 from the preset and 2 requested, printSettings
    // starts at index 3 and lists the last two.
    plugin.presetValues = plugin.settings.values.size();
  }
  // Applied after the preset, so a request for the same parameter wins.
  const auto requested = applyRequests(*plugin.parameters, options.params);
  plugin.settings.values.insert(plugin.settings.values.end(), requested.begin(), requested.end());
  return plugin;
}

std::vector<std::string> filesRead(const PluginOptions& options) {
  std::vector<std::string> files = {options.plugin.empty() ? defaultPluginPath() : options.plugin};
  if (!options.preset.empty()) files.push_back(options.preset);
  return files;
}

void printSettings(const LoadedPlugin& plugin, std::ostream& out) {
  if (!plugin.preset.empty()) {
    out << "preset: " << plugin.preset << " (" << plugin.presetValues << " values)\n";
  }
  for (size_t i = plugin.presetValues; i < plugin.settings.values.size(); ++i) {
    const ParameterSetting& setting = plugin.settings.values[i];
    // Names and displays come from the plug-in, so control characters in them are escaped before
    // they reach a terminal.
    out << printable(plugin.parameters->name(setting.index)) << ": "
        << printable(displayWithLabel(*plugin.parameters, setting.index)) << " ("
        << formatFloat(plugin.parameters->value(setting.index)) << "n)\n";
  }
}

std::string settingsText(const LoadedPlugin& plugin) {
  // Each parameter once, where it was last set.
  std::vector<int32_t> seen;
  // Walks backwards so that the last setting of a parameter counts. For A, B, A it collects A, B,
  // and the reversal below gives B, A.
  for (auto it = plugin.settings.values.rbegin(); it != plugin.settings.values.rend(); ++it) {
    if (std::find(seen.begin(), seen.end(), it->index) != seen.end()) continue;
    seen.push_back(it->index);
  }
  std::reverse(seen.begin(), seen.end());
  std::vector<std::string> parts;
  for (const int32_t index : seen) {
    parts.push_back(plugin.parameters->name(index) + " " +
                    displayWithLabel(*plugin.parameters, index));
  }
  return parts.empty() ? "parameters at their defaults" : joinList(parts);
}

// hardware_concurrency may return 0 when the number is unknown; one job is the least.
int defaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace skarnel::cli
