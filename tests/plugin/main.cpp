// Runs the plug-in suite against one binary. After the GoogleTest flags:
//   --plugin=PATH               the binary (else $SKARNEL_PLUGIN, else the
//                               one this build made)
//   --write-fingerprint=FILE    the fingerprint test writes its result
//   --expect-fingerprint=FILE   ... and compares with this one
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin_fixture.h"

namespace {
bool takeOption(const std::string& argument, const std::string& name, std::string* value) {
  const std::string prefix = "--" + name + "=";
  if (argument.rfind(prefix, 0) != 0) return false;
  *value = argument.substr(prefix.size());
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* fromEnvironment = std::getenv("SKARNEL_PLUGIN")) {
    skarnel::plugintest::setPluginPath(fromEnvironment);
  }
  std::string plugin, toWrite, toExpect;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (takeOption(argument, "plugin", &plugin)) {
      skarnel::plugintest::setPluginPath(plugin);
    } else if (!takeOption(argument, "write-fingerprint", &toWrite) &&
               !takeOption(argument, "expect-fingerprint", &toExpect)) {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  skarnel::plugintest::setFingerprintFiles(toWrite, toExpect);
  return RUN_ALL_TESTS();
}
