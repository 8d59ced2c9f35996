// While a subcommand works, a plug-in that ends the process (exit, _exit)
// is told of on stderr, the pending files are removed and the exit code is
// the plug-in's (3), never 0.
#pragma once

namespace skarnel::cli {

void guardProcessEnd();
// The work is done: the process may end as it likes.
void releaseProcessEnd();

}  // namespace skarnel::cli
