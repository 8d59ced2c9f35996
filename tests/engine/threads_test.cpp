// Parameter changes from other threads while the audio thread processes: no
// data race (run under ThreadSanitizer), and once the writers have stopped and
// one more change has completed, the next frame uses the final settings.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "skarnel/parameters.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::Random;
using testing::StereoBuffer;

// Hands `engine`'s state to an engine built fresh with the same final values
// and checks both give the same frames and report the same settings.
void expectFinalSettingsInUse(Engine& engine) {
  Engine fresh;
  fresh.setSampleRate(engine.sampleRate());
  for (int32_t i = 0; i < kNumParams; ++i) fresh.setParameter(i, engine.getParameter(i));
  EngineProbe::chainState(fresh) = EngineProbe::chainState(engine);
  fresh.refreshDerived();  // the fresh engine takes its own settings at its next frame

  for (int32_t i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(testing::bitsOf(fresh.derivedSetting(i)), testing::bitsOf(engine.derivedSetting(i)))
        << i;
  }
  const RefreshProducts a = EngineProbe::refreshProducts(fresh);
  const RefreshProducts b = EngineProbe::refreshProducts(engine);
  EXPECT_EQ(a.attackStep, b.attackStep);
  EXPECT_EQ(a.releaseStep, b.releaseStep);
  EXPECT_EQ(a.ratioComplement, b.ratioComplement);
  EXPECT_EQ(a.curveAmount, b.curveAmount);
  EXPECT_EQ(EngineProbe::detectorCoefficients(fresh).a1,
            EngineProbe::detectorCoefficients(engine).a1);

  const StereoBuffer in = testing::noise(2000, 0.8f, 99);
  EXPECT_TRUE(
      testing::sameSamples(testing::process(fresh, in, 1), testing::process(engine, in, 1)));
}

// Audio thread: blocks of 64 frames until at least `blocks` blocks have run
// and the writers have made at least `writes` changes; answers whether every
// output was finite (all values the writers send are finite).
bool runAudio(Engine& engine, int blocks, const std::atomic<int>& writes, int minimumWrites) {
  const StereoBuffer in = testing::noise(64, 0.8f, 91);
  StereoBuffer out(64);
  const float* inputs[2] = {in.left.data(), in.right.data()};
  float* outputs[2] = {out.left.data(), out.right.data()};
  bool finite = true;
  for (int block = 0; block < blocks || writes.load(std::memory_order_relaxed) < minimumWrites;
       ++block) {
    engine.processReplacing(inputs, outputs, 64);
    finite = finite && testing::allFinite(out);
  }
  return finite;
}

void hammer(Engine& engine, uint32_t seed, int32_t firstIndex, int32_t lastIndex,
            const std::atomic<bool>& stop, std::atomic<int>& writes) {
  Random random(seed);
  while (!stop.load(std::memory_order_acquire)) {
    const int32_t index = firstIndex + random.below(lastIndex - firstIndex + 1);
    engine.setParameter(index, random.unit());
    writes.fetch_add(1, std::memory_order_relaxed);
  }
}

TEST(EngineThreads, OneWriterWhileTheAudioThreadRuns) {
  Engine engine;
  testing::setEveryStageOn(engine);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  // Indices -1 to 13: the two outside the table refresh only.
  std::thread writer(hammer, std::ref(engine), 5u, -1, kNumParams, std::cref(stop),
                     std::ref(writes));
  const bool finite = runAudio(engine, 3000, writes, 20000);
  stop = true;
  writer.join();
  EXPECT_TRUE(finite);
  EXPECT_GT(writes.load(), 0);

  engine.setParameter(kBigFreq, 0.37f);
  expectFinalSettingsInUse(engine);
}

// Several parameter threads at once, each with indices of its own, one setting
// sample rates, and a thread reading texts and values.
TEST(EngineThreads, SeveralWritersAndTextReaders) {
  Engine engine;
  testing::setEveryStageOn(engine);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread first(hammer, std::ref(engine), 6u, -1, 6, std::cref(stop), std::ref(writes));
  std::thread second(hammer, std::ref(engine), 7u, 7, kNumParams, std::cref(stop),
                     std::ref(writes));
  std::thread rates([&] {
    Random random(8);
    constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};
    while (!stop.load(std::memory_order_acquire)) engine.setSampleRate(kRates[random.below(3)]);
  });
  std::atomic<int> textRounds{0};
  std::atomic<float> sink{0.0f};
  std::thread reader([&] {
    std::array<char, 32> text{};
    float sum = 0.0f;
    int rounds = 0;
    while (!stop.load(std::memory_order_acquire)) {
      for (int32_t i = 0; i < kNumParams; ++i) {
        engine.getParameterDisplay(i, text.data());
        engine.getParameterName(i, text.data());
        sum += engine.getParameter(i) + engine.derivedSetting(i);
      }
      sum += EngineProbe::refreshProducts(engine).attackStep +
             EngineProbe::detectorCoefficients(engine).b0;
      ++rounds;
    }
    textRounds = rounds;
    sink = sum;
  });
  const bool finite = runAudio(engine, 3000, writes, 20000);
  stop = true;
  for (std::thread* t : {&first, &second, &rates, &reader}) t->join();
  EXPECT_TRUE(finite);
  EXPECT_GT(textRounds.load(), 0);

  engine.setSampleRate(48000.0f);
  engine.setParameter(kBigFreq, 0.61f);
  expectFinalSettingsInUse(engine);
}

