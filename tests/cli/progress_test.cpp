// The progress bar's line: overall share, files, elapsed time, the time
// left at the pace so far, and the samples clipped.
#include "skarnel/cli/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace skarnel::cli {
namespace {

TEST(ProgressBar, TellsElapsedTimeLeftAndClipped) {
  std::ostringstream terminal;
  ProgressBar bar(terminal, false, 2);
  bar.begin(0, "one.wav");
  bar.advance(0, 500, 1000, 3);
  bar.end(0);
  bar.begin(1, "two.wav");
  bar.advance(1, 0, 1000, 2);
  // One of two files done after 65 s: as long again to go.
  const std::string line = bar.render(200, 65.0);
  EXPECT_NE(line.find("] 50%  1/2 files  1:05 elapsed, 1:05 left, 5 clipped  two.wav 0%"),
            std::string::npos)
      << line;
  EXPECT_EQ(bar.render(20, 65.0).size(), 19u) << "cut to the terminal's width";
  // No estimate before there is a pace.
  ProgressBar fresh(terminal, false, 1);
  EXPECT_EQ(fresh.render(200, 0.2).find("left"), std::string::npos);
}

}  // namespace
}  // namespace skarnel::cli
