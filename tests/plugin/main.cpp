// Runs the plug-in suite against one binary: `--plugin=PATH` (after the
// GoogleTest flags) or SKARNEL_PLUGIN names it; otherwise the suite tests the
// binary its build made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugin_fixture.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* fromEnvironment = std::getenv("SKARNEL_PLUGIN")) {
    skarnel::plugintest::setPluginPath(fromEnvironment);
  }
  const std::string flag = "--plugin=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(flag, 0) == 0)
      skarnel::plugintest::setPluginPath(argument.substr(flag.size()));
  }
  return RUN_ALL_TESTS();
}
