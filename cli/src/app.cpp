/*
 * Builds the parser, registers the subcommands, parses the arguments once and runs the subcommand
 * that was named. Registering yields a CLI11 command and a function to run it; the function is
 * called after parsing, when its options hold their values. A failure ends as a "skarnel:" line on
 * err and an exit code.
 */
#include "skarnel/cli/app.h"

#include <exception>

#include "commands.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/process_end.h"
#include "skarnel/cli/signals.h"

#ifndef SKARNEL_VERSION
#define SKARNEL_VERSION "unknown"
#endif

namespace skarnel::cli {

namespace {

// Keeps a parse error to one line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const std::vector<ForwardedCommand>& forwarded) {
  installSignalHandlers();
  CLI::App app{
      "skarnel: render audio through a VST 2.4 effect, list its parameters, "
      "and show what it does"};
  app.name("skarnel");
  app.require_subcommand(1);
  app.set_version_flag("--version", "skarnel " SKARNEL_VERSION);

  std::vector<Subcommand> subcommands = {addRenderCommand(app), addParamsCommand(app),
                                         addInfoCommand(app),   addDemoCommand(app),
                                         addCurveCommand(app),  addPresetCommand(app)};
  for (const ForwardedCommand& command : forwarded) {
    subcommands.push_back(addForwardedCommand(app, command));
  }

  // CLI11 throws for help and version requests too, and those types derive from ParseError. They
  // are caught first, since the last handler would turn them into usage errors.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "skarnel: " << firstLine(e.what()) << " (see skarnel --help)\n";
    return kExitUsage;
  }

  // Help and usage errors have returned by now. The lambda gathers the returns below into one
  // code, so that releaseProcessEnd also follows a run that ended in a Failure.
  guardProcessEnd();
  const int code = [&]() -> int {
    try {
      for (const Subcommand& subcommand : subcommands) {
        if (subcommand.command->parsed()) return subcommand.run(out, err);
      }
    } catch (const Failure& failure) {
      err << "skarnel: " << failure.what() << "\n";
      return failure.code();
    } catch (const std::exception& failure) {
      err << "skarnel: " << failure.what() << "\n";
      return kExitFailed;
    }
    return kExitUsage;
  }();
  releaseProcessEnd();
  return code;
}

}  // namespace skarnel::cli
