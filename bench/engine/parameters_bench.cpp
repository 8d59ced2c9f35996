// setParameter under a storm: 8 threads change parameters of one instance as
// fast as they can while an audio thread processes blocks of 64 frames. Each
// call is timed on its own; the counters give the mean and the worst call
// over the whole storm, and how many calls took longer than 0.1 ms. The
// figures are wall-clock time: on a busy machine the worst call is the one
// the scheduler interrupted. A host calls setParameter from its audio thread for
// automation, so the worst call is the figure that matters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "skarnel/engine.h"

namespace {

using skarnel::Engine;
using skarnel::kNumParams;
using Clock = std::chrono::steady_clock;

struct CallTimes {
  double totalNs = 0.0;
  double worstNs = 0.0;
  int64_t calls = 0;
  int64_t over100us = 0;
};

CallTimes storm(Engine& engine, int writers, int callsPerWriter) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<CallTimes> times(static_cast<size_t>(writers));
  std::thread audio([&] {
    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    const float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {left.data(), right.data()};
    while (!go.load()) std::this_thread::yield();
    while (!stop.load(std::memory_order_relaxed)) {
      engine.processReplacing(inputs, outputs, 64);
      benchmark::DoNotOptimize(left.data());
    }
  });
  std::vector<std::thread> pool;
  for (int w = 0; w < writers; ++w) {
    pool.emplace_back([&, w] {
      CallTimes& mine = times[static_cast<size_t>(w)];
      uint32_t s = 0x9E3779B9u * static_cast<uint32_t>(w + 1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < callsPerWriter; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const int32_t index = static_cast<int32_t>(s % kNumParams);
        const float value = static_cast<float>(s >> 8) * 0x1p-24f;
        const auto start = Clock::now();
        engine.setParameter(index, value);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        mine.totalNs += ns;
        mine.worstNs = std::max(mine.worstNs, ns);
        ++mine.calls;
        mine.over100us += ns > 100000.0 ? 1 : 0;
      }
    });
  }
  go = true;
  for (std::thread& thread : pool) thread.join();
  stop = true;
  audio.join();
  CallTimes all;
  for (const CallTimes& t : times) {
    all.totalNs += t.totalNs;
    all.worstNs = std::max(all.worstNs, t.worstNs);
    all.calls += t.calls;
    all.over100us += t.over100us;
  }
  return all;
}

void BM_SetParameterStorm(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  CallTimes all;
  for (auto _ : state) {
    Engine engine;
    const CallTimes round = storm(engine, writers, 100000);
    all.totalNs += round.totalNs;
    all.worstNs = std::max(all.worstNs, round.worstNs);
    all.calls += round.calls;
    all.over100us += round.over100us;
  }
  state.counters["mean_ns"] = all.totalNs / static_cast<double>(std::max<int64_t>(all.calls, 1));
  state.counters["worst_us"] = all.worstNs / 1000.0;
  state.counters["calls"] = static_cast<double>(all.calls);
  // A busy machine preempts any thread now and then; calls that keep going
  // through the work of others show up here by the thousand.
  state.counters["over_100us"] = static_cast<double>(all.over100us);
}

}  // namespace

BENCHMARK(BM_SetParameterStorm)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond);
