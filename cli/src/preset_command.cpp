// skarnel preset save: the parameter values of --preset and --param
// written as a VST 2 program file (.fxp) or as JSON.
#include <filesystem>
#include <memory>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/preset.h"

namespace skarnel::cli {

namespace {

struct PresetArgs {
  PluginOptions plugin;
  std::string output;
  std::string name;
  bool force = false;
};

// The path is checked before the plug-in is opened, so a wrong extension or a refused target costs
// no plug-in load. The bytes are built whole in memory and written by one call, so a failure while
// they are encoded leaves the output untouched.
int runPresetSave(const PresetArgs& args, std::ostream& out) {
  // The match is exact: "a.b.fxp" gives ".fxp" and passes, while "LEAD.FXP" and a file called just
  // ".fxp", whose extension is empty, are refused.
  const std::string extension = std::filesystem::path(args.output).extension().string();
  if (extension != ".fxp" && extension != ".json") {
    throw usageError(args.output + ": preset save writes FILE.fxp or FILE.json");
  }
  checkNoCollisions({args.output}, filesRead(args.plugin));
  checkOutputAllowed(args.output, {}, args.force, true);
  const LoadedPlugin plugin = openPlugin(args.plugin, false);
  const vst2::AEffect* effect = plugin.probe->effect();
  std::string bytes;
  if (extension == ".json") {
    bytes = encodeJson(plugin.path, effect->uniqueID, listParameters(*plugin.parameters));
  } else {
    Preset preset;
    preset.pluginId = effect->uniqueID;
    preset.pluginVersion = effect->version;
    // Without --name, "out/lead.fxp" gives the program name "lead".
    preset.name =
        args.name.empty() ? std::filesystem::path(args.output).stem().string() : args.name;
    // The announced parameters, as hosts keep them.
    for (int32_t i = 0; i < plugin.parameters->announcedCount(); ++i) {
      preset.values.push_back({i, plugin.parameters->value(i)});
    }
    bytes = encodeFxp(preset);
  }
  writeWholeFile(args.output, bytes, args.force);
  if (!args.plugin.quiet) {
    printSettings(plugin, out);
    out << "wrote " << args.output << "\n";
  }
  return kExitOk;
}

}  // namespace

Subcommand addPresetCommand(CLI::App& app) {
  // The options write into this object when the command line is parsed, after this function has
  // returned. The callback's copy of the shared pointer keeps it alive until then.
  auto args = std::make_shared<PresetArgs>();
  CLI::App* command = app.add_subcommand("preset", "Presets of parameter values");
  // A bare "preset" is a parse error, since one subcommand must follow.
  command->require_subcommand(1);
  CLI::App* save = command->add_subcommand(
      "save", "Write the values of --preset and --param as FILE.fxp (VST 2 program) or FILE.json");
  save->add_option("file", args->output, "Preset file to write (.fxp or .json)")->required();
  save->add_option("--name", args->name, "Program name in a .fxp (default: the file's name)");
  save->add_flag("--force", args->force, "Replace an existing file");
  save->add_flag("-q,--quiet", args->plugin.quiet, "Print nothing");
  addPluginOptions(save, args->plugin, true);
  return {command, [args](std::ostream& out, std::ostream&) { return runPresetSave(*args, out); }};
}

}  // namespace skarnel::cli
