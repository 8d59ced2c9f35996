// The processing chain: its stages one by one (envelope steps, link, ratio,
// band switching, curve, clip) and the state it carries across blocks.
#include "skarnel/chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

// One frame through `engine`; answers the output pair.
StereoFrame processFrame(Engine& engine, float left, float right) {
  StereoBuffer in(1);
  in.left[0] = left;
  in.right[0] = right;
  const StereoBuffer out = testing::process(engine, in);
  return {out.left[0], out.right[0]};
}

TEST(Chain, DefaultsScaleBy1Point0000035) {
  struct Case {
    float in;
    float out;
  };
  constexpr Case kCases[] = {{0.5f, 0.50000173f},
                             {-0.5f, -0.50000173f},
                             {1.0f, 1.0000035f},
                             {0.0f, 0.0f},
                             {-2.0f, -2.000007f}};
  Engine engine;
  for (const Case& c : kCases) {
    const StereoFrame y = processFrame(engine, c.in, c.in);
    EXPECT_EQ(y.left, c.out) << c.in;
    EXPECT_EQ(y.right, c.out) << c.in;
  }
  // Nothing else happens: no envelope, no filter.
  const StereoBuffer in = testing::noise(3000, 1.5f, 11);
  const StereoBuffer out = testing::process(engine, in);
  for (size_t i = 0; i < in.frames(); ++i) {
    ASSERT_EQ(out.left[i], static_cast<float>(in.left[i] * static_cast<double>(1.0000035f))) << i;
    ASSERT_EQ(out.right[i], static_cast<float>(in.right[i] * static_cast<double>(1.0000035f)));
  }
  EXPECT_EQ(EngineProbe::chainState(engine).gainLeft, 1.0f);
  EXPECT_EQ(EngineProbe::chainState(engine).gainRight, 1.0f);
  EXPECT_TRUE(
      testing::sameHistory(EngineProbe::chainState(engine).detectorHighPass.historyLeft, {}));
  EXPECT_TRUE(testing::sameHistory(EngineProbe::chainState(engine).curveHighPass.historyRight, {}));
}

TEST(Chain, InPlaceEqualsSeparateBuffers) {
  const StereoBuffer in = testing::noise(5000, 0.9f, 5);
  Engine separate;
  Engine inPlace;
  testing::setEveryStageOn(separate);
  testing::setEveryStageOn(inPlace);
  const StereoBuffer expected = testing::process(separate, in, 300);
  StereoBuffer buffer = in;
  for (size_t start = 0; start < buffer.frames(); start += 500) {
    float* channels[2] = {buffer.left.data() + start, buffer.right.data() + start};
    inPlace.processReplacing(channels, channels, 500);
  }
  EXPECT_TRUE(testing::sameSamples(expected, buffer));
}

TEST(Chain, NoFramesChangeNothing) {
  Engine engine;
  testing::setEveryStageOn(engine);
  testing::process(engine, testing::noise(2000, 0.7f, 2));
  engine.setParameter(kGain, 0.9f);  // pending for the next frame
  const ChainState before = EngineProbe::chainState(engine);
  for (const int32_t frames : {0, -5, std::numeric_limits<int32_t>::min()}) {
    StereoBuffer in(4, 0.5f);
    StereoBuffer out(4, 123.0f);
    const float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    engine.processReplacing(inputs, outputs, frames);
    EXPECT_TRUE(testing::sameSamples(StereoBuffer(4, 123.0f), out)) << frames;
    // Nothing is read either.
    engine.processReplacing(nullptr, nullptr, frames);
    EXPECT_TRUE(testing::sameState(before, EngineProbe::chainState(engine))) << frames;
  }
}

