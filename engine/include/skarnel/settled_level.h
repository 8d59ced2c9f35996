// The static transfer curve's measurement of one level: a steady stereo sine
// through a fresh processor until its output level settles (no change above
// 0.01 dB over one second, at least two seconds, at most a minute). The
// output level is given as the peak of a sine of the same RMS, so that a
// processor that does nothing draws the unity line. The tone, the level and
// the settling are the engine's own arithmetic (exact_functions.h), so the
// same processor gives the same curve, bit for bit, in every binary: the
// command over a plug-in instance, the CLAP plug-in and the web page over the
// engine itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "skarnel/parameters.h"

namespace skarnel {

constexpr double kTransferToneHz = 1000.0;
constexpr double kSettleChunkSeconds = 0.1;
constexpr int kSettleChunks = 10;  // compare with the level one second before
constexpr int kSettleMinChunks = 20;
constexpr int kSettleMaxChunks = 600;
constexpr double kSettledDb = 0.01;
// The engine's measurement runs blocks of this many frames, as the command
// runs a plug-in.
constexpr int32_t kSettleBlockFrames = 512;

// A sine of `toneHz` whose peak is `peakDb` dBFS, frame after frame, its
// phase from the frame number so that it never drifts. Where the rate and
// the tone are whole numbers, one whole period of frames is worked out
// first and repeated.
class SteadyTone {
 public:
  SteadyTone(float sampleRate, double toneHz, double peakDb);
  float next();

 private:
  double amplitude_;
  double step_;
  std::vector<double> period_;
  size_t at_ = 0;
  int64_t frame_ = 0;
};

// 10 log10 of twice the mean square of `samples` samples: the peak of a
// sine of that RMS; -infinity for silence.
double sinePeakDb(double squares, double samples);
// Whether the levels so far, one for each chunk, have settled.
bool levelSettled(const std::vector<double>& levels);

// process(in, out, frames) takes `frames` interleaved stereo frames (at most
// blockSize); beforeChunk() runs before each chunk (to stop).
template <typename Process, typename BeforeChunk>
double settledLevelDb(Process&& process, BeforeChunk&& beforeChunk, float sampleRate, double toneHz,
                      double peakDb, int32_t blockSize) {
  SteadyTone tone(sampleRate, toneHz, peakDb);
  const auto chunkFrames = static_cast<int64_t>(kSettleChunkSeconds * sampleRate);
  std::vector<float> in(2 * static_cast<size_t>(blockSize));
  std::vector<float> out(2 * static_cast<size_t>(blockSize));
  std::vector<double> levels;
  while (static_cast<int>(levels.size()) < kSettleMaxChunks) {
    beforeChunk();
    double squares = 0.0;
    for (int64_t done = 0; done < chunkFrames;) {
      const auto frames =
          static_cast<int32_t>(chunkFrames - done < blockSize ? chunkFrames - done : blockSize);
      for (int32_t i = 0; i < frames; ++i) in[2 * i] = in[2 * i + 1] = tone.next();
      process(in.data(), out.data(), frames);
      for (int32_t i = 0; i < 2 * frames; ++i) squares += static_cast<double>(out[i]) * out[i];
      done += frames;
    }
    levels.push_back(sinePeakDb(squares, 2.0 * static_cast<double>(chunkFrames)));
    if (levelSettled(levels)) break;
  }
  return levels.back();
}

// The same through a fresh engine at `sampleRate` with the normalised
// `values` (set as a host prepares a plug-in: the rate, then every
// parameter), in blocks of kSettleBlockFrames. [allocates]
double settledEngineLevelDb(std::span<const float, kNumParams> values, float sampleRate,
                            double toneHz, double peakDb);

}  // namespace skarnel
