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

// The plug-in binaries named on a library's command line: the values of
// --plugin (validate and bench), --skarnel and --params (bench), as
// `--flag PATH` or `--flag=PATH`; bench's "@SETTINGS" after the path is
// left off.
std::vector<std::string> pluginArguments(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    for (const char* flag : {"--plugin", "--skarnel", "--params"}) {
      std::string value;
      if (args[i] == flag && i + 1 < args.size()) {
        value = args[i + 1];
      } else if (startsWith(args[i], std::string(flag) + "=")) {
        value = args[i].substr(std::string(flag).size() + 1);
      } else {
        continue;
      }
      const size_t name = value.find_last_of('/');
      const size_t at = value.find('@', name == std::string::npos ? 0 : name);
      paths.push_back(at == std::string::npos ? value : value.substr(0, at));
    }
  }
  return paths;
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
  for (const std::string& plugin : pluginArguments(args)) {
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
