// Long exact silence, which the engine skips once the chain has come to rest:
// every output sample, the carried state (band refresh counters included) and
// the smallest applied gain stay those of the scalar chain run frame by frame,
// across band refreshes, parameter changes in the silence and the first
// sample of signal after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

// The frame counts from the start of the whole input. Both runners walk the list once with a
// single index, so changes must be sorted by frame.
struct Change {
  size_t frame;
  int32_t index;
  float value;
};

// The rate is set first, then every stage is switched on, then params override single settings, so
// an empty list means all stages stay on.
struct Case {
  const char* name;
  std::vector<std::pair<int32_t, float>> params;  // over every stage on
  std::vector<Change> changes;
  float rate = 44100.0f;
};

// Burst, a long silence, a short burst, silence again.
StereoBuffer input() {
  // The first silence covers frames 3000 to 152999, so a change placed in it meets a chain that is
  // decaying or at rest. The whole input is 213800 frames long.
  StereoBuffer in = testing::noise(3000, 1.0f, 5);
  in.append(StereoBuffer(150000));
  StereoBuffer again = testing::noise(700, 0.5f, 6);
  again.right.assign(again.right.size(), 0.0f);  // one channel silent
  in.append(again);
  in.append(StereoBuffer(60000));
  in.append(testing::noise(100, 0.3f, 7));
  return in;
}

// Used in turn and started over when exhausted. Without changes, the block of 100000 runs from
// frame 72233 to 172233, so the second burst at 153000 begins and ends inside one block, and the
// engine has to leave the silence midway. The blocks of 1 and 7 frames fall early in the first
// silence.
const std::vector<int32_t> kBlocks = {4096, 1, 7, 512, 65536, 33, 2048, 100000};

struct Outcome {
  StereoBuffer out;
  ChainState state;
  std::vector<float> smallestGains;  // one per block
};

// The engine in blocks from kBlocks, each cut at the next change.
Outcome runEngine(const Case& c, const StereoBuffer& in) {
  Engine engine;
  engine.setSampleRate(c.rate);
  testing::setEveryStageOn(engine);
  for (const auto& [index, value] : c.params) engine.setParameter(index, value);
  Outcome run{StereoBuffer(in.frames()), {}, {}};
  size_t frame = 0;
  size_t change = 0;
  for (size_t turn = 0; frame < in.frames(); ++turn) {
    while (change < c.changes.size() && c.changes[change].frame <= frame) {
      engine.setParameter(c.changes[change].index, c.changes[change].value);
      ++change;
    }
    size_t end = std::min(frame + static_cast<size_t>(kBlocks[turn % kBlocks.size()]), in.frames());
    // The loop above has used up every change due by now, so the next one lies ahead and the block
    // is never empty. Changes at 60000 and 60001 leave a block of a single frame between them.
    if (change < c.changes.size()) end = std::min(end, c.changes[change].frame);
    const float* inputs[2] = {in.left.data() + frame, in.right.data() + frame};
    float* outputs[2] = {run.out.left.data() + frame, run.out.right.data() + frame};
    float smallest = 0.0f;
    engine.processReplacing(inputs, outputs, static_cast<int32_t>(end - frame), smallest);
    run.smallestGains.push_back(smallest);
    frame = end;
  }
  run.state = EngineProbe::chainState(engine);
  return run;
}

