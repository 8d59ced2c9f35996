// What the benchmarks of the newer formats (VST 3, CLAP) share: blocks of
// 512 stereo frames of noise, settings under which every stage is on, and
// the VST 2 plug-in's processReplacing on them to compare with (the plug-in
// at SKARNEL_PLUGIN). Frames count as items, so items/s compare directly.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skarnel/host.h"

namespace skarnel::formatbench {

constexpr int32_t kBlock = 512;
// Every stage on: compressor, the three bands, curve and clip.
constexpr std::array<float, 11> kSettings = {0.3f, 0.2f, 0.7f, 0.1f, 0.6f, 0.8f,
                                             0.2f, 0.4f, 0.7f, 0.8f, 0.5f};

// On a shared machine the fastest repetition shows the cost best:
// --benchmark_repetitions=N adds it beside the mean and the median.
inline double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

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

inline void Vst2ProcessReplacing(benchmark::State& state) {
  std::string error;
  auto module = host::Module::load(SKARNEL_PLUGIN, &error);
  auto instance = module ? host::Instance::create(*module, &error) : nullptr;
  if (!instance) return state.SkipWithError(error.c_str());
  for (size_t i = 0; i < kSettings.size(); ++i) {
    instance->setParameter(static_cast<int32_t>(i), kSettings[i]);
  }
  Buffers buffers;
  for (auto _ : state) {
    instance->processReplacing(buffers.in, buffers.out, kBlock);
    benchmark::DoNotOptimize(buffers.outLeft.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace skarnel::formatbench
