// The plug-in validator: loads a VST 2.4 effect through the test host and
// drives it the way a hostile host would (odd requests, odd sample rates and
// block sizes, bad input, threads, many instances), printing one line per
// check with its figure.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace skarnel::validate {

// Runs the validator on `args` (the arguments after the command's name):
//   [--plugin PATH] [--level 1..10] [--quick] [--seed N] [--timeout SECONDS]
// Each check runs in a child process of its own and prints "PASS", "FAIL",
// "WARN" or "INFO", its name and its figure on `out`; usage and load errors
// go to `err`. Answers 0 when no check failed, 1 when one did or the
// plug-in cannot be loaded, 2 for bad arguments.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// On Windows a check's process is this program started once more, with the
// validator's arguments after `arguments`: a program whose main() hands its
// arguments to the validator after a word of its own (`skarnel validate`)
// names that word here. Elsewhere the checks' processes are forks.
void setChildArguments(std::vector<std::string> arguments);

}  // namespace skarnel::validate
