// The VST 3 module's process against the VST 2 plug-in's processReplacing,
// both loaded through the test host, on format_bench.h's blocks:
//   Vst2ProcessReplacing   the VST 2 plug-in
//   Vst3Process            the VST 3 module, no parameter changes
//   Vst3ProcessAutomated/N N points of one parameter in every block, each
//                          splitting the block (a point per frame at 512)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../format_bench.h"
#include "skarnel/vst3_host.h"

namespace {

using namespace skarnel;
using namespace skarnel::formatbench;

BENCHMARK(Vst2ProcessReplacing)->ComputeStatistics("min", fastest);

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
BENCHMARK(Vst3Process)->ComputeStatistics("min", fastest);

void Vst3ProcessAutomated(benchmark::State& state) {
  run(state, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(Vst3ProcessAutomated)
    ->ComputeStatistics("min", fastest)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(512);

}  // namespace
