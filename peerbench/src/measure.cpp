/*
 * Measures how long VST 2 effects take per frame, for each pair of a cell (a block size and a
 * signal) and a subject (a plug-in with its settings). measure() first creates and sets up an
 * instance for every pair, then lets each one settle on noise, and only then times them all in
 * rounds. A Rig keeps an instance together with its buffers, while the input signals are shared by
 * all. The results are indexed by cell first and by subject second.
 */
#include "measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace skarnel::peerbench {

namespace {

// Deterministic white noise, uniform in [-amplitude, amplitude).
std::vector<float> noise(size_t frames, float amplitude, uint32_t seed) {
  std::vector<float> samples(frames);
  uint32_t state = seed;
  for (float& sample : samples) {
    // The unsigned state wraps modulo 2^32 by design. Read as signed and scaled by 2^-31 it covers
    // -1 to 1: a state of 2^30 gives 0.5, and with an amplitude of 0.5 the sample is 0.25.
    state = state * 1664525u + 1013904223u;
    sample = amplitude * static_cast<float>(static_cast<int32_t>(state) * 0x1p-31);
  }
  return samples;
}

constexpr float kNoiseAmplitude = 0.5f;
constexpr double kBurstSeconds = 0.1;

// One instance set up for a run, with its buffers. Inputs beyond the first
// two (a sidechain) get the main signal, left and right in turn.
class Rig {
 public:
  // The initialisers run in the order the members are declared, so instance_ must stay the first:
  // the sizes are read from it. At least two channels are kept on each side, so output(0) and
  // output(1) exist even for a mono effect.
  Rig(std::unique_ptr<host::Instance> instance, int32_t block)
      : instance_(std::move(instance)),
        inputs_(static_cast<size_t>(std::max(instance_->numInputs(), 2))),
        outputBuffers_(static_cast<size_t>(std::max(instance_->numOutputs(), 2)),
                       std::vector<float>(static_cast<size_t>(block))),
        outputs_(outputBuffers_.size()) {
    // These pointers lead into the heap storage of the inner vectors. Moving a Rig hands that
    // storage over, so they stay valid when the list of pairs grows; resizing a buffer would break
    // them.
    for (size_t i = 0; i < outputs_.size(); ++i) outputs_[i] = outputBuffers_[i].data();
  }

  host::Instance& instance() { return *instance_; }
  // Each block starts again at the front of the buffer, so this shows only the last block
  // processed.
  const std::vector<float>& output(size_t channel) const { return outputBuffers_[channel]; }

  // Processes `frames` frames of (left, right) from `offset` in blocks.
  void process(const std::vector<float>& left, const std::vector<float>& right, size_t offset,
               int32_t frames, int32_t block) {
    for (int32_t done = 0; done < frames; done += block) {
      // The last block is shorter when frames is not a multiple of block: 1000 frames in blocks of
      // 512 go as 512 and 488.
      const int32_t n = std::min(block, frames - done);
      for (size_t i = 0; i < inputs_.size(); ++i) {
        const std::vector<float>& source = i % 2 == 0 ? left : right;
        inputs_[i] = const_cast<float*>(source.data() + offset + done);
      }
      instance_->processReplacing(inputs_.data(), outputs_.data(), n);
    }
  }

 private:
  std::unique_ptr<host::Instance> instance_;
  std::vector<float*> inputs_;
  std::vector<std::vector<float>> outputBuffers_;
  std::vector<float*> outputs_;
};

// Sorts its own copy, so the caller's order stays. An even count takes the mean of the middle two:
// 1, 2, 3, 10 gives 2.5. The list must not be empty, so at least one round has to run.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

std::unique_ptr<host::Module> loadModule(const std::string& path, std::string* error) {
  return host::Module::load(path, error);
}

namespace {

// The host's answers. The callback has no context of its own; the benchmark
// creates and runs its instances on one thread, one configuration at a time.
constexpr int32_t kGetSampleRate = 16;
constexpr int32_t kGetBlockSize = 17;
std::atomic<float> hostRate{44100.0f};
std::atomic<int32_t> hostBlock{512};

intptr_t VST2_CALL benchHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                     intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case kGetSampleRate:
      return static_cast<intptr_t>(hostRate.load());
    case kGetBlockSize:
      return hostBlock.load();
    default:
      return host::defaultHostCallback(effect, opcode, index, value, ptr, opt);
  }
}

}  // namespace

std::unique_ptr<host::Instance> createInstance(const host::Module& module, float rate,
                                               int32_t block, std::string* error) {
  // Set before the instance exists, since a plug-in may ask for the rate and block size while it
  // is being created.
  hostRate = rate;
  hostBlock = block;
  auto instance = host::Instance::create(module, error, benchHostCallback);
  // Hosts open an instance before anything else; some plug-ins build their
  // processor only then.
  if (instance) instance->dispatch(vst2::effOpen);
  return instance;
}

