// The benchmark's table: a row per plug-in and signal, a column per block
// size, each peer's figure followed by its ratio to Skarnel's; then Skarnel's
// goals checked against the figures.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "measure.h"

namespace skarnel::peerbench {

struct Table {
  float rate = 44100.0f;
  double seconds = 0.25;
  int rounds = 31;
  std::vector<int32_t> blocks;
  std::vector<std::string> labels;  // Skarnel first, then the peers
  // figures[subject][signal][block index], signal 0 noise, 1 silence.
  std::vector<std::array<std::vector<Result>, 2>> figures;
};

void printTable(const Table& table, bool markdown, std::ostream& out);

// Skarnel's goals: below every peer (and at a third of the fastest), silence
// within 10 % of noise, block 32 within 30 % of block 4096, each as a line
// with its figures. Goals whose block sizes were not measured are left out.
std::vector<std::string> goalLines(const Table& table);

}  // namespace skarnel::peerbench
