// Speed of the processing chain in ns per frame: the whole chain with every
// stage on, on noise and on silence after a burst, at three block sizes; and
// each stage alone, to see where the time goes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "skarnel/engine.h"

namespace {

using skarnel::Engine;
using Settings = std::vector<std::pair<int32_t, float>>;

// Every stage on: compressor with all three bands, curve stage, Atan clip;
// the set the peer benchmark gives Skarnel.
const Settings kAllOn = {
    {skarnel::kBigFreq, 0.4f},    {skarnel::kAffectHighs, 0.2f}, {skarnel::kAffectMids, 0.7f},
    {skarnel::kAffectLows, 0.3f}, {skarnel::kThreshold, 0.6f},   {skarnel::kRatio, 0.9f},
    {skarnel::kAttack, 0.2f},     {skarnel::kRelease, 0.4f},     {skarnel::kGain, 0.562342f},
    {skarnel::kCurveShape, 0.8f}, {skarnel::kClip, 1.0f},        {skarnel::kStereoLink, 1.0f}};

Settings with(Settings base, const Settings& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Stage subsets: defaults are all off but gain.
const Settings kCompressorNoBands = {{skarnel::kThreshold, 0.6f}};
const Settings kCompressorBands = {{skarnel::kThreshold, 0.6f},
                                   {skarnel::kAffectHighs, 0.2f},
                                   {skarnel::kAffectMids, 0.7f},
                                   {skarnel::kAffectLows, 0.3f}};
const Settings kCurveOnly = {{skarnel::kCurveShape, 0.8f}};
const Settings kAtanOnly = {{skarnel::kClip, 1.0f}};
const Settings kSinusOnly = {{skarnel::kClip, 0.25f}};
const Settings kWrapOnly = {{skarnel::kClip, 0.45f}};
const Settings kSharpOnly = {{skarnel::kClip, 0.65f}};

struct Stereo {
  std::vector<float> left, right;
};

Stereo noise(int32_t frames, float amplitude, uint32_t seed) {
  Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
  uint32_t x = seed;
  for (int32_t i = 0; i < frames; ++i) {
    x = x * 1664525u + 1013904223u;
    s.left[i] = amplitude * static_cast<float>(static_cast<int32_t>(x) * 0x1p-31);
    x = x * 1664525u + 1013904223u;
    s.right[i] = amplitude * static_cast<float>(static_cast<int32_t>(x) * 0x1p-31);
  }
  return s;
}

enum Input { kNoise = 0, kSilenceAfterBurst = 1 };

// Runs `settings` on blocks of state.range(0) frames of the chosen input.
void runChain(benchmark::State& state, const Settings& settings) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const auto input = static_cast<Input>(state.range(1));
  auto engine = std::make_unique<Engine>();
  for (const auto& [index, value] : settings) engine->setParameter(index, value);

  // A loop over 64 Ki frames of noise, or a burst and then zeros.
  constexpr int32_t kLoop = 1 << 16;
  Stereo signal = noise(kLoop, 0.5f, 7);
  Stereo out{std::vector<float>(kLoop), std::vector<float>(kLoop)};
  if (input == kSilenceAfterBurst) {
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* o[2] = {out.left.data(), out.right.data()};
    engine->processReplacing(in, o, 4096);
    signal = Stereo{std::vector<float>(kLoop), std::vector<float>(kLoop)};
  }
  int32_t pos = 0;
  for (auto _ : state) {
    const float* in[2] = {signal.left.data() + pos, signal.right.data() + pos};
    float* o[2] = {out.left.data() + pos, out.right.data() + pos};
    engine->processReplacing(in, o, block);
    benchmark::DoNotOptimize(out.left[pos]);
    pos += block;
    if (pos + block > kLoop) pos = 0;
  }
  // Seconds per frame, shown with an SI prefix (n for ns).
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void allBlocks(benchmark::internal::Benchmark* b) {
  for (int64_t input : {kNoise, kSilenceAfterBurst}) {
    for (int64_t block : {32, 512, 4096}) b->Args({block, input});
  }
  b->ArgNames({"block", "silence"});
}

void stageBlocks(benchmark::internal::Benchmark* b) {
  b->Args({512, kNoise});
  b->ArgNames({"block", "silence"});
}

}  // namespace

BENCHMARK_CAPTURE(runChain, all_on, kAllOn)->Apply(allBlocks);
BENCHMARK_CAPTURE(runChain, all_on_unlinked, with(kAllOn, {{skarnel::kStereoLink, 0.0f}}))
    ->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, all_on_but_clip, with(kAllOn, {{skarnel::kClip, 0.0f}}))
    ->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, all_on_but_curve, with(kAllOn, {{skarnel::kCurveShape, 0.5f}}))
    ->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, defaults, Settings{})->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, compressor_no_bands, kCompressorNoBands)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, compressor_bands, kCompressorBands)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, curve_only, kCurveOnly)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, atan_only, kAtanOnly)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, sinus_only, kSinusOnly)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, wrap_only, kWrapOnly)->Apply(stageBlocks);
BENCHMARK_CAPTURE(runChain, sharp_only, kSharpOnly)->Apply(stageBlocks);

BENCHMARK_MAIN();
