// Timing of plug-ins through the host: every plug-in of a run gets the same
// signal in the same blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "skarnel/host.h"

namespace skarnel::peerbench {

// One plug-in under test, loaded.
struct Subject {
  std::string label;  // the effect's name, else the file's
  std::string path;
  std::vector<std::pair<int32_t, float>> settings;  // (index, normalised value)
  std::unique_ptr<host::Module> module;
};

enum class Signal {
  kNoise,              // white noise, uniform in [-0.5, 0.5), left and right independent
  kSilenceAfterBurst,  // exact zeros, each round right after 0.1 s of that noise
};

// One cell of the table: a signal at a block size.
struct Cell {
  int32_t block = 512;
  Signal signal = Signal::kNoise;
};

struct RunConfig {
  float rate = 44100.0f;
  double secondsPerRound = 0.25;  // rounded to whole blocks
  int rounds = 31;
};

struct Result {
  double nsPerFrame = 0.0;     // median over the rounds
  double minNsPerFrame = 0.0;  // fastest round
  // Output level over input level (RMS of both channels), in dB, on noise
  // after a settling second; 0 for silence.
  double levelChangeDb = 0.0;
};

// Loads the plug-in at `path`; answers null with the reason in *error.
std::unique_ptr<host::Module> loadModule(const std::string& path, std::string* error);

// An instance of `module`, opened (effOpen) as hosts do, whose host callback
// answers the version, and the sample rate and block size of the run (some
// plug-ins ask for them). Answers null with the reason in *error.
std::unique_ptr<host::Instance> createInstance(const host::Module& module, float rate,
                                               int32_t block, std::string* error);

// Measures every subject in every cell, each pair on an instance of its own
// set up as a host does (sample rate, block size, the settings, then mains
// on). The rounds go round all pairs in turn, so that a change in the
// machine's load falls on every figure alike. Answers results[cell][subject];
// nothing, with the reason in *error, if an instance cannot be made.
std::vector<std::vector<Result>> measure(std::vector<Subject>& subjects,
                                         const std::vector<Cell>& cells, const RunConfig& config,
                                         std::string* error);

}  // namespace skarnel::peerbench
