// Runs the CLAP suite against one CLAP file and the VST 2 plug-in of the
// same build. After the GoogleTest flags:
//   --clap=PATH     the CLAP file (else $SKARNEL_CLAP, else this build's)
//   --plugin=PATH   the VST 2 plug-in to compare with (else
//                   $SKARNEL_PLUGIN, else this build's)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clap_fixture.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* path = std::getenv("SKARNEL_CLAP")) skarnel::claptest::setClapPath(path);
  if (const char* path = std::getenv("SKARNEL_PLUGIN")) skarnel::plugintest::setPluginPath(path);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--clap=", 0) == 0) {
      skarnel::claptest::setClapPath(argument.substr(7));
    } else if (argument.rfind("--plugin=", 0) == 0) {
      skarnel::plugintest::setPluginPath(argument.substr(9));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
