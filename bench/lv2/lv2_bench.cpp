// Cost per frame of the LV2 binary's run() against the VST binary's
// processReplacing, on the same noise in the same blocks, at the defaults
// (gain only) and with every stage on; the LV2 plug-in with its meter
// connected (as hosts connect it) and without.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports.h"
#include "skarnel/engine.h"
#include "skarnel/host.h"
#include "skarnel/parameters.h"

namespace {

using namespace skarnel;

// Indexed by parameter number, in step with kDefaultValues. Places without a value are filled with
// 0, so a parameter added at the end needs its own value here.
constexpr std::array<float, kNumParams> kEveryStageOn = {0.5f, 0.0f, 1.0f, 0.0f, 0.6f,  0.8f, 0.3f,
                                                         0.4f, 0.6f, 0.9f, 1.0f, 0.25f, 1.0f};
// 131072 frames, about 3 s at 44100 Hz. The block sizes below, 64, 512 and 4096, each divide it
// without a remainder.
constexpr size_t kSignalFrames = 1 << 17;

// A xorshift generator: the same seed gives each benchmark the same signal. The seed must not be
// 0, as the state would then stay 0 and each sample would be -0.5.
std::vector<float> noise(uint32_t seed) {
  std::vector<float> out(kSignalFrames);
  uint32_t s = seed;
  for (float& x : out) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The top 24 bits fit a float exactly. Scaling by 2^-23 gives 0 to just under 2, so x lies in
    // [-0.5, 0.5); s >> 8 = 0x800000 gives 0.
    x = 0.5f * (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f);
  }
  return out;
}

