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
//   [--plugin PATH] [--seed N] [--level quick|full]
// Each check prints "PASS", "FAIL" or "INFO", its name and its figure on
// `out`; usage and load errors go to `err`. Answers 0 when no check failed,
// 1 when one did, 2 for bad arguments or a plug-in that cannot be loaded.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace skarnel::validate
