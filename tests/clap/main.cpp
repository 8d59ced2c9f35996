// Runs the CLAP suite against one CLAP file and the VST 2 plug-in of the
// same build. After the GoogleTest flags:
//   --clap=PATH     the CLAP file (else $SKARNEL_CLAP, else this build's)
//   --plugin=PATH   the VST 2 plug-in to compare with (else
//                   $SKARNEL_PLUGIN, else this build's)
#include "../plugin/format_main.h"
#include "clap_fixture.h"

int main(int argc, char** argv) {
  return skarnel::plugintest::runFormatSuite(argc, argv, "clap", "SKARNEL_CLAP",
                                             skarnel::claptest::setClapPath);
}
