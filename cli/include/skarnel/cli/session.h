// The plug-in of one run of a subcommand: found, loaded, a probe instance
// to read and resolve parameters on, and the settings every instance of the
// run gets. Shared by every subcommand that drives the plug-in.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "skarnel/cli/plugin.h"

namespace skarnel::cli {

// What a subcommand's command line says about the plug-in.
struct PluginOptions {
  std::string plugin;               // --plugin, empty for the one built beside skarnel
  std::string preset;               // --preset FILE, applied before the --param requests
  std::vector<std::string> params;  // --param NAME=VALUE, in order
  bool quiet = false;
};

struct LoadedPlugin {
  std::string path;
  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Instance> probe;
  std::unique_ptr<PluginParameters> parameters;
  PluginSettings settings;  // the preset's values first, then the requests'
  std::string preset;       // its file, if any
  size_t presetValues = 0;
};

// Loads the plug-in and applies the preset and the --param requests on the
// probe. With
// `stereoOnly` the effect must have two inputs and two outputs (what a
// render needs); without, any VST 2.4 effect will do. Throws a Failure.
LoadedPlugin openPlugin(const PluginOptions& options, bool stereoOnly = true);

// Every file the plug-in options make the command read (the plug-in, the
// preset): outputs must never land on them, as on an audio input.
std::vector<std::string> filesRead(const PluginOptions& options);

// "preset: FILE (11 values)", then "Threshold: -12.0 dB (0.6309573n)" for
// each parameter requested, as it now shows.
void printSettings(const LoadedPlugin& plugin, std::ostream& out);

// "Threshold -20.0 dB, Ratio 1:4.0" for titles; "parameters at their
// defaults" if none was set.
std::string settingsText(const LoadedPlugin& plugin);

// The number of files or levels worked on at once by default: the cores.
int defaultJobs();
// The most --jobs takes.
constexpr int kMaxJobs = 1024;

}  // namespace skarnel::cli
