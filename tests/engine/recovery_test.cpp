// Non-finite samples and settings, and the floating-point mode of a block:
// a NaN or infinity poisons no filter for good, finite input gives the results
// it gives without the guard, processReplacing hands the caller's MXCSR back,
// and decaying tails never leave subnormal numbers.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <vector>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the guard does to the filters of a channel when their output is not
// finite: the histories are cleared; coefficients and counters stay.
void clearBand(PeakBand& band) { band.x0 = band.x1 = band.x2 = band.y1 = band.y2 = 0.0f; }

void clearHistories(ChainState& state, bool left, bool right) {
  if (left) {
    state.detectorHighPass.historyLeft = {};
    state.curveHighPass.historyLeft = {};
    for (const int band : {0, 2, 4}) clearBand(state.bandFilters[band]);
  }
  if (right) {
    state.detectorHighPass.historyRight = {};
    state.curveHighPass.historyRight = {};
    for (const int band : {1, 3, 5}) clearBand(state.bandFilters[band]);
  }
}

// A NaN takes every filter it reaches back to rest and sends the envelope down
// the release branch, as a 0 from rest would. So an engine given NaN samples is
// followed, bit for bit, by a twin given zeros with those histories cleared.
TEST(Recovery, NaNSamplesLeaveTheStateOfSilenceFromRest) {
  struct Case {
    size_t frames;
    bool left;
    bool right;
  };
  constexpr Case kCases[] = {{1, true, false}, {1, false, true},  {1, true, true},
                             {7, false, true}, {300, true, true}, {2000, true, false}};
  for (const Case& c : kCases) {
    Engine poisoned;
    Engine twin;
    testing::setEveryStageOn(poisoned);
    testing::setEveryStageOn(twin);
    const StereoBuffer warmUp = testing::noise(5000, 0.8f, 41);
    ASSERT_TRUE(testing::sameSamples(testing::process(poisoned, warmUp, 256),
                                     testing::process(twin, warmUp, 256)));
    clearHistories(EngineProbe::chainState(twin), c.left, c.right);

    StereoBuffer bad = testing::noise(c.frames, 0.8f, 42);
    StereoBuffer zeros = bad;
    for (size_t i = 0; i < c.frames; ++i) {
      if (c.left) {
        bad.left[i] = kNaN;
        zeros.left[i] = 0.0f;
      }
      if (c.right) {
        bad.right[i] = kNaN;
        zeros.right[i] = 0.0f;
      }
    }
    const StereoBuffer badOut = testing::process(poisoned, bad, 64);
    const StereoBuffer zerosOut = testing::process(twin, zeros, 64);
    // The clean channel is untouched even on the bad frames.
    for (size_t i = 0; i < c.frames; ++i) {
      if (!c.left) {
        ASSERT_EQ(testing::bitsOf(badOut.left[i]), testing::bitsOf(zerosOut.left[i]));
      }
      if (!c.right) {
        ASSERT_EQ(testing::bitsOf(badOut.right[i]), testing::bitsOf(zerosOut.right[i]));
      }
    }
    EXPECT_TRUE(
        testing::sameState(EngineProbe::chainState(twin), EngineProbe::chainState(poisoned)));

    const StereoBuffer after = testing::noise(20000, 0.8f, 43);
    const StereoBuffer afterOut = testing::process(poisoned, after, 300);
    EXPECT_TRUE(testing::allFinite(afterOut));
    EXPECT_TRUE(testing::sameSamples(testing::process(twin, after, 300), afterOut))
        << c.frames << " frames";
  }
}

// An infinity drives the envelope it reaches to 0 (the attack divisor is
// infinite) and may give non-finite output on its own frames; from the next
// frame on the output is finite and the compressor works again.
TEST(Recovery, InfiniteSamples) {
  struct Case {
    float value;
    size_t frames;
    bool compressorOn;
  };
  constexpr Case kCases[] = {{kInf, 1, true},  {-kInf, 1, true},  {kInf, 500, true},
                             {-kInf, 3, true}, {kInf, 1, false},  {-kInf, 100, false},
                             {kNaN, 1, false}, {kNaN, 400, false}};
  for (const Case& c : kCases) {
    Engine engine;
    Engine clean;
    for (Engine* e : {&engine, &clean}) {
      testing::setEveryStageOn(*e);
      if (!c.compressorOn) e->setParameter(kThreshold, 1.0f);
      testing::process(*e, testing::noise(3000, 0.8f, 51));
    }
    StereoBuffer bad(c.frames, c.value);
    bad.right[0] = 0.5f;
    testing::process(engine, bad, 32);
    bad.left.assign(c.frames, 0.0f);
    testing::process(clean, bad, 32);

    const StereoBuffer after = testing::noise(30000, 0.8f, 52);
    const StereoBuffer out = testing::process(engine, after, 128);
    const StereoBuffer cleanOut = testing::process(clean, after, 128);
    EXPECT_TRUE(testing::allFinite(out)) << c.value << " x " << c.frames;
    // The envelopes have found the level again, and so has the output.
    const ChainState& s = EngineProbe::chainState(engine);
    EXPECT_NEAR(s.gainLeft, EngineProbe::chainState(clean).gainLeft,
                0.01f * EngineProbe::chainState(clean).gainLeft)
        << c.value << " x " << c.frames;
    EXPECT_NEAR(s.gainRight, EngineProbe::chainState(clean).gainRight,
                0.01f * EngineProbe::chainState(clean).gainRight)
        << c.value << " x " << c.frames;
    const size_t tail = out.frames() - 1000;
    for (size_t i = tail; i < out.frames(); ++i) {
      ASSERT_NEAR(out.left[i], cleanOut.left[i], 0.01f) << c.value << " x " << c.frames;
    }
  }
}