std::vector<std::vector<Result>> measure(std::vector<Subject>& subjects,
                                         const std::vector<Cell>& cells, const RunConfig& config,
                                         std::string* error) {
  const auto roundFrames = static_cast<int32_t>(config.secondsPerRound * config.rate);
  const auto burstFrames = static_cast<int32_t>(kBurstSeconds * config.rate);
  int32_t longest = std::max(roundFrames, burstFrames);
  // Every pass reads its signal from the start and may need one whole block even when that is
  // longer than a round, so the signals must cover the longest block too.
  for (const Cell& cell : cells) longest = std::max(longest, cell.block);
  const std::vector<float> noiseLeft = noise(static_cast<size_t>(longest), kNoiseAmplitude, 11);
  const std::vector<float> noiseRight = noise(static_cast<size_t>(longest), kNoiseAmplitude, 12);
  const std::vector<float> zeros(static_cast<size_t>(longest), 0.0f);

  struct Pair {
    size_t cell;
    size_t subject;
    int32_t frames;  // per round, whole blocks
    Rig rig;
    std::vector<double> times;
  };
  std::vector<Pair> pairs;
  std::vector<std::vector<Result>> results(cells.size(), std::vector<Result>(subjects.size()));
  for (size_t c = 0; c < cells.size(); ++c) {
    const int32_t block = cells[c].block;
    // Rounds down to whole blocks, but to no fewer than one: 44100 frames in blocks of 512 give 86
    // blocks, 44032 frames.
    const int32_t frames = std::max(1, roundFrames / block) * block;
    for (size_t s = 0; s < subjects.size(); ++s) {
      auto instance = createInstance(*subjects[s].module, config.rate, block, error);
      // One failed instance gives up the whole measurement: the caller gets an empty list and the
      // reason in error.
      if (!instance) return {};
      instance->setSampleRate(config.rate);
      instance->setBlockSize(block);
      for (const auto& [index, value] : subjects[s].settings) instance->setParameter(index, value);
      instance->resume();
      pairs.push_back({c, s, frames, Rig(std::move(instance), block), {}});
    }
  }

  // Settling: a round of noise for every pair; on noise, the level change
  // is read from a second one.
  const int32_t settle = std::max(1, roundFrames / 2);
  for (Pair& pair : pairs) {
    const int32_t block = cells[pair.cell].block;
    const int32_t frames = std::min(pair.frames, static_cast<int32_t>(noiseLeft.size()));
    pair.rig.process(noiseLeft, noiseRight, 0, frames, block);
    if (cells[pair.cell].signal != Signal::kNoise) continue;
    double in = 0.0;
    double out = 0.0;
    // Goes block by block because the output must be read before the next block overwrites it.
    // Whole blocks within half a round are used, at least one: 22050 frames hold 43 blocks of 512.
    for (int32_t done = 0; done + block <= std::max(settle, block); done += block) {
      pair.rig.process(noiseLeft, noiseRight, static_cast<size_t>(done), block, block);
      for (int32_t i = 0; i < block; ++i) {
        const auto at = static_cast<size_t>(done + i);
        in += static_cast<double>(noiseLeft[at]) * noiseLeft[at] +
              static_cast<double>(noiseRight[at]) * noiseRight[at];
        const double l = pair.rig.output(0)[static_cast<size_t>(i)];
        const double r = pair.rig.output(1)[static_cast<size_t>(i)];
        out += l * l + r * r;
      }
    }
    // The sums are energies, hence the factor 10: a quarter of the energy gives about -6 dB. A
    // silent output has no finite level and gives minus infinity.
    results[pair.cell][pair.subject].levelChangeDb =
        out > 0.0 && in > 0.0 ? 10.0 * std::log10(out / in) : -HUGE_VAL;
  }

  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < config.rounds; ++round) {
    // Every pair runs once per round, so a slow spell of the machine is spread over the subjects
    // and does not fall on one alone.
    for (Pair& pair : pairs) {
      const Cell& cell = cells[pair.cell];
      const bool silence = cell.signal == Signal::kSilenceAfterBurst;
      if (silence) {
        // The burst comes before the clock starts. It leaves the effect with a signal just past,
        // so the timed part covers the silence that follows, including any decay.
        const int32_t burst = std::max(1, burstFrames / cell.block) * cell.block;
        pair.rig.process(noiseLeft, noiseRight, 0, burst, cell.block);
      }
      const Clock::time_point start = Clock::now();
      pair.rig.process(silence ? zeros : noiseLeft, silence ? zeros : noiseRight, 0, pair.frames,
                       cell.block);
      const Clock::time_point end = Clock::now();
      // Dividing by the pair's own frame count makes different block sizes comparable, as their
      // rounds differ in length.
      pair.times.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                           pair.frames);
    }
  }
  for (Pair& pair : pairs) {
    Result& result = results[pair.cell][pair.subject];
    // The median keeps a few disturbed rounds from shifting the figure; the minimum shows the
    // least disturbed one.
    result.nsPerFrame = median(pair.times);
    result.minNsPerFrame = *std::min_element(pair.times.begin(), pair.times.end());
  }
  return results;
}

}  // namespace skarnel::peerbench
