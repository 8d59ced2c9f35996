/*
 * Binds the options that choose a plug-in and its parameter values to a caller's PluginOptions,
 * which must still exist when the command line is parsed.
 */
#include "commands.h"

namespace skarnel::cli {

void addPluginOptions(CLI::App* command, PluginOptions& options, bool withParams) {
  command->add_option("--plugin", options.plugin,
                      "VST 2.4 effect binary (default: the plug-in built beside skarnel)");
  if (withParams) {
    // Each -p takes one value, so a positional argument after it is not swallowed as another
    // parameter.
    command
        ->add_option("-p,--param", options.params,
                     "Set a parameter: NAME=VALUE, VALUE in display units (Threshold=-12, "
                     "\"0 dB clip=Atan\") or normalised (Threshold=0.8n); repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    command->add_option("--preset", options.preset,
                        "Parameter values from a VST 2 program file (.fxp) or the JSON of "
                        "params --json, before any --param");
  }
}

}  // namespace skarnel::cli