// A non-finite setting may spoil the output while it holds; once the setting
// is finite again, the output is finite from the next frame on and the
// compressor works again.
TEST(Recovery, NonFiniteSettings) {
  struct Case {
    int32_t index;  // -1 for the sample rate
    float value;
  };
  std::vector<Case> cases;
  for (int32_t index = 0; index < kNumParams; ++index) {
    for (const float value : {kNaN, kInf, -kInf}) cases.push_back({index, value});
  }
  for (const float rate : {kNaN, kInf, 0.0f, -44100.0f}) cases.push_back({-1, rate});

  for (const Case& c : cases) {
    Engine engine;
    Engine clean;
    testing::setEveryStageOn(engine);
    testing::setEveryStageOn(clean);
    const StereoBuffer before = testing::noise(6000, 0.8f, 61);
    testing::process(engine, before);
    testing::process(clean, before);
    if (c.index < 0) {
      engine.setSampleRate(c.value);
      engine.setParameter(kBigFreq, testing::kEveryStageOn[kBigFreq]);
    } else {
      engine.setParameter(c.index, c.value);
    }
    const StereoBuffer during = testing::noise(3000, 0.8f, 62);
    testing::process(engine, during, 100);
    testing::process(clean, during, 100);

    if (c.index < 0) {
      engine.setSampleRate(44100.0f);
      engine.setParameter(kBigFreq, testing::kEveryStageOn[kBigFreq]);
    } else {
      engine.setParameter(c.index, testing::kEveryStageOn[c.index]);
    }
    const StereoBuffer after = testing::noise(30000, 0.8f, 63);
    const StereoBuffer out = testing::process(engine, after, 100);
    const StereoBuffer cleanOut = testing::process(clean, after, 100);
    EXPECT_TRUE(testing::allFinite(out)) << "index " << c.index << " value " << c.value;
    EXPECT_NEAR(EngineProbe::chainState(engine).gainLeft, EngineProbe::chainState(clean).gainLeft,
                0.01f * EngineProbe::chainState(clean).gainLeft)
        << "index " << c.index << " value " << c.value;
    const size_t tail = out.frames() - 1000;
    for (size_t i = tail; i < out.frames(); ++i) {
      ASSERT_NEAR(out.left[i], cleanOut.left[i], 0.01f)
          << "index " << c.index << " value " << c.value;
    }
  }
}

// Values outside 0 to 1 (and NaN) for any parameter: the setting is that of
// the value clamped to 0..1, NaN taken as 0, so the output is finite and the
// same, bit for bit, as with the clamped value; getParameter still answers
// the value as given.
TEST(Recovery, SettingsOutsideTheRangeAreThoseOfTheNearerEnd) {
  const float kOutside[] = {-1e30f, -1e-6f, -0.0f, kNaN, kInf, -kInf, 1.0f + 1e-6f, 1e30f};
  const StereoBuffer in = testing::noise(4000, 0.8f, 64);
  for (int32_t index = 0; index < kNumParams; ++index) {
    for (const float value : kOutside) {
      const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
      Engine outside;
      Engine inside;
      testing::setEveryStageOn(outside);
      testing::setEveryStageOn(inside);
      outside.setParameter(index, value);
      inside.setParameter(index, clamped);
      const StereoBuffer out = testing::process(outside, in, 100);
      EXPECT_TRUE(testing::allFinite(out)) << "index " << index << " value " << value;
      EXPECT_TRUE(testing::sameSamples(out, testing::process(inside, in, 100)))
          << "index " << index << " value " << value;
      EXPECT_EQ(testing::bitsOf(outside.getParameter(index)), testing::bitsOf(value)) << index;
      EXPECT_EQ(testing::bitsOf(outside.derivedSetting(index)),
                testing::bitsOf(inside.derivedSetting(index)))
          << "index " << index << " value " << value;
    }
  }
}

