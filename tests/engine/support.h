// Helpers shared by the engine tests: stereo buffers, deterministic signals,
// block-wise processing, the settings that turn every stage on, and bitwise
// comparison of samples and of the chain's carried state.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"

namespace skarnel::testing {

struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;

  StereoBuffer() = default;
  explicit StereoBuffer(size_t frames, float value = 0.0f)
      : left(frames, value), right(frames, value) {}
  size_t frames() const { return left.size(); }
  void append(const StereoBuffer& other);
};

// Small deterministic generator (xorshift32); no library distribution, so the
// signals are the same on every platform.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9e3779b9u : seed) {}
  uint32_t next();
  // Uniform in [0, 1).
  float unit();
  // Uniform in [-1, 1).
  float bipolar() { return 2.0f * unit() - 1.0f; }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// White noise in [-amplitude, amplitude), independent per channel.
StereoBuffer noise(size_t frames, float amplitude, uint32_t seed);

// Runs `input` through `engine` in blocks of `blockFrames` (the last one may be
// shorter) and answers the output.
StereoBuffer process(Engine& engine, const StereoBuffer& input, int32_t blockFrames = 512);
// The same with block lengths taken in turn from `blockLengths`.
StereoBuffer processSplit(Engine& engine, const StereoBuffer& input,
                          const std::vector<int32_t>& blockLengths);

// Normalised values that turn every stage on: compressor running on noise of
// a few tenths, highs and lows at +15 dB, mids at -15 dB, curve shape 80 %,
// Atan clip, linked channels.
constexpr std::array<float, kNumParams> kEveryStageOn = {0.5f, 0.0f, 1.0f, 0.0f, 0.6f,  0.8f, 0.3f,
                                                         0.4f, 0.6f, 0.9f, 1.0f, 0.25f, 1.0f};
void setAll(Engine& engine, const std::array<float, kNumParams>& values);
inline void setEveryStageOn(Engine& engine) { setAll(engine, kEveryStageOn); }

uint32_t bitsOf(float value);

// The settings the chain works with, as the parameter side shows them.
ChainSettings settingsOf(const Engine& engine);

// Bitwise equality of every sample from frame `from` on (NaN and the sign of
// zero included); names the first frame that differs.
::testing::AssertionResult sameSamples(const StereoBuffer& expected, const StereoBuffer& actual,
                                       size_t from = 0);
// Bitwise equality of every field of the carried state.
::testing::AssertionResult sameState(const ChainState& expected, const ChainState& actual);
bool sameHistory(const HighPassChannel& a, const HighPassChannel& b);
bool sameBand(const PeakBand& a, const PeakBand& b);

// True when every sample of frames [from, to) is finite.
bool allFinite(const StereoBuffer& buffer, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace skarnel::testing