// Compressor running; the detector sample is 0 (silence from rest), so both
// envelopes take the release branch from the values set before the frame.
TEST(Chain, StereoLink) {
  struct Case {
    float link;
    float fromLeft;
    float fromRight;
  };
  constexpr Case kCases[] = {{1.0f, 0.6f, 0.6f}, {0.0f, 0.2f, 1.0f}};
  for (const Case& c : kCases) {
    Engine engine;
    engine.setParameter(kThreshold, 0.9f);
    engine.setParameter(kStereoLink, c.link);
    EngineProbe::chainState(engine).gainLeft = 0.2f;
    EngineProbe::chainState(engine).gainRight = 1.0f;
    processFrame(engine, 0.0f, 0.0f);
    const double step = EngineProbe::refreshProducts(engine).releaseStep;
    EXPECT_EQ(EngineProbe::chainState(engine).gainLeft,
              static_cast<float>((1.0 - c.fromLeft) * step + c.fromLeft))
        << c.link;
    EXPECT_EQ(EngineProbe::chainState(engine).gainRight,
              static_cast<float>((1.0 - c.fromRight) * step + c.fromRight))
        << c.link;
  }
}

TEST(Chain, EnvelopeSteps) {
  struct Case {
    float g;
    float d;
    float threshold;
    float attackStep;
    float releaseStep;
    float expected;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr Case kCases[] = {
      {1.0f, 2.0f, 1.0f, 0.01f, 0.01f, 0.98039216f},    // attack
      {0.5f, 0.0f, 1.0f, 0.01f, 0.01f, 0.505f},         // release
      {0.5f, 2.0f, 1.0f, 0.01f, 0.01f, 0.505f},         // |g d| equal to the threshold: release
      {0.5f, -2.0f, 1.0f, 0.01f, 0.01f, 0.505f},        // the same for a negative sample
      {0.5f, 2.0001f, 1.0f, 0.01f, 0.01f, 0.4901956f},  // just above: attack
      {0.99f, 0.0f, 1.0f, 0.01f, 2.0f, 1.0f},           // release limited to 1
      {1.0f, 0.1f, 0.0f, 0.01f, 0.01f, 0.0f},           // zero threshold: divisor infinite
      {1.0f, 0.0f, 0.0f, 0.01f, 0.01f, 1.0f},           // zero threshold, zero sample: release
      {0.0f, 5.0f, 0.0f, 0.01f, 0.01f, 0.01f},          // zero envelope: release
      {0.5f, kNaN, 1.0f, 0.01f, 0.01f, 0.505f},         // NaN sample: release
  };
  for (const Case& c : kCases) {
    ChainSettings s;
    s.thresholdLevel = c.threshold;
    s.products.attackStep = c.attackStep;
    s.products.releaseStep = c.releaseStep;
    EXPECT_EQ(updateEnvelope(c.g, c.d, s), c.expected) << c.g << " " << c.d << " " << c.threshold;
  }
}

TEST(Chain, RatioZeroLeavesTheEnvelopesOut) {
  Engine engine;
  engine.setParameter(kThreshold, 0.5f);
  engine.setParameter(kRatio, 0.0f);
  const StereoBuffer in = testing::noise(4000, 1.0f, 9);
  const StereoBuffer out = testing::process(engine, in);
  EXPECT_LT(EngineProbe::chainState(engine).gainLeft, 0.5f);  // the envelopes did move
  for (size_t i = 0; i < in.frames(); ++i) {
    ASSERT_EQ(out.left[i], static_cast<float>(in.left[i] * static_cast<double>(1.0000035f))) << i;
    ASSERT_EQ(out.right[i], static_cast<float>(in.right[i] * static_cast<double>(1.0000035f)));
  }
}

// The normalised values next to a band gain of +-0.5 dB (exactly 0.5 is out of
// reach of any normalised value): the one on the inside leaves the pair out,
// its counters standing, the one on the outside lets it run.
struct Boundary {
  float inside;
  float outside;
};

Boundary bandBoundary(float gainDb) {
  float x = 0.5f - gainDb / 30.0f;
  const float towardsOutside = gainDb > 0.0f ? 0.0f : 1.0f;
  const float towardsInside = 1.0f - towardsOutside;
  while (std::fabs(mapParameter(kAffectMids, x)) > 0.5f) x = std::nextafter(x, towardsInside);
  while (!(std::fabs(mapParameter(kAffectMids, x)) > 0.5f)) x = std::nextafter(x, towardsOutside);
  return {std::nextafter(x, towardsInside), x};
}

TEST(Chain, BandPairRunsOnlyBeyondHalfADecibel) {
  EXPECT_FALSE(bandActive(0.5f));
  EXPECT_FALSE(bandActive(-0.5f));
  EXPECT_FALSE(bandActive(0.0f));
  EXPECT_FALSE(bandActive(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(bandActive(std::nextafter(0.5f, 1.0f)));
  EXPECT_TRUE(bandActive(std::nextafter(-0.5f, -1.0f)));

  for (const float gainDb : {0.5f, -0.5f}) {
    const Boundary b = bandBoundary(gainDb);
    for (int32_t pair = 0; pair < 3; ++pair) {
      for (const bool active : {false, true}) {
        Engine engine;
        engine.setParameter(kThreshold, 0.8f);
        engine.setParameter(kAffectHighs + pair, active ? b.outside : b.inside);
        ASSERT_EQ(bandActive(engine.derivedSetting(kAffectHighs + pair)), active);
        testing::process(engine, testing::noise(100, 0.5f, 4));
        for (int32_t band = 0; band < kNumBands; ++band) {
          const PeakBand& record = EngineProbe::chainState(engine).bandFilters[band];
          if (active && band / 2 == pair) {
            // Refreshed on call 1, then 99 more calls.
            EXPECT_EQ(record.refreshCounter, 99) << "band " << band;
            EXPECT_TRUE(record.designed);
          } else {
            EXPECT_TRUE(testing::sameBand(record, PeakBand{})) << "band " << band;
          }
        }
      }
    }
  }
}

TEST(Chain, ShapeCurve) {
  struct Case {
    float k;
    float w;
    float expected;
  };
  constexpr Case kCases[] = {
      {1.0f, 0.001f, 0.0009509034f}, {1.0f, 0.5f, 0.9047619f},   {1.0f, 1.0f, 18.999996f},
      {1.0f, 2.0f, 18.999996f},      {1.0f, -1.0f, -0.4871795f}, {-1.0f, 1.0f, 0.4871795f},
      {-1.0f, -1.0f, -18.999996f},   {1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(shapeCurve(c.w, c.k * static_cast<double>(-0.95f), c.k), c.expected)
        << "k " << c.k << " w " << c.w;
  }
}

// The curve stage runs while curveAmount lies outside -0.03 to 0.03. Exactly
// +-0.03 is out of reach of any normalised value; the neighbours on either
// side show the switch.
TEST(Chain, CurveStageSwitch) {
  for (const float edge : {0.03f, -0.03f}) {
    const auto amount = [](float x) {
      Engine probe;
      probe.setParameter(kCurveShape, x);
      return EngineProbe::refreshProducts(probe).curveAmount;
    };
    const float outward = edge > 0.0f ? 1.0f : 0.0f;
    float x = 0.5f + edge / 2.0f;
    while (std::fabs(amount(x)) > 0.03f) x = std::nextafter(x, 0.5f);
    while (!(std::fabs(amount(x)) > 0.03f)) x = std::nextafter(x, outward);
    const float inside = std::nextafter(x, 0.5f);

    const StereoBuffer in = testing::noise(500, 0.5f, 6);
    Engine plain;
    const StereoBuffer plainOut = testing::process(plain, in);

    Engine off;
    off.setParameter(kCurveShape, inside);
    EXPECT_TRUE(testing::sameSamples(plainOut, testing::process(off, in))) << edge;
    EXPECT_TRUE(testing::sameHistory(EngineProbe::chainState(off).curveHighPass.historyLeft, {}))
        << edge;

    Engine on;
    on.setParameter(kCurveShape, x);
    const StereoBuffer onOut = testing::process(on, in);
    EXPECT_FALSE(testing::sameSamples(plainOut, onOut)) << edge;
    EXPECT_NE(EngineProbe::chainState(on).curveHighPass.historyLeft.y1, 0.0f) << edge;
  }
}

constexpr float kClipInputs[] = {0.5f, 1.0f, 2.0f, 3.0f, 5.0f, -5.0f, 100.0f};
// Rows of the clip table, one column per input above; modes 1 to 4. The
// figures are given to seven decimals.
constexpr double kClipTable[4][7] = {
    {0.4739121, 0.8317941, 0.9885, 0.9885, 0.9885, -0.9885, 0.9885},         // Sinus
    {0.4739121, 0.8317941, 0.8988405, 0.1394971, -0.9885, 0.9885, -0.9885},  // wrap
    {0.5056136, 0.9260291, 0.9803329, 0.9803329, 0.9803329, -0.9803329, 0.9803329},
    {0.4484938, 0.6614925, 0.8178921, 0.8767344, 0.9254441, -0.9254441, 0.996253},
};

TEST(Chain, ClipTable) {
  for (int mode = 1; mode <= 4; ++mode) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_NEAR(clipSample(kClipInputs[i], static_cast<float>(mode)), kClipTable[mode - 1][i],
                  0.5e-7)
          << "mode " << mode << " input " << kClipInputs[i];
    }
  }
}

TEST(Chain, ClipCurvesStayInTheirBounds) {
  constexpr float kBounds[5] = {0.0f, 0.9885f, 0.9885f, 0.9803329f, 0.9999977f};
  for (int mode = 1; mode <= 4; ++mode) {
    float largest = 0.0f;
    for (int i = -40000; i <= 40000; ++i) {
      const float w = static_cast<float>(i) * 0.005f;
      const float y = clipSample(w, static_cast<float>(mode));
      largest = std::max(largest, std::fabs(y));
      // Odd curves.
      ASSERT_EQ(clipSample(-w, static_cast<float>(mode)), -y) << mode << " " << w;
    }
    EXPECT_LE(largest, kBounds[mode]) << mode;
    EXPECT_GE(std::fabs(clipSample(1e30f, static_cast<float>(mode))), 0.98f * kBounds[mode]);
  }
  EXPECT_EQ(clipSample(4.7123895f, 2.0f), -0.9885f);
  EXPECT_EQ(clipSample(-4.7123895f, 2.0f), 0.9885f);
  // Mode 0 changes nothing; a NaN passes every mode.
  for (const float w : {0.0f, 0.5f, -7.25f, 1e30f}) EXPECT_EQ(clipSample(w, 0.0f), w);
  for (int mode = 0; mode <= 4; ++mode) {
    EXPECT_TRUE(
        std::isnan(clipSample(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(mode))));
  }
}

// The Clip parameter selects the curve the chain applies.
TEST(Chain, ClipParameterSelectsTheCurve) {
  struct Case {
    float x;
    float mode;
  };
  constexpr Case kCases[] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 2.0f}, {0.7f, 3.0f}, {0.9f, 4.0f}};
  const StereoBuffer in = testing::noise(200, 6.0f, 13);
  for (const Case& c : kCases) {
    Engine engine;
    engine.setParameter(kClip, c.x);
    const StereoBuffer out = testing::process(engine, in);
    for (size_t i = 0; i < in.frames(); ++i) {
      const float gained = static_cast<float>(in.left[i] * static_cast<double>(1.0000035f));
      ASSERT_EQ(out.left[i], clipSample(gained, c.mode)) << c.x << " frame " << i;
    }
  }
}

