// The skarnel command: everything but the wiring of the subcommands that
// other libraries provide lives in skarnel_cli_core.
#include <iostream>

#include "skarnel/cli/app.h"

#ifdef SKARNEL_HAVE_VALIDATOR
#include "skarnel/validate.h"
#endif
#ifdef SKARNEL_HAVE_PEERBENCH
#include "skarnel/peerbench.h"
#endif

int main(int argc, char** argv) {
  using skarnel::cli::ForwardedCommand;
  std::vector<ForwardedCommand> forwarded = {
      {"validate", "Check a VST 2.4 effect the way strict hosts do (skarnel validate --help)", {}},
      {"bench", "Measure speed against peer compressors (skarnel bench --help)", {}},
  };
#ifdef SKARNEL_HAVE_VALIDATOR
  forwarded[0].main = skarnel::validate::main;
  skarnel::validate::setChildArguments({"validate"});
#endif
#ifdef SKARNEL_HAVE_PEERBENCH
  forwarded[1].main = skarnel::peerbench::main;
#endif
  return skarnel::cli::runCommandLine(argc, argv, std::cout, std::cerr, forwarded);
}