// The scalar chain on the same blocks; an engine serves for the settings.
Outcome runScalar(const Case& c, const StereoBuffer& in) {
  // This engine processes no audio; it only turns parameters into settings. The chain state lives
  // in run.state and starts as that of a new engine.
  Engine engine;
  engine.setSampleRate(c.rate);
  testing::setEveryStageOn(engine);
  for (const auto& [index, value] : c.params) engine.setParameter(index, value);
  Outcome run{StereoBuffer(in.frames()), EngineProbe::chainState(Engine()), {}};
  // processFrame is called directly here, so the denormal mode is set for the whole run rather
  // than by an engine call.
  const DenormalsOff denormalsOff;
  size_t frame = 0;
  size_t change = 0;
  for (size_t turn = 0; frame < in.frames(); ++turn) {
    while (change < c.changes.size() && c.changes[change].frame <= frame) {
      engine.setParameter(c.changes[change].index, c.changes[change].value);
      ++change;
    }
    size_t end = std::min(frame + static_cast<size_t>(kBlocks[turn % kBlocks.size()]), in.frames());
    if (change < c.changes.size()) end = std::min(end, c.changes[change].frame);
    const ChainSettings s = testing::settingsOf(engine);
    // The detector coefficients sit in the state beside the filter history, so they are copied in
    // for each block; otherwise a parameter change would not reach the filter.
    run.state.detectorHighPass.left = run.state.detectorHighPass.right = s.detector;
    // Starts at infinity so that the first gain of the block replaces it.
    double smallest = std::numeric_limits<double>::infinity();
    for (; frame < end; ++frame) {
      const StereoFrame y =
          processFrame(run.state, s, engine.sampleRate(), in.left[frame], in.right[frame]);
      run.out.left[frame] = y.left;
      run.out.right[frame] = y.right;
      // Takes the lower of both channels after the ratio mix and without the output gain: an
      // envelope of 0.25 with a root of 0.5 and a complement of 0.5 counts as 0.625. The minimum
      // is kept in double and rounded to float once per block.
      for (const float g : {run.state.gainLeft, run.state.gainRight}) {
        smallest = std::min(smallest, static_cast<double>(g) * s.ratioRoot +
                                          static_cast<double>(s.products.ratioComplement));
      }
    }
    run.smallestGains.push_back(static_cast<float>(smallest));
  }
  return run;
}

TEST(EngineSilence, SkippedSilenceEqualsTheScalarChain) {
  // The cases choose which paths run in silence. By the reference's mapping a clip value of 0.65
  // gives floor(4.99 * 0.65) = 3, a curve shape of 0.1 an amount of -0.8, and at a rate of 8000
  // the 8000 Hz bands pass their input through.
  const std::vector<Case> cases = {
      {"every stage on", {}, {}},
      {"compressor only, unlinked",
       {{kAffectHighs, 0.5f},
        {kAffectMids, 0.5f},
        {kAffectLows, 0.5f},
        {kCurveShape, 0.5f},
        {kClip, 0.0f},
        {kStereoLink, 0.0f}},
       {}},
      {"changes in the silence",
       {},
       {{20000, kAffectHighs, 0.2f},
        {60000, kRatio, 0.3f},
        {60001, kThreshold, 1.0f},
        {100000, kThreshold, 0.5f},
        {120000, kClip, 0.3f}}},
      {"negative gain and ratio", {{kGain, -0.8f}, {kRatio, -0.5f}, {kThreshold, -0.3f}}, {}},
      {"sharp sinus, curve negative", {{kClip, 0.65f}, {kCurveShape, 0.1f}}, {}},
      {"highs above the band limit", {}, {}, 8000.0f},
      {"bands only, no compressor", {{kThreshold, 1.0f}}, {}},
  };
  const StereoBuffer in = input();
  for (const Case& c : cases) {
    const Outcome engine = runEngine(c, in);
    const Outcome scalar = runScalar(c, in);
    EXPECT_TRUE(testing::sameSamples(scalar.out, engine.out)) << c.name;
    EXPECT_TRUE(testing::sameState(scalar.state, engine.state)) << c.name;
    // Both runners cut blocks alike, so the counts must match; the loop below relies on it when
    // indexing both lists.
    ASSERT_EQ(scalar.smallestGains.size(), engine.smallestGains.size()) << c.name;
    for (size_t i = 0; i < scalar.smallestGains.size(); ++i) {
      ASSERT_EQ(testing::bitsOf(scalar.smallestGains[i]), testing::bitsOf(engine.smallestGains[i]))
          << c.name << ", block " << i;
    }
  }
}

}  // namespace
}  // namespace skarnel
