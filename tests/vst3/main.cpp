// Runs the VST 3 suite against one module and the VST 2 plug-in of the same
// build. After the GoogleTest flags:
//   --vst3=PATH     the bundle or binary (else $SKARNEL_VST3, else this
//                   build's bundle)
//   --plugin=PATH   the VST 2 plug-in to compare with (else
//                   $SKARNEL_PLUGIN, else this build's)
#include "../plugin/format_main.h"
#include "vst3_fixture.h"

int main(int argc, char** argv) {
  return skarnel::plugintest::runFormatSuite(argc, argv, "vst3", "SKARNEL_VST3",
                                             skarnel::vst3test::setVst3Path);
}
