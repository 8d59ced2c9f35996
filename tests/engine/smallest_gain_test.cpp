// The block's smallest gain: the metered processReplacing gives the plain
// one's samples and state bit for bit, and its smallest gain factor is the one
// the scalar chain applies, frame by frame, over both channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::settingsOf;
using testing::StereoBuffer;

// The smallest gain factor per block of the scalar chain, processFrame on a
// state of its own: min over frames and channels of g * ratioRoot +
// ratioComplement in double, rounded once.
std::vector<float> scalarSmallestGains(const Engine& engine, const StereoBuffer& input,
                                       const std::vector<int32_t>& blocks) {
  // The copy outlives the temporary engine and starts the scalar run from a fresh engine's state,
  // which is also where the metered engine starts.
  ChainState state = EngineProbe::chainState(Engine());
  const ChainSettings s = settingsOf(engine);
  // The fresh state carries a default engine's detector coefficients, so both channels take those
  // of the engine under test; the histories stay as they are.
  state.detectorHighPass.left = state.detectorHighPass.right = s.detector;
  const DenormalsOff denormalsOff;
  std::vector<float> smallest;
  size_t frame = 0;
  // The list is reused from its start when it runs out, so it must not be empty and its lengths
  // must be positive. The split has to match processMetered's, as the factors are compared by
  // block index.
  for (size_t turn = 0; frame < input.frames(); ++turn) {
    const size_t end =
        std::min(frame + static_cast<size_t>(blocks[turn % blocks.size()]), input.frames());
    // The first factor replaces the infinity. A NaN factor would be passed over, since std::min
    // keeps its first argument when the comparison is false.
    double block = std::numeric_limits<double>::infinity();
    for (; frame < end; ++frame) {
      processFrame(state, s, engine.sampleRate(), input.left[frame], input.right[frame]);
      for (const float g : {state.gainLeft, state.gainRight}) {
        // Widening g first keeps the product and sum in double. With g 0.2, root 0.5 and
        // complement 0.5 the factor is 0.6.
        block = std::min(block, static_cast<double>(g) * s.ratioRoot + s.products.ratioComplement);
      }
    }
    smallest.push_back(static_cast<float>(block));
  }
  return smallest;
}

// Entry b of `smallest` belongs to the b-th processReplacing call, whose samples follow those of
// call b - 1 in `out`.
struct Metered {
  StereoBuffer out;
  std::vector<float> smallest;
};

Metered processMetered(Engine& engine, const StereoBuffer& input,
                       const std::vector<int32_t>& blocks) {
  Metered m{StereoBuffer(input.frames()), {}};
  size_t frame = 0;
  for (size_t turn = 0; frame < input.frames(); ++turn) {
    const size_t n =
        std::min(static_cast<size_t>(blocks[turn % blocks.size()]), input.frames() - frame);
    const float* in[2] = {input.left.data() + frame, input.right.data() + frame};
    float* out[2] = {m.out.left.data() + frame, m.out.right.data() + frame};
    // No valid factor is negative, so a call that leaves the value unwritten shows up in the
    // comparisons.
    float smallest = -1.0f;
    engine.processReplacing(in, out, static_cast<int32_t>(n), smallest);
    m.smallest.push_back(smallest);
    frame += n;
  }
  return m;
}

