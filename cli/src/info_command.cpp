// skarnel info: the identity a host reads from the plug-in.
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// Holds the options from parsing until the run.
struct InfoArgs {
  PluginOptions plugin;
  bool json = false;
};

// Reads the identity once and prints it as one JSON document or as aligned rows. Both forms are
// written out by hand, so a new field has to be added to each.
int runInfo(const InfoArgs& args, std::ostream& out) {
  LoadedPlugin plugin = openPlugin(args.plugin, false);
  const PluginIdentity id = readIdentity(*plugin.probe, plugin.path);
  const std::string code = fourCharText(id.uniqueId);
  // Padded to eight digits, so 0x1234 shows as 0x00001234. The cast to unsigned makes a negative
  // ID show its bit pattern: -1 becomes 0xffffffff.
  std::ostringstream hex;
  hex << "0x" << std::hex << std::setw(8) << std::setfill('0')
      << static_cast<uint32_t>(id.uniqueId);
  if (args.json) {
    // The ordered variant keeps the keys as written here; plain nlohmann::json would sort them by
    // name.
    const nlohmann::ordered_json document = {{"path", id.path},
                                             {"effectName", id.effectName},
                                             {"vendor", id.vendor},
                                             {"product", id.product},
                                             {"vendorVersion", id.vendorVersion},
                                             {"vstVersion", id.vstVersion},
                                             {"uniqueId", id.uniqueId},
                                             {"uniqueIdText", code},
                                             {"version", id.version},
                                             {"category", id.category},
                                             {"programs", id.numPrograms},
                                             {"programName", id.programName},
                                             {"parameters", id.numParams},
                                             {"answeredParameters", id.answeredParams},
                                             {"inputs", id.numInputs},
                                             {"outputs", id.numOutputs},
                                             {"initialDelay", id.initialDelay},
                                             {"flags", id.flags},
                                             {"flagNames", flagNames(id.flags)}};
    // Two is the indent of each level. The text needs no printable(), because dump() escapes
    // control characters itself.
    out << document.dump(2) << "\n";
    return kExitOk;
  }
  // The width applies to the next item only, so the key fills a 16-column field and the value
  // follows unpadded. Values pass through printable() because several are the plug-in's own
  // strings.
  const auto row = [&](const std::string& key, const std::string& value) {
    out << std::left << std::setw(16) << key << printable(value) << "\n";
  };
  row("plug-in", id.path);
  row("effect name", id.effectName);
  row("vendor", id.vendor);
  row("product", id.product);
  row("vendor version", std::to_string(id.vendorVersion));
  row("VST version", std::to_string(id.vstVersion));
  // With no four-character text the quotes are left out too, and the value starts with the hex
  // form.
  row("unique ID", (code.empty() ? "" : "'" + code + "' ") + hex.str() + " (" +
                       std::to_string(id.uniqueId) + ")");
  row("version", std::to_string(id.version));
  row("category", std::to_string(id.category));
  row("programs", std::to_string(id.numPrograms) + " (current: \"" + id.programName + "\")");
  // A plug-in may answer to more parameters than it announces: 10 announced and 12 answered adds
  // ", 2 more answered by name". Without a surplus that part is dropped.
  row("parameters",
      std::to_string(id.numParams) + " announced" +
          (id.answeredParams > id.numParams
               ? ", " + std::to_string(id.answeredParams - id.numParams) + " more answered by name"
               : ""));
  row("inputs", std::to_string(id.numInputs));
  row("outputs", std::to_string(id.numOutputs));
  row("initial delay", std::to_string(id.initialDelay) + " frames");
  // A stream of its own, because std::hex sticks: set on out, it would also turn later integers
  // into hex.
  std::ostringstream flags;
  flags << "0x" << std::hex << id.flags << " (" << flagNames(id.flags) << ")";
  row("flags", flags.str());
  return kExitOk;
}

}  // namespace

Subcommand addInfoCommand(CLI::App& app) {
  // Parsing fills these fields after this function returns, so the callback keeps them alive by
  // sharing the pointer.
  auto args = std::make_shared<InfoArgs>();
  CLI::App* command = app.add_subcommand("info", "Show the plug-in's identity as a host sees it");
  command->add_flag("--json", args->json, "Print JSON");
  addPluginOptions(command, args->plugin, false);
  return {command, [args](std::ostream& out, std::ostream&) { return runInfo(*args, out); }};
}

}  // namespace skarnel::cli
