#include "skarnel/cli/session.h"

#include <algorithm>
#include <thread>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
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
  plugin.parameters = std::make_unique<PluginParameters>(*plugin.probe);
  plugin.settings.count = plugin.parameters->count();
  plugin.settings.values = applyRequests(*plugin.parameters, options.params);
  return plugin;
}

void printSettings(const LoadedPlugin& plugin, std::ostream& out) {
  for (const ParameterSetting& setting : plugin.settings.values) {
    out << plugin.parameters->name(setting.index) << ": "
        << displayWithLabel(*plugin.parameters, setting.index) << " ("
        << formatFloat(plugin.parameters->value(setting.index)) << "n)\n";
  }
}

std::string settingsText(const LoadedPlugin& plugin) {
  // Each parameter once, where it was last set.
  std::vector<int32_t> seen;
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

int defaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace skarnel::cli
