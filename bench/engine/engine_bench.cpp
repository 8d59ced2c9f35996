// processReplacing per frame, for the defaults (gain only), every stage on
// (compressor with all three band pairs, curve stage, Atan clip), and exact
// silence after a loud burst with every stage on: the tails decay through the
// range where they would turn subnormal, which must cost no more than signal.
// And the floor: the gain envelopes' recurrence alone, in registers, which
// no chain can beat (each frame's envelope needs the last one's); the chain's
// figures over this one say how close to it the pipeline runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/lane_stages.h"

namespace {

using skarnel::Engine;
using skarnel::kNumParams;

// Compressor running on noise of half scale, highs and lows +15 dB, mids
// -15 dB, curve shape 80 %, Atan clip, linked channels.
constexpr std::array<float, kNumParams> kEveryStageOn = {0.5f, 0.0f, 1.0f, 0.0f, 0.6f,  0.8f, 0.3f,
                                                         0.4f, 0.6f, 0.9f, 1.0f, 0.25f, 1.0f};

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
  explicit Stereo(size_t frames) : left(frames), right(frames) {}
  size_t frames() const { return left.size(); }
};

Stereo noise(size_t frames, float amplitude, uint32_t seed) {
  Stereo out(frames);
  uint32_t s = seed;
  const auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s >> 8) * 0x1p-23f - 1.0f;
  };
  for (size_t i = 0; i < frames; ++i) {
    out.left[i] = amplitude * next();
    out.right[i] = amplitude * next();
  }
  return out;
}

void setEveryStageOn(Engine& engine) {
  for (int32_t i = 0; i < kNumParams; ++i) engine.setParameter(i, kEveryStageOn[i]);
}

void process(Engine& engine, const Stereo& in, size_t offset, Stereo& out, int32_t frames) {
  const float* inputs[2] = {in.left.data() + offset, in.right.data() + offset};
  float* outputs[2] = {out.left.data(), out.right.data()};
  engine.processReplacing(inputs, outputs, frames);
  benchmark::DoNotOptimize(out.left.data());
  benchmark::DoNotOptimize(out.right.data());
  benchmark::ClobberMemory();
}

void report(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Blocks of state.range(0) frames taken in turn from a long stretch of noise.
void runSignal(benchmark::State& state, Engine& engine) {
  const auto block = static_cast<int32_t>(state.range(0));
  const Stereo in = noise(1 << 17, 0.5f, 12345);
  Stereo out(static_cast<size_t>(block));
  size_t offset = 0;
  for (auto _ : state) {
    process(engine, in, offset, out, block);
    offset += static_cast<size_t>(block);
    if (offset + static_cast<size_t>(block) > in.frames()) offset = 0;
  }
  report(state, state.iterations() * block);
}

void BM_Defaults(benchmark::State& state) {
  Engine engine;
  runSignal(state, engine);
}

void BM_EveryStageOn(benchmark::State& state) {
  Engine engine;
  setEveryStageOn(engine);
  runSignal(state, engine);
}

// Exact silence after a full-scale burst. Every 200000 frames of silence
// (4.5 s, beyond the 30000 frames after which the curve high-pass tail would
// turn subnormal) a new burst is played, outside the timing.
void BM_SilenceAfterBurst(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  constexpr size_t kSilenceFrames = 200000;
  Engine engine;
  setEveryStageOn(engine);
  const Stereo burst = noise(4096, 1.0f, 54321);
  const Stereo silence(static_cast<size_t>(block));
  Stereo out(4096);
  const auto playBurst = [&] { process(engine, burst, 0, out, 4096); };
  playBurst();
  size_t silent = 0;
  for (auto _ : state) {
    process(engine, silence, 0, out, block);
    silent += static_cast<size_t>(block);
    if (silent >= kSilenceFrames) {
      state.PauseTiming();
      playBurst();
      silent = 0;
      state.ResumeTiming();
    }
  }
  report(state, state.iterations() * block);
}

// The envelope recurrence of every-stage-on settings on a detector signal
// (half-scale noise), both channels, linked, as the pipeline's envelope step
// runs it: the link, the attack and release branches, the choice and the
// rounding, and nothing else.
void BM_EnvelopeFloor(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  Engine engine;
  setEveryStageOn(engine);
  // The settings as the chain sees them, taken over by one processed frame.
  std::array<float, 1> in{}, out{};
  const float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {out.data(), out.data()};
  engine.processReplacing(inputs, outputs, 1);
  skarnel::ChainSettings settings;
  settings.thresholdLevel = engine.derivedSetting(skarnel::kThreshold);
  settings.stereoLinkMode = engine.derivedSetting(skarnel::kStereoLink);
  settings.ratioRoot = engine.derivedSetting(skarnel::kRatio);
  settings.outputGain = engine.derivedSetting(skarnel::kGain);
  settings.products = engine.refreshProducts();
  const skarnel::PreparedChain p(settings);
  const Stereo detector = noise(static_cast<size_t>(block), 0.5f, 777);
  const skarnel::DenormalsOff denormalsOff;
  skarnel::Double2 g = skarnel::Double2::of(0.5, 0.5);
  for (auto _ : state) {
    for (int32_t i = 0; i < block; ++i) {
      if (p.linked) g = skarnel::linkLanes(g);
      g = skarnel::envelopeStep(
          g, skarnel::Double2::fromFloats(detector.left[i], detector.right[i]), p);
    }
    benchmark::DoNotOptimize(g);
  }
  report(state, state.iterations() * block);
}

BENCHMARK(BM_Defaults)->Arg(512);
BENCHMARK(BM_EnvelopeFloor)->Arg(512);
BENCHMARK(BM_EveryStageOn)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_SilenceAfterBurst)->Arg(32)->Arg(512)->Arg(4096);

}  // namespace
