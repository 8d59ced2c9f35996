// The engine against ReferenceChain, the literal model of the processing
// rules: random settings, signals, block lengths, parameter and sample-rate
// changes between blocks; every output sample and every derived value must
// agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reference_chain.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::Random;
using testing::ReferenceChain;
using testing::StereoBuffer;

// At 16000 and 8000 the reference's 8000 Hz bands lie past their frequency limit and pass the
// signal through, so that path is covered too. 44100 is listed twice and comes up more often.
constexpr float kSampleRates[] = {44100.0f, 48000.0f, 96000.0f,  22050.0f,
                                  16000.0f, 8000.0f,  192000.0f, 44100.0f};

float randomValue(Random& random, int32_t index) {
  switch (random.below(8)) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return kDefaultValues[index];
    // A raw threshold of 0.99 maps to 3.1623 * 0.99^5, about 3.01, still under the 3.1 at which
    // the reference switches compression off; 1.0 maps to 3.16 and would switch it off.
    default:
      // Mostly a compressor that runs.
      return index == kThreshold ? 0.99f * random.unit() : random.unit();
  }
}

StereoBuffer randomSegment(Random& random) {
  const int kind = random.below(10);
  if (kind == 0) return StereoBuffer(static_cast<size_t>(1 + random.below(40000)));  // silence
  // The amplitudes run from nearly silent to three times full scale, so both the release path and
  // the limits of the clipper are reached.
  constexpr float kAmplitudes[] = {1e-4f, 0.05f, 0.3f, 0.7f, 1.0f, 3.0f};
  StereoBuffer segment = testing::noise(static_cast<size_t>(1 + random.below(4000)),
                                        kAmplitudes[random.below(6)], random.next());
  if (kind == 1) {  // one channel silent
    std::fill(segment.right.begin(), segment.right.end(), 0.0f);
  }
  return segment;
}

// Sends each change to both sides in the same order, so a difference can only come from how they
// compute. Both keep their state from one process call to the next.
class Pair {
 public:
  void setParameter(int32_t index, float value) {
    engine_.setParameter(index, value);
    reference_.setParameter(index, value);
  }
  // The reference keeps its old attack and release steps until the next setParameter, so a
  // sameSettings check right after this call requires the engine to keep its old ones as well.
  void setSampleRate(float rate) {
    engine_.setSampleRate(rate);
    reference_.setSampleRate(rate);
  }

  ::testing::AssertionResult sameSettings() const {
    for (int32_t i = 0; i < kNumParams; ++i) {
      if (testing::bitsOf(engine_.derivedSetting(i)) != testing::bitsOf(reference_.derived(i))) {
        return ::testing::AssertionFailure()
               << "derived setting " << i << ": " << engine_.derivedSetting(i) << " against "
               << reference_.derived(i);
      }
    }
    // Compared by value, not by bits: zeros of opposite sign count as equal here, while a NaN on
    // either side fails.
    const RefreshProducts p = EngineProbe::refreshProducts(engine_);
    if (p.attackStep != reference_.attackStep() || p.releaseStep != reference_.releaseStep() ||
        p.ratioComplement != reference_.ratioComplement() ||
        p.curveAmount != reference_.curveAmount()) {
      return ::testing::AssertionFailure() << "refresh products differ";
    }
    return ::testing::AssertionSuccess();
  }

  // Processes `in` in blocks of random length through both.
  ::testing::AssertionResult process(const StereoBuffer& in, Random& random) {
    StereoBuffer fromEngine(in.frames());
    StereoBuffer fromReference(in.frames());
    size_t done = 0;
    while (done < in.frames()) {
      // At least one frame and at most 1200, so the loop always advances. Bands are redesigned
      // about every thousand frames, so block edges fall at varying distances from a redesign.
      const size_t length =
          std::min(in.frames() - done, static_cast<size_t>(1 + random.below(1200)));
      const float* inputs[2] = {in.left.data() + done, in.right.data() + done};
      float* outputs[2] = {fromEngine.left.data() + done, fromEngine.right.data() + done};
      engine_.processReplacing(inputs, outputs, static_cast<int32_t>(length));
      reference_.process(inputs[0], inputs[1], fromReference.left.data() + done,
                         fromReference.right.data() + done, static_cast<int32_t>(length));
      done += length;
    }
    const ::testing::AssertionResult same = testing::sameSamples(fromReference, fromEngine);
    if (!same) return same;
    // The envelopes can drift apart where the samples cannot show it, as in silence, so they are
    // checked even when the output agrees.
    if (EngineProbe::chainState(engine_).gainLeft != reference_.gainLeft() ||
        EngineProbe::chainState(engine_).gainRight != reference_.gainRight()) {
      return ::testing::AssertionFailure() << "envelopes differ";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  Engine engine_;
  ReferenceChain reference_;
};

TEST(EngineAgainstReference, Defaults) {
  Pair pair;
  Random random(1);
  // Checked before any setParameter call, so this compares what the two constructors leave behind.
  EXPECT_TRUE(pair.sameSettings());
  EXPECT_TRUE(pair.process(testing::noise(20000, 1.0f, 2), random));
}

TEST(EngineAgainstReference, EveryStageOn) {
  Pair pair;
  Random random(3);
  for (int32_t i = 0; i < kNumParams; ++i) pair.setParameter(i, testing::kEveryStageOn[i]);
  // Stops here on a mismatch, since comparing samples computed from different settings would say
  // nothing more.
  ASSERT_TRUE(pair.sameSettings());
  StereoBuffer in = testing::noise(30000, 0.9f, 4);
  in.append(StereoBuffer(60000));  // the tails decay through the subnormal range
  in.append(testing::noise(5000, 0.2f, 5));
  EXPECT_TRUE(pair.process(in, random));
}

TEST(EngineAgainstReference, RandomScenarios) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    // The product wraps modulo 2^32; the factor is odd, so distinct seeds stay distinct.
    Random random(seed * 2654435761u);
    Pair pair;
    if (random.below(3) == 0) pair.setSampleRate(kSampleRates[random.below(8)]);
    for (int32_t i = 0; i < kNumParams; ++i) pair.setParameter(i, randomValue(random, i));
    for (int segment = 0; segment < 30; ++segment) {
      const int action = random.below(10);
      if (action < 3) {
        // An index outside the range must change no setting on either side, yet in the reference
        // it still refreshes the steps after a rate change. The clamp below only keeps the lookup
        // in kDefaultValues within bounds.
        const int32_t index = random.below(kNumParams + 2) - 1;  // -1 to 13
        pair.setParameter(index, randomValue(random, std::clamp(index, 0, kNumParams - 1)));
      } else if (action == 3) {
        pair.setSampleRate(kSampleRates[random.below(8)]);
        // Half the time a parameter follows and the steps take up the new rate; otherwise the next
        // segment runs at the new rate with steps from the old one.
        if (random.below(2) == 0) pair.setParameter(kBigFreq, random.unit());
      }
      ASSERT_TRUE(pair.sameSettings()) << "seed " << seed << " segment " << segment;
      ASSERT_TRUE(pair.process(randomSegment(random), random))
          << "seed " << seed << " segment " << segment;
    }
  }
}

}  // namespace
}  // namespace skarnel
