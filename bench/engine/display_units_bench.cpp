// The display-units rule's cost per call: a host value (an LV2 port that
// moved, a VST 3 plain value, a CLAP parameter event) and a number or a
// typed text in display units turned into the normalised value, for every
// parameter (the decibel ones: each reading takes the engine's log10; Big
// freq., Attack and Release: their exp). The CLAP and LV2 plug-ins pay the
// first on the audio thread for each event or control that moved.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "skarnel/parameter_info.h"

namespace {

void BM_HostValue(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  // Across the host values' range, -80 to +10 dB for Threshold.
  const double low = skarnel::hostValue(index, 0.0f);
  const double high = skarnel::hostValue(index, 1.0f);
  const double step = (high - low) / 997.0;
  double value = low;
  for (auto _ : state) {
    benchmark::DoNotOptimize(skarnel::normalisedForHostValue(index, value));
    value = value + step > high ? low : value + step;
  }
}

void BM_DisplayValue(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  // Across the finite readings, and a little beyond them.
  const skarnel::DisplayRange range = skarnel::displayRange(index);
  const double low = range.lowestFinite - 1.0;
  const double high = range.highestFinite + 1.0;
  const double step = (high - low) / 997.0;
  double value = low;
  for (auto _ : state) {
    benchmark::DoNotOptimize(skarnel::normalisedForDisplayValue(index, value));
    value = value + step > high ? low : value + step;
  }
}

void BM_TypedText(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  const char* text = index == skarnel::kClip     ? "sharp"
                     : index == skarnel::kAttack ? "10 ms"
                                                 : "-20 dB";
  for (auto _ : state) benchmark::DoNotOptimize(skarnel::resolveDisplayText(index, text));
}

void BM_DecibelText(benchmark::State& state) {
  float x = 0.3f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(skarnel::displayText(skarnel::kThreshold, x));
    x = x < 0.99f ? x + 0.001f : 0.3f;
  }
}

}  // namespace

BENCHMARK(BM_HostValue)->DenseRange(0, skarnel::kNumParams - 1);
BENCHMARK(BM_DisplayValue)->DenseRange(0, skarnel::kNumParams - 1);
BENCHMARK(BM_TypedText)->Arg(skarnel::kThreshold)->Arg(skarnel::kAttack)->Arg(skarnel::kClip);
BENCHMARK(BM_DecibelText);
