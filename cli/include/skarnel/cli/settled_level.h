// The static transfer curve's measurement of one level: a steady stereo sine
// through a fresh processor until its output level settles (no change above
// 0.01 dB over one second, at least two seconds, at most a minute). The
// output level is given as the peak of a sine of the same RMS, so that a
// processor that does nothing draws the unity line. Header-only, over any
// block processor: `skarnel curve` runs it on a plug-in instance, the web
// page on the engine compiled to WebAssembly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace skarnel::cli {

constexpr double kSettleChunkSeconds = 0.1;
constexpr int kSettleChunks = 10;  // compare with the level one second before
constexpr int kSettleMinChunks = 20;
constexpr int kSettleMaxChunks = 600;
constexpr double kSettledDb = 0.01;

// process(in, out, frames) takes `frames` interleaved stereo frames (at most
// blockSize); beforeChunk() runs before each tenth of a second (to stop).
template <typename Process, typename BeforeChunk>
double settledLevelDb(Process&& process, BeforeChunk&& beforeChunk, float sampleRate, double toneHz,
                      double peakDb, int32_t blockSize) {
  const double amplitude = std::pow(10.0, peakDb / 20.0);
  const double step = 2.0 * std::numbers::pi * toneHz / sampleRate;
  const auto chunkFrames = static_cast<int64_t>(kSettleChunkSeconds * sampleRate);
  std::vector<float> in(2 * static_cast<size_t>(blockSize));
  std::vector<float> out(2 * static_cast<size_t>(blockSize));
  std::vector<double> levels;
  int64_t frame = 0;
  while (static_cast<int>(levels.size()) < kSettleMaxChunks) {
    beforeChunk();
    double squares = 0.0;
    for (int64_t done = 0; done < chunkFrames;) {
      const auto frames = static_cast<int32_t>(std::min<int64_t>(blockSize, chunkFrames - done));
      for (int32_t i = 0; i < frames; ++i) {
        // The phase from the frame number, so that it never drifts.
        const auto sample =
            static_cast<float>(amplitude * std::sin(step * static_cast<double>(frame + i)));
        in[2 * i] = in[2 * i + 1] = sample;
      }
      process(in.data(), out.data(), frames);
      for (int32_t i = 0; i < 2 * frames; ++i) squares += static_cast<double>(out[i]) * out[i];
      frame += frames;
      done += frames;
    }
    const double rms = std::sqrt(squares / (2.0 * static_cast<double>(chunkFrames)));
    const double peak = rms * std::numbers::sqrt2;
    levels.push_back(peak > 0.0 ? 20.0 * std::log10(peak)
                                : -std::numeric_limits<double>::infinity());
    const size_t n = levels.size();
    if (n >= static_cast<size_t>(kSettleMinChunks) && std::isfinite(levels[n - 1]) &&
        std::fabs(levels[n - 1] - levels[n - 1 - kSettleChunks]) < kSettledDb) {
      break;
    }
    if (n >= static_cast<size_t>(kSettleMinChunks) && !std::isfinite(levels[n - 1]) &&
        !std::isfinite(levels[n - 1 - kSettleChunks])) {
      break;
    }
  }
  return levels.back();
}

}  // namespace skarnel::cli
