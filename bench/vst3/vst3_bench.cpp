// The VST 3 module's process against the VST 2 plug-in's processReplacing,
// both loaded through the test host, blocks of 512 stereo frames of noise,
// every stage on. Frames count as items, so items/s compare directly:
//   Vst2ProcessReplacing   the VST 2 plug-in
//   Vst3Process            the VST 3 module, no parameter changes
//   Vst3ProcessAutomated/N N points of one parameter in every block, each
//                          splitting the block (a point per frame at 512)
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skarnel/host.h"
#include "skarnel/vst3_host.h"

namespace {

using namespace skarnel;
constexpr int32_t kBlock = 512;
// Every stage on: compressor, the three bands, curve and clip.
constexpr std::array<double, 11> kSettings = {0.3, 0.2, 0.7, 0.1, 0.6, 0.8,
                                              0.2, 0.4, 0.7, 0.8, 0.5};

struct Buffers {
  std::vector<float> left = noise(1), right = noise(2), outLeft = std::vector<float>(kBlock),
                     outRight = std::vector<float>(kBlock);
  float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};

  static std::vector<float> noise(uint32_t seed) {
    std::vector<float> samples(kBlock);
    for (float& sample : samples) {
      seed = seed * 1664525u + 1013904223u;
      sample = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f * 0.5f;
    }
    return samples;
  }
};

void Vst2ProcessReplacing(benchmark::State& state) {
  std::string error;
  auto module = host::Module::load(SKARNEL_PLUGIN, &error);
  auto instance = module ? host::Instance::create(*module, &error) : nullptr;
  if (!instance) return state.SkipWithError(error.c_str());
  for (size_t i = 0; i < kSettings.size(); ++i) {
    instance->setParameter(static_cast<int32_t>(i), static_cast<float>(kSettings[i]));
  }
  Buffers buffers;
  for (auto _ : state) {
    instance->processReplacing(buffers.in, buffers.out, kBlock);
    benchmark::DoNotOptimize(buffers.outLeft.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(Vst2ProcessReplacing);

void run(benchmark::State& state, int32_t points) {
  std::string error;
  auto module = host::vst3::Module::load(SKARNEL_VST3, &error);
  auto instance = module ? host::vst3::Instance::create(*module, &error) : nullptr;
  if (!instance) return state.SkipWithError(error.c_str());
  host::vst3::ParameterChanges settings;
  for (size_t i = 0; i < kSettings.size(); ++i) {
    settings.add(static_cast<vst3::ParamID>(i), 0, kSettings[i]);
  }
  instance->flush(&settings);
  host::vst3::ParameterChanges automation;
  for (int32_t p = 0; p < points; ++p) {
    automation.add(4, p * kBlock / points, 0.5 + 0.2 * p / points);  // Threshold
  }
  Buffers buffers;
  for (auto _ : state) {
    instance->process(buffers.in, buffers.out, kBlock, points > 0 ? &automation : nullptr);
    benchmark::DoNotOptimize(buffers.outLeft.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void Vst3Process(benchmark::State& state) { run(state, 0); }
BENCHMARK(Vst3Process);

void Vst3ProcessAutomated(benchmark::State& state) {
  run(state, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(Vst3ProcessAutomated)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
