// The peer benchmark: the speed of Skarnel and of other VST 2.4 effects,
// measured in one run through the same host, with the same signals and block
// sizes, as ns per frame, and each peer's figure divided by Skarnel's.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace skarnel::peerbench {

// Runs the benchmark on `args` (the arguments after the command's name):
//   [--skarnel PATH[@SETTINGS]] [--plugin PATH[@SETTINGS]]... [--blocks LIST]
//   [--rate HZ] [--seconds S] [--rounds N] [--markdown] [--params PATH]
// (--help explains each). Prints the table on `out`; usage and load errors
// go to `err`. Answers 0 on success, 1 when a plug-in cannot be loaded or
// set up, 2 for bad arguments.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace skarnel::peerbench