void report(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  // The rate is frames per second, and kInvert turns it into seconds per frame: one million frames
  // in 2 ms show as 2 ns.
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Blocks of state.range(0) frames taken in turn from the noise; `process`
// gets the offset into it and the block length.
template <typename Process>
void runBlocks(benchmark::State& state, Process process) {
  const auto block = static_cast<size_t>(state.range(0));
  size_t offset = 0;
  for (auto _ : state) {
    process(offset, block);
    offset += block;
    // Wraps before a block would read past the end: at 512 frames, the 256th block moves offset to
    // 131072 and the next starts at 0. The first block is not checked, so it must fit in
    // kSignalFrames.
    if (offset + block > kSignalFrames) offset = 0;
  }
  report(state, state.iterations() * state.range(0));
}

void vst(benchmark::State& state, bool everyStageOn) {
  std::string error;
  const auto module = host::Module::load(SKARNEL_PLUGIN_PATH, &error);
  if (module == nullptr) throw std::runtime_error(error);
  const auto instance = host::Instance::create(*module, &error);
  if (instance == nullptr) throw std::runtime_error(error);
  instance->setSampleRate(44100.0f);
  instance->setBlockSize(static_cast<int32_t>(state.range(0)));
  for (int32_t i = 0; i < kNumParams; ++i) {
    instance->setParameter(i, everyStageOn ? kEveryStageOn[i] : kDefaultValues[i]);
  }
  instance->resume();
  std::vector<float> left = noise(1), right = noise(2);
  std::vector<float> outLeft(kSignalFrames), outRight(kSignalFrames);
  runBlocks(state, [&](size_t offset, size_t frames) {
    float* in[2] = {left.data() + offset, right.data() + offset};
    float* out[2] = {outLeft.data(), outRight.data()};
    instance->processReplacing(in, out, static_cast<int32_t>(frames));
    benchmark::DoNotOptimize(outLeft.data());
    // Together with DoNotOptimize this makes the compiler treat the output as read, so the writes
    // to it are kept.
    benchmark::ClobberMemory();
  });
}

void lv2(benchmark::State& state, bool everyStageOn, bool meter) {
  // RTLD_NOW resolves symbols here, so a missing one fails at load and no lazy binding falls into
  // the timed loop.
  void* handle = dlopen(SKARNEL_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
  const LV2_Descriptor* d = entry(0);
  const LV2_Feature* const features[1] = {nullptr};
  LV2_Handle plugin = d->instantiate(d, 44100.0, "", features);
  std::array<float, lv2::kNumControlPorts> controls{};
  for (uint32_t i = 0; i < lv2::kNumControlPorts; ++i) {
    const auto index = static_cast<int32_t>(i);
    controls[i] =
        lv2::portValue(index, everyStageOn ? kEveryStageOn[index] : kDefaultValues[index]);
    // The plug-in gets an address, not a value, so controls must stay alive and in place until the
    // last run. Port i carries parameter i.
    d->connect_port(plugin, i, &controls[i]);
  }
  float reduction = 0.0f;
  d->connect_port(plugin, lv2::kGainReductionPort, meter ? &reduction : nullptr);
  d->activate(plugin);
  std::vector<float> left = noise(1), right = noise(2);
  std::vector<float> outLeft(kSignalFrames), outRight(kSignalFrames);
  d->connect_port(plugin, lv2::kOutputLeftPort, outLeft.data());
  d->connect_port(plugin, lv2::kOutputRightPort, outRight.data());
  runBlocks(state, [&](size_t offset, size_t frames) {
    // run takes no buffers, so the inputs are reconnected for each block and these two calls count
    // in the measured time. The outputs stay connected to the start of their buffers.
    d->connect_port(plugin, lv2::kInputLeftPort, left.data() + offset);
    d->connect_port(plugin, lv2::kInputRightPort, right.data() + offset);
    d->run(plugin, static_cast<uint32_t>(frames));
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(reduction);
    benchmark::ClobberMemory();
  });
  // The library is closed last: d and the functions it points to live in it.
  d->deactivate(plugin);
  d->cleanup(plugin);
  dlclose(handle);
}

// The engine alone, with and without the smallest gain that the meter reads.
void engine(benchmark::State& state, bool everyStageOn, bool metered) {
  Engine e;
  for (int32_t i = 0; i < kNumParams; ++i) {
    e.setParameter(i, everyStageOn ? kEveryStageOn[i] : kDefaultValues[i]);
  }
  std::vector<float> left = noise(1), right = noise(2);
  std::vector<float> outLeft(kSignalFrames), outRight(kSignalFrames);
  float smallest = 1.0f;
  runBlocks(state, [&](size_t offset, size_t frames) {
    const float* in[2] = {left.data() + offset, right.data() + offset};
    float* out[2] = {outLeft.data(), outRight.data()};
    if (metered) {
      e.processReplacing(in, out, static_cast<int32_t>(frames), smallest);
    } else {
      e.processReplacing(in, out, static_cast<int32_t>(frames));
    }
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(smallest);
    benchmark::ClobberMemory();
  });
}

void BM_EngineDefaults(benchmark::State& state) { engine(state, false, false); }
void BM_EngineDefaultsMetered(benchmark::State& state) { engine(state, false, true); }
void BM_EngineEveryStageOn(benchmark::State& state) { engine(state, true, false); }
void BM_EngineEveryStageOnMetered(benchmark::State& state) { engine(state, true, true); }
void BM_VstDefaults(benchmark::State& state) { vst(state, false); }
void BM_VstEveryStageOn(benchmark::State& state) { vst(state, true); }
// The last flag connects the meter, so the plain names are the metered case here, while for the
// engine they are the unmetered one.
void BM_Lv2Defaults(benchmark::State& state) { lv2(state, false, true); }
void BM_Lv2EveryStageOn(benchmark::State& state) { lv2(state, true, true); }
void BM_Lv2EveryStageOnNoMeter(benchmark::State& state) { lv2(state, true, false); }
void BM_Lv2DefaultsNoMeter(benchmark::State& state) { lv2(state, false, false); }

BENCHMARK(BM_EngineDefaults)->Arg(512);
BENCHMARK(BM_EngineDefaultsMetered)->Arg(512);
BENCHMARK(BM_EngineEveryStageOn)->Arg(512);
BENCHMARK(BM_EngineEveryStageOnMetered)->Arg(512);
BENCHMARK(BM_VstDefaults)->Arg(512);
BENCHMARK(BM_Lv2Defaults)->Arg(512);
// Several block sizes separate the cost of a call from that of a frame: the fixed part is spread
// over 64 frames or over 4096.
BENCHMARK(BM_VstEveryStageOn)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Lv2EveryStageOn)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Lv2EveryStageOnNoMeter)->Arg(512);
BENCHMARK(BM_Lv2DefaultsNoMeter)->Arg(512);

}  // namespace
