// skarnel params: every parameter with its name, label, text and value,
// after any --param, as a table or as JSON.
#include <iomanip>
#include <memory>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/preset.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// CLI11 fills these fields while it parses the command line, and runParams reads them afterwards.
struct ParamsArgs {
  PluginOptions plugin;
  bool json = false;
};

int runParams(const ParamsArgs& args, std::ostream& out) {
  LoadedPlugin plugin = openPlugin(args.plugin, false);
  const auto list = listParameters(*plugin.parameters);
  // The JSON takes the texts as the plug-in gave them, not through printable: presetSettings
  // compares a preset's names with the plug-in's own, so an altered name would be refused.
  if (args.json) {
    out << encodeJson(plugin.path, plugin.probe->effect()->uniqueID, list);
    return kExitOk;
  }
  // The plug-in's texts, safe to show on a terminal.
  std::vector<ParameterInfo> shown = list;
  for (ParameterInfo& info : shown) {
    info.name = printable(info.name);
    info.label = printable(info.label);
    info.display = printable(info.display);
  }
  // The starting widths are the lengths of the headings "name", "label" and "value", so an empty
  // list still lines up. They are measured after printable, which may change a text's length.
  size_t nameWidth = 4;
  size_t labelWidth = 5;
  size_t displayWidth = 5;
  for (const ParameterInfo& info : shown) {
    nameWidth = std::max(nameWidth, info.name.size());
    labelWidth = std::max(labelWidth, info.label.size());
    displayWidth = std::max(displayWidth, info.display.size());
  }
  out << std::left << std::setw(6) << "index" << std::setw(static_cast<int>(nameWidth + 2))
      << "name" << std::setw(static_cast<int>(labelWidth + 2)) << "label"
      << std::setw(static_cast<int>(displayWidth + 2)) << "value"
      << "normalised\n";
  for (const ParameterInfo& info : shown) {
    // setw holds for the next item alone, so each column sets it again, with two spaces of gap.
    out << std::left << std::setw(6) << info.index << std::setw(static_cast<int>(nameWidth + 2))
        << info.name << std::setw(static_cast<int>(labelWidth + 2)) << info.label
        << std::setw(static_cast<int>(displayWidth + 2)) << info.display << formatFloat(info.value)
        << (info.announced ? "" : "  (answered, not announced)") << "\n";
  }
  return kExitOk;
}

}  // namespace

Subcommand addParamsCommand(CLI::App& app) {
  // The parser writes into args after this function has returned, so the callback shares its
  // ownership.
  auto args = std::make_shared<ParamsArgs>();
  CLI::App* command =
      app.add_subcommand("params", "List the plug-in's parameters, after any --param");
  command->add_flag("--json", args->json, "Print JSON");
  addPluginOptions(command, args->plugin, true);
  return {command, [args](std::ostream& out, std::ostream&) { return runParams(*args, out); }};
}

}  // namespace skarnel::cli
