// The CLAP plug-in's process against the VST 2 plug-in's processReplacing,
// both loaded through the test host, on format_bench.h's blocks:
//   Vst2ProcessReplacing    the VST 2 plug-in
//   ClapProcess             the CLAP plug-in, no events
//   ClapProcessMetered      the same with a host that reads the meter
//   ClapProcessEvents/N     N value events of one parameter in every block,
//                           each splitting the block (one per frame at 512)
//   ClapProcessModulated/N  the same as modulation offsets
//   ClapProcessBypassed     bypassed: the chain runs, the input passes
// For the comparison: --benchmark_repetitions=20
// --benchmark_enable_random_interleaving=true, and read the "min" rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../format_bench.h"
#include "skarnel/clap_host.h"
#include "skarnel/parameter_info.h"

namespace {

using namespace skarnel;
using namespace skarnel::formatbench;
namespace ch = host::clap_host;

BENCHMARK(Vst2ProcessReplacing)->ComputeStatistics("min", fastest);

enum class Kind { kNone, kMetered, kValues, kModulation, kBypassed };

// The input event list, made once: the host's cost stays out of the figures.
struct Events {
  std::vector<clap::event_param_value> events;
  clap::input_events list{this, size, get};

  static uint32_t CLAP_CALL size(const clap::input_events* l) {
    return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->events.size());
  }
  static const clap::event_header* CLAP_CALL get(const clap::input_events* l, uint32_t i) {
    return &static_cast<const Events*>(l->ctx)->events[i].header;
  }
  void add(uint32_t time, uint16_t type, clap::id id, double value) {
    clap::event_param_value e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, type, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    events.push_back(e);
  }
};

void run(benchmark::State& state, Kind kind, int32_t points) {
  std::string error;
  auto module = ch::Module::load(SKARNEL_CLAP, &error);
  auto instance = module ? ch::Instance::create(*module, &error) : nullptr;
  if (!instance) return state.SkipWithError(error.c_str());
  std::vector<ch::Event> settings;
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const auto id = static_cast<int32_t>(i);
    settings.push_back(
        {0, clap::kEventParamValue, static_cast<clap::id>(i), hostValue(id, kSettings[i])});
  }
  if (kind == Kind::kBypassed) settings.push_back({0, clap::kEventParamValue, 1000, 1.0});
  instance->flush(settings);
  if (!instance->activate(44100.0, 1, kBlock) || !instance->startProcessing()) {
    return state.SkipWithError("not activated");
  }
  Events events;
  for (int32_t p = 0; p < points; ++p) {
    const auto time = static_cast<uint32_t>(p * kBlock / points);
    if (kind == Kind::kModulation) {
      events.add(time, clap::kEventParamMod, kThreshold, -6.0 * p / points);
    } else {
      events.add(time, clap::kEventParamValue, kThreshold, -30.0 + 10.0 * p / points);
    }
  }
  Buffers buffers;
  clap::audio_buffer in{buffers.in, nullptr, 2, 0, 0};
  clap::audio_buffer out{buffers.out, nullptr, 2, 0, 0};
  clap::process call{-1, kBlock, nullptr, &in, &out, 1, 1, &events.list, nullptr};
  const clap::plugin* plugin = instance->plugin();
  const auto* meter =
      instance->extension<clap::plugin_gain_adjustment_metering>(clap::kExtGainAdjustmentMetering);
  for (auto _ : state) {
    plugin->process(plugin, &call);
    if (kind == Kind::kMetered) benchmark::DoNotOptimize(meter->get(plugin));
    benchmark::DoNotOptimize(buffers.outLeft.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void ClapProcess(benchmark::State& state) { run(state, Kind::kNone, 0); }
BENCHMARK(ClapProcess)->ComputeStatistics("min", fastest);

void ClapProcessMetered(benchmark::State& state) { run(state, Kind::kMetered, 0); }
BENCHMARK(ClapProcessMetered)->ComputeStatistics("min", fastest);

void ClapProcessEvents(benchmark::State& state) {
  run(state, Kind::kValues, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(ClapProcessEvents)->ComputeStatistics("min", fastest)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

void ClapProcessModulated(benchmark::State& state) {
  run(state, Kind::kModulation, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(ClapProcessModulated)->ComputeStatistics("min", fastest)->Arg(8)->Arg(512);

void ClapProcessBypassed(benchmark::State& state) { run(state, Kind::kBypassed, 0); }
BENCHMARK(ClapProcessBypassed)->ComputeStatistics("min", fastest);

}  // namespace
