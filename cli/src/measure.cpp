/*
 * Takes two kinds of curve from a plug-in: output level against input level for a steady sine, and
 * output sample against input sample for each option of its clip parameter. Each point or option
 * is measured on a fresh instance, so no state carries over to the next. The transfer points are
 * shared out among threads, while the clip options run one after another on the calling thread.
 */
#include "skarnel/cli/measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "skarnel/cli/levels.h"
#include "skarnel/cli/render.h"
#include "skarnel/cli/signals.h"
#include "skarnel/cli/text.h"
#include "skarnel/settled_level.h"

namespace skarnel::cli {

namespace {

constexpr double kClipFrom = -5.0;
constexpr double kClipTo = 5.0;
// 1001 points make 1000 steps of 0.01 over the ten units, and point 500 is exactly 0.
constexpr int kClipPoints = 1001;

// Output level of a steady sine of `peakDb` through a fresh instance.
double instanceLevelDb(const host::Module& module, const PluginSettings& settings,
                       const TransferOptions& options, double peakDb) {
  const auto instance = createInstance(module);
  prepareInstance(*instance, options.sampleRate, kDefaultBlockSize, settings);
  BlockRenderer renderer(*instance, 2, kDefaultBlockSize);
  const double level = settledLevelDb(
      [&](const float* in, float* out, int32_t frames) { renderer.process(in, out, frames); },
      [] { stopIfInterrupted("the transfer curve"); }, options.sampleRate, options.toneHz, peakDb,
      kDefaultBlockSize);
  instance->suspend();
  return level;
}

}  // namespace

TransferCurve measureTransferCurve(const host::Module& module, const PluginSettings& settings,
                                   const TransferOptions& options) {
  TransferCurve curve;
  curve.toneHz = options.toneHz;
  // The small addition saves the last point from rounding: from 0 to 0.3 in steps of 0.1 the
  // quotient is 2.9999999999999996, which would floor to 2 and lose the point at 0.3.
  const int points =
      static_cast<int>(std::floor((options.toDb - options.fromDb) / options.stepDb + 1e-9)) + 1;
  for (int i = 0; i < points; ++i) curve.inputDb.push_back(options.fromDb + i * options.stepDb);
  // Sized before the threads start, so each result goes to its own element without a lock or a
  // reallocation.
  curve.outputDb.assign(curve.inputDb.size(), 0.0);

  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto work = [&] {
    // fetch_add hands out each index once, so a slow point holds up only its own thread.
    for (size_t i = next.fetch_add(1); i < curve.inputDb.size(); i = next.fetch_add(1)) {
      try {
        curve.outputDb[i] = instanceLevelDb(module, settings, options, curve.inputDb[i]);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        // An exception leaving a thread would end the process. The first one is kept for the
        // calling thread to rethrow.
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const int count = std::clamp(options.jobs, 1, std::max(points, 1));
  // Starts at 1 because the calling thread works too; with one job no thread is made.
  for (int t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  // The threads must end before the rethrow: they use this function's locals, and destroying a
  // joinable std::thread terminates the program.
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return curve;
}

int32_t findClipParameter(ParameterAccess& parameters) {
  for (int32_t i = 0; i < parameters.count(); ++i) {
    if (normaliseName(parameters.name(i)).find("clip") == std::string::npos) continue;
    // A matching name is not enough; a parameter without listed options is passed over.
    if (!listOptions(parameters, i).empty()) return i;
  }
  return -1;
}

ClipCurves measureClipCurves(const host::Module& module, int32_t parameterCount, float sampleRate) {
  ClipCurves curves;
  const auto probe = createInstance(module);
  PluginParameters parameters(*probe);
  const int32_t index = findClipParameter(parameters);
  if (index < 0) return curves;
  const auto options = listOptions(parameters, index);

  for (int i = 0; i < kClipPoints; ++i) {
    curves.inputs.push_back(kClipFrom + (kClipTo - kClipFrom) * i / (kClipPoints - 1));
  }
  std::vector<float> in(2 * kClipPoints);
  for (int i = 0; i < kClipPoints; ++i) {
    in[2 * i] = in[2 * i + 1] = static_cast<float>(curves.inputs[i]);
  }
  std::vector<float> out(2 * kClipPoints);
  for (const ParameterOption& option : options) {
    const auto instance = createInstance(module);
    // The whole ramp goes through as one block, with only the clip parameter requested.
    prepareInstance(*instance, sampleRate, kClipPoints, {parameterCount, {{index, option.value}}});
    BlockRenderer renderer(*instance, 2, kClipPoints);
    renderer.process(in.data(), out.data(), kClipPoints);
    instance->suspend();
    std::vector<double> outputs;
    // Both channels got the same input, so the first stands for both.
    for (int i = 0; i < kClipPoints; ++i) outputs.push_back(out[2 * i]);
    curves.names.push_back(option.text);
    curves.outputs.push_back(std::move(outputs));
  }
  return curves;
}

}  // namespace skarnel::cli