// A signal with loud and quiet stretches and a silence, so that attack,
// release, band refreshes and the curve high-pass all take part.
StereoBuffer variedSignal() {
  StereoBuffer in = testing::noise(3000, 0.05f, 21);
  in.append(testing::noise(4000, 1.2f, 22));
  in.append(StereoBuffer(1500));
  in.append(testing::noise(3500, 0.4f, 23));
  return in;
}

TEST(Chain, BlocksSplitAnywhereGiveTheSameSamples) {
  const StereoBuffer in = variedSignal();
  Engine whole;
  testing::setEveryStageOn(whole);
  const StereoBuffer expected = testing::process(whole, in, static_cast<int32_t>(in.frames()));

  testing::Random random(77);
  std::vector<int32_t> randomLengths;
  for (int i = 0; i < 200; ++i) randomLengths.push_back(1 + random.below(300));
  const std::vector<std::vector<int32_t>> splits = {{1},           {2, 1, 3}, {32},
                                                    {511, 1, 972}, {4096},    randomLengths};
  for (const std::vector<int32_t>& lengths : splits) {
    Engine split;
    testing::setEveryStageOn(split);
    EXPECT_TRUE(testing::sameSamples(expected, testing::processSplit(split, in, lengths)))
        << "first block " << lengths[0];
    EXPECT_TRUE(testing::sameState(EngineProbe::chainState(whole), EngineProbe::chainState(split)));
  }
}

