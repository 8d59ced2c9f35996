// processReplacing per frame, for the defaults (gain only), every stage on
// (compressor with all three band pairs, curve stage, Atan clip), and exact
// silence after a loud burst with every stage on: the tails decay through the
// range where they would turn subnormal, which must cost no more than signal.
// And two floors: the gain envelopes' recurrence alone, in registers, which
// no chain can beat (each frame's envelope needs the last one's), and one
// frame's way through every step, which no call of one frame can beat and
// which the pipeline's fill and drain add to every call; the chain's figures
// over these say how close to them the pipeline runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "skarnel/filter_lanes.h"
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
void runSignal(benchmark::State& state, Engine& engine, int32_t block) {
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
  runSignal(state, engine, static_cast<int32_t>(state.range(0)));
}

void BM_EveryStageOn(benchmark::State& state) {
  Engine engine;
  setEveryStageOn(engine);
  runSignal(state, engine, static_cast<int32_t>(state.range(0)));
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

// The settings as the engine's chain sees them, from its last processed
// frame.
skarnel::PreparedChain preparedChain(Engine& engine) {
  skarnel::ChainSettings settings;
  settings.thresholdLevel = engine.derivedSetting(skarnel::kThreshold);
  settings.stereoLinkMode = engine.derivedSetting(skarnel::kStereoLink);
  settings.ratioRoot = engine.derivedSetting(skarnel::kRatio);
  settings.outputGain = engine.derivedSetting(skarnel::kGain);
  settings.products = skarnel::EngineProbe::refreshProducts(engine);
  return skarnel::PreparedChain(settings);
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
  const skarnel::PreparedChain p = preparedChain(engine);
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

// One frame at a time through the steps of every-stage-on settings (the
// detector high-pass, the three band pairs, the link and the envelopes, the
// gain, the curve stage, the Atan clip), each frame's input waiting for the
// last frame's output (added times zero), so that no two frames overlap:
// the latency of one frame's way through the chain, in registers, without
// the loads and stores of a call.
void BM_FrameLatencyFloor(benchmark::State& state) {
  using skarnel::Double2;
  const auto block = static_cast<int32_t>(state.range(0));
  Engine engine;
  setEveryStageOn(engine);
  // Designed bands and the settings as the chain sees them, after a block.
  const Stereo warm = noise(4096, 0.5f, 99);
  Stereo warmOut(4096);
  process(engine, warm, 0, warmOut, 4096);
  const skarnel::PreparedChain p = preparedChain(engine);
  const skarnel::ChainState& st = skarnel::EngineProbe::chainState(engine);
  skarnel::DetectorLanes detector;
  detector.load(st.detectorHighPass);
  skarnel::HighPassLanes curve;
  curve.load(st.curveHighPass);
  std::array<skarnel::BandPairLanes, 3> bands;
  for (int32_t pair = 0; pair < 3; ++pair) {
    bands[static_cast<size_t>(pair)].load(st.bandFilters[static_cast<size_t>(2 * pair)],
                                          st.bandFilters[static_cast<size_t>(2 * pair + 1)],
                                          INT32_MAX / 2, INT32_MAX / 2);
  }
  const Stereo in = noise(static_cast<size_t>(block), 0.5f, 777);
  float zero = 0.0f;
  benchmark::DoNotOptimize(zero);
  const skarnel::DenormalsOff denormalsOff;
  Double2 g = Double2::of(st.gainLeft, st.gainRight);
  float left = 0.0f;
  float right = 0.0f;
  for (auto _ : state) {
    for (int32_t i = 0; i < block; ++i) {
      const float l = in.left[static_cast<size_t>(i)] + left * zero;
      const float r = in.right[static_cast<size_t>(i)] + right * zero;
      const Double2 x = Double2::fromFloats(l, r);
      Double2 d = detector.step(x, l, r);
      for (auto& pair : bands) d = pair.filter(d);
      if (p.linked) g = skarnel::linkLanes(g);
      g = skarnel::envelopeStep(g, d, p);
      const Double2 w = skarnel::gainLanes(g, x, p);
      const Double2 c = curve.step(skarnel::shapeCurveEnd(skarnel::shapeCurveStart(w, p), p));
      const Double2 t = skarnel::atanClipArgument(c);
      skarnel::atanClipFinal(skarnel::atanClipApprox(skarnel::atanReduce(t), t), t)
          .store(left, right);
    }
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  report(state, state.iterations() * block);
}

// Exact silence once the state has settled: every stage on, after a burst
// and a minute of silence.
void BM_SilenceSettled(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  Engine engine;
  setEveryStageOn(engine);
  const Stereo burst = noise(4096, 1.0f, 54321);
  const Stereo silence(4096);
  Stereo out(4096);
  process(engine, burst, 0, out, 4096);
  for (int32_t i = 0; i < 44100 * 60 / 4096; ++i) process(engine, silence, 0, out, 4096);
  for (auto _ : state) process(engine, silence, 0, out, block);
  report(state, state.iterations() * block);
}

// Every stage on, a change of one parameter before each block of
// state.range(1) frames (index state.range(0); -1: no change), between two
// nearby values that keep every stage on. The cost of a change is this
// figure's excess over the one without changes at the same block size.
void BM_ParameterChange(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  const auto block = static_cast<int32_t>(state.range(1));
  Engine engine;
  setEveryStageOn(engine);
  const Stereo in = noise(1 << 17, 0.5f, 12345);
  Stereo out(static_cast<size_t>(block));
  size_t offset = 0;
  bool flip = false;
  const float base = index >= 0 ? kEveryStageOn[static_cast<size_t>(index)] : 0.0f;
  // Toward the middle of the range, so that both values stay inside it.
  const float other = base > 0.5f ? base - 0.01f : base + 0.01f;
  for (auto _ : state) {
    if (index >= 0) engine.setParameter(index, flip ? other : base);
    flip = !flip;
    process(engine, in, offset, out, block);
    offset += static_cast<size_t>(block);
    if (offset + static_cast<size_t>(block) > in.frames()) offset = 0;
  }
  report(state, state.iterations() * block);
}

void parameterChangeArgs(benchmark::internal::Benchmark* b) {
  for (int64_t block : {16, 512}) {
    for (int64_t index = -1; index < kNumParams; ++index) b->Args({index, block});
  }
}

// Clip curve state.range(0) (clipCurve() numbering: 1 Sinus, 2 Sinus wrap,
// 3 Sharp sinus, 4 Atan) with every stage on, or with state.range(1) 0 the
// compressor alone (band pairs and curve stage off), blocks of 512.
void BM_ClipCurve(benchmark::State& state) {
  constexpr std::array<float, 5> kClipValue = {0.0f, 0.3f, 0.45f, 0.65f, 1.0f};
  Engine engine;
  setEveryStageOn(engine);
  engine.setParameter(skarnel::kClip, kClipValue[static_cast<size_t>(state.range(0))]);
  if (state.range(1) == 0) {
    for (const int32_t index : {skarnel::kAffectHighs, skarnel::kAffectMids, skarnel::kAffectLows,
                                skarnel::kCurveShape}) {
      engine.setParameter(index, 0.5f);
    }
  }
  runSignal(state, engine, 512);
}

BENCHMARK(BM_Defaults)->Arg(512);
BENCHMARK(BM_EnvelopeFloor)->Arg(512);
BENCHMARK(BM_FrameLatencyFloor)->Arg(512);
BENCHMARK(BM_EveryStageOn)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536);
BENCHMARK(BM_ClipCurve)->ArgsProduct({{1, 2, 3, 4}, {1, 0}});
BENCHMARK(BM_ParameterChange)->Apply(parameterChangeArgs);
BENCHMARK(BM_SilenceAfterBurst)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_SilenceSettled)->Arg(32)->Arg(512)->Arg(4096);

}  // namespace
