// The skarnel command line: subcommands render, params, info, demo and
// curve, and subcommands that other libraries provide, which get the rest of
// the command line as it stands.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace skarnel::cli {

using CommandMain =
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>;

struct ForwardedCommand {
  std::string name;
  std::string description;
  CommandMain main;  // empty if not built into this command
};

// Runs the command line; answers the process exit code. Messages go to
// `err` as one line each, after "skarnel: ". Installs handlers that turn
// SIGINT and SIGTERM into a clean stop.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const std::vector<ForwardedCommand>& forwarded);

}  // namespace skarnel::cli