// While the compressor stage is off the envelopes are held at 1 and the
// detector filters stand still; when it comes on again they continue.
TEST(Chain, CompressorOffAndOnAgain) {
  Engine engine;
  testing::setEveryStageOn(engine);
  // Running from construction, the envelopes start at 0.1.
  processFrame(engine, 0.0f, 0.0f);
  const double releaseStep = EngineProbe::refreshProducts(engine).releaseStep;
  EXPECT_EQ(EngineProbe::chainState(engine).gainLeft,
            static_cast<float>(0.9f * releaseStep + 0.1f));

  testing::process(engine, testing::noise(3000, 0.8f, 31));
  const ChainState running = EngineProbe::chainState(engine);
  ASSERT_LT(running.gainLeft, 1.0f);

  engine.setParameter(kThreshold, 1.0f);
  const StereoBuffer offIn = testing::noise(2500, 0.8f, 32);
  StereoBuffer offOut(offIn.frames());
  for (size_t i = 0; i < offIn.frames(); ++i) {
    const float* inputs[2] = {&offIn.left[i], &offIn.right[i]};
    float* outputs[2] = {&offOut.left[i], &offOut.right[i]};
    engine.processReplacing(inputs, outputs, 1);
    ASSERT_EQ(EngineProbe::chainState(engine).gainLeft, 1.0f) << i;
    ASSERT_EQ(EngineProbe::chainState(engine).gainRight, 1.0f) << i;
  }
  const ChainState& off = EngineProbe::chainState(engine);
  EXPECT_TRUE(
      testing::sameHistory(running.detectorHighPass.historyLeft, off.detectorHighPass.historyLeft));
  EXPECT_TRUE(testing::sameHistory(running.detectorHighPass.historyRight,
                                   off.detectorHighPass.historyRight));
  for (int32_t band = 0; band < kNumBands; ++band) {
    EXPECT_TRUE(testing::sameBand(running.bandFilters[band], off.bandFilters[band])) << band;
  }
  // The curve stage ran all along.
  EXPECT_FALSE(
      testing::sameHistory(running.curveHighPass.historyLeft, off.curveHighPass.historyLeft));

  // On again: the same as an engine whose state is the one before the pause
  // with the envelopes at 1 and the curve high-pass as it is now.
  ChainState resumed = running;
  resumed.gainLeft = resumed.gainRight = 1.0f;
  resumed.curveHighPass = off.curveHighPass;
  Engine twin;
  testing::setEveryStageOn(twin);
  EngineProbe::chainState(twin) = resumed;
  engine.setParameter(kThreshold, testing::kEveryStageOn[kThreshold]);
  const StereoBuffer onIn = testing::noise(3000, 0.8f, 33);
  EXPECT_TRUE(testing::sameSamples(testing::process(twin, onIn), testing::process(engine, onIn)));
}

}  // namespace
}  // namespace skarnel
