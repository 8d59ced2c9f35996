// The subcommands of the skarnel command line. Each adds itself to the
// application with its options and answers what runs it once the command
// line is parsed; app.cpp only wires them up.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "CLI/CLI.hpp"
#include "skarnel/cli/app.h"
#include "skarnel/cli/session.h"

namespace skarnel::cli {

using CommandRun = std::function<int(std::ostream& out, std::ostream& err)>;

struct Subcommand {
  CLI::App* command = nullptr;
  CommandRun run;
};

Subcommand addRenderCommand(CLI::App& app);
Subcommand addParamsCommand(CLI::App& app);
Subcommand addInfoCommand(CLI::App& app);
Subcommand addDemoCommand(CLI::App& app);
Subcommand addCurveCommand(CLI::App& app);
Subcommand addPresetCommand(CLI::App& app);
// A subcommand that another library provides; it gets the rest of the
// command line as it stands.
Subcommand addForwardedCommand(CLI::App& app, const ForwardedCommand& forwarded);

// --plugin, and with `withParams` -p/--param, into `options`.
void addPluginOptions(CLI::App* command, PluginOptions& options, bool withParams);

}  // namespace skarnel::cli
