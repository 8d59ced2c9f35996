// Engine::reset: after any history, the engine sounds as a new one given the
// same parameters and rate, and carries the same state; the parameters stay.
#include <gtest/gtest.h>

#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

TEST(EngineReset, StartsAsANewEngineWithTheSameSettings) {
  for (const float rate : {44100.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    const StereoBuffer history = testing::noise(5000, 0.9f, 31);
    const StereoBuffer in = testing::noise(6000, 0.7f, 32);
    Engine used;
    used.setSampleRate(rate);
    testing::setEveryStageOn(used);
    const StereoBuffer carriedOn = [&] {
      testing::process(used, history);
      return testing::process(used, in);
    }();
    used.reset();
    Engine fresh;
    fresh.setSampleRate(rate);
    testing::setEveryStageOn(fresh);
    const StereoBuffer expected = testing::process(fresh, in);
    EXPECT_TRUE(testing::sameSamples(expected, testing::process(used, in)));
    EXPECT_TRUE(testing::sameState(fresh.chainState(), used.chainState()));
    EXPECT_FALSE(testing::sameSamples(expected, carriedOn)) << "the history should have mattered";
    for (int32_t i = 0; i < kNumParams; ++i) {
      EXPECT_EQ(used.getParameter(i), testing::kEveryStageOn[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(used.sampleRate(), rate);
  }
}

}  // namespace
}  // namespace skarnel