// Two threads setting the same index at once: whichever call lands last, the
// stored value and the derived setting (hence the value text and the audio)
// must describe the same value.
TEST(EngineThreads, TwoWritersOfOneIndexLeaveValueAndSettingAgreeing) {
  Engine engine;
  constexpr int kRounds = 20000;
  std::barrier sync(2);
  int mismatches = 0;
  const auto writer = [&](uint32_t seed, bool checks) {
    Random random(seed);
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < 4; ++k) engine.setParameter(kAffectMids, random.unit());
      sync.arrive_and_wait();
      if (checks &&
          testing::bitsOf(engine.derivedSetting(kAffectMids)) !=
              testing::bitsOf(mapParameter(kAffectMids, engine.getParameter(kAffectMids)))) {
        ++mismatches;
      }
      sync.arrive_and_wait();
    }
  };
  std::thread a(writer, 1u, true);
  std::thread b(writer, 2u, false);
  a.join();
  b.join();
  EXPECT_EQ(mismatches, 0) << "of " << kRounds << " rounds";
}

// Threads that start each trial together and wait for each other at its end,
// spinning: a trial is a few calls, far shorter than a sleep and a wake.
class SpinBarrier {
 public:
  explicit SpinBarrier(int parties) : parties_(parties) {}
  void arriveAndWait() {
    const int generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parties_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    for (int spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins) {
      if (spins > 64) std::this_thread::yield();
    }
  }

 private:
  const int parties_;
  std::atomic<int> arrived_{0};
  std::atomic<int> generation_{0};
};

// Once a setSampleRate and a later setParameter have returned, the settings
// use that rate, whatever other threads' parameter changes were doing at the
// time: a change that read the old rate must not win over the later one.
TEST(EngineThreads, ARateTakenUpByAChangeIsNotLostToAConcurrentChange) {
  // About one trial in 100000 lost the rate before the mend; the sanitizer
  // builds run slower and take fewer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kTrials = 100000;
#else
  constexpr int kTrials = 1000000;
#endif
  constexpr int kWriters = 3;
  constexpr float kRates[] = {44100.0f, 48000.0f};
  Engine engine;
  engine.setParameter(kAttack, 0.5f);
  const double attackMs = mapParameter(kAttack, 0.5f);
  SpinBarrier barrier(kWriters + 1);
  int lost = 0;
  const auto writer = [&](uint32_t seed) {
    Random random(seed);
    for (int trial = 0; trial < kTrials; ++trial) {
      barrier.arriveAndWait();
      engine.setParameter(kRelease, random.unit());
      engine.setParameter(kCurveShape, random.unit());
      barrier.arriveAndWait();
    }
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) writers.emplace_back(writer, 40u + static_cast<uint32_t>(w));
  // This thread sets the rate and a parameter while the writers run, then
  // checks once they have all returned.
  for (int trial = 0; trial < kTrials; ++trial) {
    barrier.arriveAndWait();
    engine.setSampleRate(kRates[trial % 2]);
    engine.setParameter(kAttack, 0.5f);
    barrier.arriveAndWait();
    const float expected = static_cast<float>(34.0f / attackMs / kRates[trial % 2]);
    if (EngineProbe::refreshProducts(engine).attackStep != expected) ++lost;
  }
  for (std::thread& thread : writers) thread.join();
  EXPECT_EQ(lost, 0) << "of " << kTrials << " trials";
}

// Two rate changes at once, each followed by a parameter change on its own
// thread, while another thread changes a parameter: once all have returned,
// the settings use the rate that was stored last (the one sampleRate()
// answers). Rate changes that race must be told apart by the order in which
// they were stored, not by their values or by a count read and written back.
TEST(EngineThreads, TheLastOfTwoConcurrentRatesIsTheOneTakenUp) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kTrials = 20000;
#else
  constexpr int kTrials = 200000;
#endif
  constexpr std::array<std::array<float, 2>, 3> kRates = {
      {{44100.0f, 48000.0f}, {48000.0f, 96000.0f}, {96000.0f, 44100.0f}}};
  Engine engine;
  engine.setParameter(kAttack, 0.5f);
  const double attackMs = mapParameter(kAttack, 0.5f);
  SpinBarrier barrier(4);
  const auto rateSetter = [&](size_t which) {
    for (int trial = 0; trial < kTrials; ++trial) {
      barrier.arriveAndWait();
      engine.setSampleRate(kRates[trial % 3][which]);
      engine.setParameter(kAttack, 0.5f);
      barrier.arriveAndWait();
    }
  };
  std::thread first(rateSetter, 0);
  std::thread second(rateSetter, 1);
  std::thread writer([&] {
    Random random(77);
    for (int trial = 0; trial < kTrials; ++trial) {
      barrier.arriveAndWait();
      engine.setParameter(kRelease, random.unit());
      barrier.arriveAndWait();
    }
  });
  int lost = 0;
  int firstWon = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    barrier.arriveAndWait();
    barrier.arriveAndWait();
    const float rate = engine.sampleRate();
    if (rate == kRates[trial % 3][0]) ++firstWon;
    const float expected = static_cast<float>(34.0f / attackMs / rate);
    if (EngineProbe::refreshProducts(engine).attackStep != expected) ++lost;
  }
  for (std::thread* thread : {&first, &second, &writer}) thread->join();
  EXPECT_EQ(lost, 0) << "of " << kTrials << " trials";
  RecordProperty("first_rate_stored_last", firstWon);
}

}  // namespace
}  // namespace skarnel
