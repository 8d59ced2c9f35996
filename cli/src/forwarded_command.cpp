// Subcommands that other libraries provide (validate, bench): the rest of
// the command line goes to them as it stands; their messages and exit codes
// are brought to the command's own form.
#include <sstream>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/text.h"
#include "skarnel/host.h"

namespace skarnel::cli {

namespace {

// The value of `--plugin PATH` or `--plugin=PATH` among `args`, if any.
std::string pluginArgument(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--plugin" && i + 1 < args.size()) return args[i + 1];
    if (startsWith(args[i], "--plugin=")) return args[i].substr(9);
  }
  return "";
}

// A library's message line as the command prints it: "skarnel: " first.
std::string commandLine(const std::string& line) {
  return startsWith(line, "skarnel: ") ? line : "skarnel: " + line;
}

int runForwarded(const ForwardedCommand& forwarded, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err) {
  if (!forwarded.main) {
    err << "skarnel: " << forwarded.name << " is not built into this skarnel\n";
    return kExitFailed;
  }
  // A plug-in that does not load ends the run like in every other
  // subcommand, before the library starts on it.
  if (const std::string plugin = pluginArgument(args); !plugin.empty()) {
    std::string reason;
    if (!host::Module::load(plugin, &reason)) {
      err << "skarnel: plug-in not loaded: " << reason << "\n";
      return kExitPlugin;
    }
  }
  std::ostringstream messages;
  const int code = forwarded.main(args, out, messages);
  std::vector<std::string> lines;
  std::istringstream in(messages.str());
  for (std::string line; std::getline(in, line);) {
    if (!trim(line).empty()) lines.push_back(line);
  }
  if (code == kExitUsage) {
    // One short line; the library's usage text is what --help shows.
    const std::string first = lines.empty() ? forwarded.name + ": bad arguments" : lines.front();
    err << commandLine(first) << " (see skarnel " << forwarded.name << " --help)\n";
    return kExitUsage;
  }
  for (const std::string& line : lines) err << commandLine(line) << "\n";
  if (code == kExitOk || code == kExitUsage || code == kExitPlugin || code == kExitInterrupted) {
    return code;
  }
  return kExitFailed;
}

}  // namespace

Subcommand addForwardedCommand(CLI::App& app, const ForwardedCommand& forwarded) {
  CLI::App* command = app.add_subcommand(forwarded.name, forwarded.description);
  // Everything after the name belongs to the library, --help included.
  command->prefix_command();
  command->set_help_flag();
  command->allow_extras();
  return {command, [&forwarded, command](std::ostream& out, std::ostream& err) {
            return runForwarded(forwarded, command->remaining(), out, err);
          }};
}

}  // namespace skarnel::cli
