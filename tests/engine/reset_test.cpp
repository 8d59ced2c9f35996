// Engine::reset: after any history, the engine sounds as a new one given the
// same parameters and rate, and carries the same state; the parameters stay.
#include <gtest/gtest.h>

#include <utility>

#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

// A history that ends in signal, and one that ends at rest in long silence
// (where the chain skips silent frames: the reset must end that too). The
// input after the reset starts with silence for the same reason.
StereoBuffer endingInSilence() {
  StereoBuffer history = testing::noise(3000, 0.9f, 33);
  history.append(StereoBuffer(200000));
  return history;
}

StereoBuffer startingWithSilence() {
  StereoBuffer in(2000);
  in.append(testing::noise(4000, 0.7f, 34));
  return in;
}

TEST(EngineReset, StartsAsANewEngineWithTheSameSettings) {
  const struct {
    const char* name;
    StereoBuffer history;
    StereoBuffer in;
  } cases[] = {
      {"after signal", testing::noise(5000, 0.9f, 31), testing::noise(6000, 0.7f, 32)},
      {"after settled silence", endingInSilence(), startingWithSilence()},
  };
  for (const auto& c : cases)
    for (const float rate : {44100.0f, 96000.0f}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(rate);
      const StereoBuffer& history = c.history;
      const StereoBuffer& in = c.in;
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
      EXPECT_TRUE(testing::sameState(EngineProbe::chainState(std::as_const(fresh)),
                                     EngineProbe::chainState(std::as_const(used))));
      EXPECT_FALSE(testing::sameSamples(expected, carriedOn)) << "the history should have mattered";
      for (int32_t i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(used.getParameter(i), testing::kEveryStageOn[static_cast<size_t>(i)]);
      }
      EXPECT_EQ(used.sampleRate(), rate);
    }
}

}  // namespace
}  // namespace skarnel
