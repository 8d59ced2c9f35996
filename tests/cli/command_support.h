// Helpers of the tests that run the built skarnel command: the command
// itself, generated test signals, sound files written and read with
// libsndfile, and the plug-in driven directly for comparison.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace skarnel::cli {

constexpr int32_t kBlock = 512;
constexpr int32_t kParameters = 13;

RunResult skarnel(const std::vector<std::string>& args, long fileSizeLimit = 0);

bool contains(const std::string& text, const std::string& part);

// A test programme with something to compress: a tone with bursts of
// noise every 0.1 s, deterministic.
std::vector<float> testSignal(int channels, int frames, int rate);

void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples);

struct Sound {
  SF_INFO info{};
  std::vector<float> floats;
  std::vector<int32_t> integers;  // as libsndfile's int calls give them
};
Sound readSound(const std::string& path);

// The plug-in driven directly, the way a host does: rate, block size, every
// parameter set, on, then blocks of 512. Mono feeds both inputs and the
// outputs' mean is the result.
std::vector<float> renderDirectly(const std::vector<float>& input, int channels, int rate,
                                  const std::vector<std::pair<int32_t, float>>& settings);

// The normalised values the command sets for these requests, as
// `skarnel params --json` reports them.
std::vector<std::pair<int32_t, float>> resolvedValues(const std::vector<std::string>& requests);

// Every file in a folder with its bytes, for "nothing changed" checks.
std::vector<std::pair<std::string, std::string>> snapshot(const TempFolder& folder);

// A command that must be refused, its exit code and a part of its message.
struct Refusal {
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};
// "skarnel render in.wav -o out.wav", for traces.
std::string commandText(const std::vector<std::string>& args);
// Runs the refused command: its exit code, one line on stderr after
// "skarnel: " holding the message, and every file in `folder` as it was.
void expectRefused(const TempFolder& folder, const Refusal& refusal,
                   const RunOptions& options = {});

}  // namespace skarnel::cli