// ---------------------------------------------------------------------------
// Floating-point mode.

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kDefaultMode = 0x1f80;  // all exceptions masked, round to nearest

class CallerMode {
 public:
  explicit CallerMode(unsigned mode) : saved_(_mm_getcsr()) { _mm_setcsr(mode); }
  ~CallerMode() { _mm_setcsr(saved_); }
  CallerMode(const CallerMode&) = delete;
  CallerMode& operator=(const CallerMode&) = delete;

 private:
  unsigned saved_;
};

TEST(FloatingPointMode, ProcessReplacingRestoresTheCallersMxcsr) {
  const unsigned kModes[] = {
      kDefaultMode,
      kDefaultMode | kFlushToZero | kDenormalsAreZero,
      kDefaultMode | kFlushToZero,
      kDefaultMode | 0x6000,  // round towards zero
      kDefaultMode | 0x003f,  // every status flag already raised
  };
  // A block that raises flags inside: a NaN, an infinity, subnormal input.
  StereoBuffer in = testing::noise(2000, 0.9f, 71);
  in.left[10] = kNaN;
  in.right[20] = kInf;
  in.left[30] = 1e-40f;
  StereoBuffer out(in.frames());
  const float* inputs[2] = {in.left.data(), in.right.data()};
  float* outputs[2] = {out.left.data(), out.right.data()};
  for (const unsigned mode : kModes) {
    Engine engine;
    testing::setEveryStageOn(engine);
    unsigned after = 0;
    unsigned afterEmpty = 0;
    {
      const CallerMode caller(mode);
      engine.processReplacing(inputs, outputs, static_cast<int32_t>(in.frames()));
      after = _mm_getcsr();
      engine.processReplacing(inputs, outputs, 0);
      afterEmpty = _mm_getcsr();
    }
    EXPECT_EQ(after, mode) << std::hex << mode;
    EXPECT_EQ(afterEmpty, mode) << std::hex << mode;
  }
}

bool subnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

bool anySubnormal(const HighPassChannel& h) {
  return subnormal(h.x0) || subnormal(h.x1) || subnormal(h.y1);
}

bool anySubnormal(const ChainState& s) {
  bool found = subnormal(s.gainLeft) || subnormal(s.gainRight) ||
               anySubnormal(s.detectorHighPass.historyLeft) ||
               anySubnormal(s.detectorHighPass.historyRight) ||
               anySubnormal(s.curveHighPass.historyLeft) ||
               anySubnormal(s.curveHighPass.historyRight);
  for (const PeakBand& b : s.bandFilters) {
    found = found || subnormal(b.x0) || subnormal(b.x1) || subnormal(b.x2) || subnormal(b.y1) ||
            subnormal(b.y2);
  }
  return found;
}

// A loud burst and then a long silence: the tails decay through the range
// where they would turn subnormal (the curve high-pass after some 30000
// frames), with a caller whose mode does not flush.
TEST(FloatingPointMode, SilenceAfterABurstLeavesNoSubnormals) {
  struct Case {
    const char* name;
    bool everyStage;
  };
  constexpr Case kCases[] = {{"every stage on", true}, {"curve stage only", false}};
  for (const Case& c : kCases) {
    const CallerMode caller(kDefaultMode);
    Engine engine;
    if (c.everyStage) {
      testing::setEveryStageOn(engine);
    } else {
      engine.setParameter(kCurveShape, 0.9f);
    }
    StereoBuffer in = testing::noise(44100, 1.0f, 81);
    in.append(StereoBuffer(5 * 44100));
    StereoBuffer out = testing::process(engine, in, 512);
    // Nothing decays into the subnormal range.
    EXPECT_FALSE(anySubnormal(EngineProbe::chainState(engine))) << c.name;
    // Subnormal input is read as zero; the filters store such an input as
    // they got it, but no output is subnormal.
    out.append(testing::process(engine, testing::noise(2000, 1e-39f, 82), 512));
    size_t subnormals = 0;
    for (size_t i = 0; i < out.frames(); ++i) {
      subnormals += subnormal(out.left[i]) + subnormal(out.right[i]);
    }
    EXPECT_EQ(subnormals, 0u) << c.name;
    // The tail has died out completely.
    EXPECT_EQ(out.left[44100 + 4 * 44100], 0.0f) << c.name;
  }
}

}  // namespace
}  // namespace skarnel