TEST(SmallestGain, MatchesTheScalarChainAndLeavesTheAudioAlone) {
  struct Case {
    const char* name;
    bool everyStageOn;  // before params
    std::vector<std::pair<int32_t, float>> params;
    float amplitude;
  };
  const std::vector<Case> cases = {
      {"defaults", false, {}, 0.9f},
      {"every stage on", true, {}, 0.8f},
      {"every stage on, Sinus clip", true, {{kClip, 0.3f}}, 0.8f},
      {"compressor, ratio root 0.5", false, {{kThreshold, 0.6f}, {kRatio, 0.25f}}, 0.9f},
      {"compressor, ratio 0", false, {{kThreshold, 0.6f}, {kRatio, 0.0f}}, 0.9f},
      {"gain stage only, ratio 0.3", false, {{kRatio, 0.3f}, {kGain, 0.8f}}, 0.5f},
      {"unlinked, fast attack",
       false,
       {{kThreshold, 0.5f}, {kAttack, 0.0f}, {kStereoLink, 0.0f}},
       1.0f},
  };
  // The lengths add up to 5375, so 20000 frames take three full rounds and six more blocks, the
  // last cut from 4096 to 2598: 27 factors per case.
  const std::vector<int32_t> blocks = {1, 7, 256, 1000, 13, 4096, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine metered;
    Engine plain;
    // This sets every parameter, so it has to come before the case's own values or it would
    // overwrite them.
    if (c.everyStageOn) {
      testing::setEveryStageOn(metered);
      testing::setEveryStageOn(plain);
    }
    for (const auto& [index, value] : c.params) {
      metered.setParameter(index, value);
      plain.setParameter(index, value);
    }
    const StereoBuffer input = testing::noise(20000, c.amplitude, 17);
    const std::vector<float> expected = scalarSmallestGains(metered, input, blocks);
    const Metered m = processMetered(metered, input, blocks);
    EXPECT_TRUE(testing::sameSamples(testing::processSplit(plain, input, blocks), m.out));
    // Comparing the state after the last block also catches a difference that has not reached the
    // output yet.
    EXPECT_TRUE(
        testing::sameState(EngineProbe::chainState(plain), EngineProbe::chainState(metered)));
    // The loop below indexes both lists by the expected size, so a mismatch has to end the test
    // here.
    ASSERT_EQ(expected.size(), m.smallest.size());
    for (size_t b = 0; b < expected.size(); ++b) {
      ASSERT_EQ(testing::bitsOf(expected[b]), testing::bitsOf(m.smallest[b]))
          << "block " << b << ": " << expected[b] << " vs " << m.smallest[b];
    }
  }
}

TEST(SmallestGain, CompressionShowsAsAFactorBelowOne) {
  Engine engine;
  engine.setParameter(kThreshold, 0.5f);
  engine.setParameter(kRatio, 0.0f);
  // A single block length equal to the frame count gives exactly one factor, hence the index 0
  // below.
  const Metered none = processMetered(engine, testing::noise(4096, 0.9f, 3), {4096});
  EXPECT_EQ(none.smallest[0], 1.0f);  // ratio 0: the envelope is not applied
  engine.setParameter(kRatio, 1.0f);
  // The engine is not rebuilt, so this run starts from whatever state the first one left.
  const Metered full = processMetered(engine, testing::noise(4096, 0.9f, 4), {4096});
  EXPECT_LT(full.smallest[0], 0.5f);
  EXPECT_GT(full.smallest[0], 0.0f);
}

TEST(SmallestGain, NoFramesAnswerOneAndNonFiniteSamplesAFiniteFactor) {
  Engine engine;
  testing::setEveryStageOn(engine);
  // Input and output pointers are the same here, so these calls run in place.
  StereoBuffer buffer(4, 0.5f);
  const float* in[2] = {buffer.left.data(), buffer.right.data()};
  float* out[2] = {buffer.left.data(), buffer.right.data()};
  for (const int32_t frames : {0, -3}) {
    float smallest = -1.0f;
    engine.processReplacing(in, out, frames, smallest);
    EXPECT_EQ(smallest, 1.0f);
  }
  StereoBuffer poisoned = testing::noise(3000, 0.8f, 8);
  // NaN goes to the left at 100, 103 and so on up to 1999, infinity to the right one frame later,
  // so no frame has both. Blocks 0 to 3 of 512 frames get such samples; the last two, from frame
  // 2048 on, get finite input only and show how the factor fares afterwards.
  for (size_t i = 100; i < 2000; i += 3) {
    poisoned.left[i] = std::numeric_limits<float>::quiet_NaN();
    poisoned.right[i + 1] = std::numeric_limits<float>::infinity();
  }
  // Only the metered engine has had the two calls without frames, so equal output also requires
  // that those left its processing unchanged.
  Engine plain;
  testing::setEveryStageOn(plain);
  const Metered m = processMetered(engine, poisoned, {512});
  EXPECT_TRUE(testing::sameSamples(testing::process(plain, poisoned, 512), m.out));
  for (const float smallest : m.smallest) {
    EXPECT_TRUE(std::isfinite(smallest));
    EXPECT_LE(smallest, 1.0f);
    EXPECT_GE(smallest, 0.0f);
  }
}

}  // namespace
}  // namespace skarnel
