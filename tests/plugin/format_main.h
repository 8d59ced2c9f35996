// The main of a format's suite (CLAP, VST 3): one module of the format and
// the VST 2 plug-in of the same build to compare it with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin_fixture.h"

namespace skarnel::plugintest {

// A format suite's main: after the GoogleTest flags, --NAME=PATH for the
// module (else $VARIABLE, else this build's) and --plugin=PATH for the VST 2
// plug-in to compare with (else $SKARNEL_PLUGIN, else this build's).
inline int runFormatSuite(int argc, char** argv, const std::string& name, const char* variable,
                          void (*setPath)(std::string)) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* path = std::getenv(variable)) setPath(path);
  if (const char* path = std::getenv("SKARNEL_PLUGIN")) setPluginPath(path);
  const std::string option = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(option, 0) == 0) {
      setPath(argument.substr(option.size()));
    } else if (argument.rfind("--plugin=", 0) == 0) {
      setPluginPath(argument.substr(9));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}

}  // namespace skarnel::plugintest
