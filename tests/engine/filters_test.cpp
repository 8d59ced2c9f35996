// The two filters: high-pass designs and responses, the peaking band's
// coefficients, its gain at the centre frequency and its refresh timing.
#include "skarnel/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

// Half a unit of the last digit of a figure given to `decimals` places.
double halfUnit(int decimals) { return 0.5 * std::pow(10.0, -decimals); }

struct DesignCase {
  float cornerHz;
  float sampleRate;
  float b0;
  float a1;
};

constexpr DesignCase kDesigns[] = {
    {20.0f, 44100.0f, 0.9985773f, 0.99715453f},
    {86.60254f, 44100.0f, 0.99386847f, 0.98773688f},
    {15.0f, 44100.0f, 0.9989326f, 0.99786514f},
    {500.0f, 44100.0f, 0.96560609f, 0.93121219f},
};

TEST(HighPass, Designs) {
  for (const DesignCase& c : kDesigns) {
    const HighPassCoefficients k = designHighPass(c.cornerHz, c.sampleRate);
    EXPECT_EQ(k.b0, c.b0) << c.cornerHz;
    EXPECT_EQ(k.b1, -c.b0) << c.cornerHz;
    EXPECT_EQ(k.a1, c.a1) << c.cornerHz;

    HighPassPair pair;
    designHighPass(pair, c.cornerHz, c.sampleRate);
    EXPECT_EQ(pair.left.b0, c.b0);
    EXPECT_EQ(pair.right.b0, c.b0);
    EXPECT_EQ(pair.right.b1, -c.b0);
    EXPECT_EQ(pair.right.a1, c.a1);
  }
}

// 20 Hz at 44100 Hz from rest: a unit impulse on the left and a constant 1 on
// the right at the same time.
TEST(HighPass, ImpulseAndStepResponses) {
  HighPassPair pair;
  designHighPass(pair, 20.0f, 44100.0f);
  const double impulse[] = {0.9985773, -0.0028414, -0.0028333, -0.0028253};
  const int impulseDecimals[] = {7, 7, 7, 7};
  const double step[] = {0.9985773, 0.9957359, 0.9929026, 0.9900773};
  for (int n = 0; n < 4; ++n) {
    const StereoFrame y = processHighPassPair(pair, n == 0 ? 1.0f : 0.0f, 1.0f);
    EXPECT_NEAR(y.left, impulse[n], halfUnit(impulseDecimals[n])) << n;
    EXPECT_NEAR(y.right, step[n], halfUnit(7)) << n;
    // The pair gives back the floats it stored.
    EXPECT_EQ(y.left, pair.historyLeft.y1);
    EXPECT_EQ(y.right, pair.historyRight.y1);
  }
  // The step response decays towards 0 and stays positive.
  float previous = pair.historyRight.y1;
  for (int n = 4; n < 3000; ++n) {
    const float y = processHighPassPair(pair, 0.0f, 1.0f).right;
    ASSERT_LT(y, previous) << n;
    ASSERT_GT(y, 0.0f) << n;
    previous = y;
  }
  EXPECT_LT(previous, 0.001f);
}

// A redesign replaces the coefficients only; the next sample continues from
// the history the pair had.
TEST(HighPass, RedesignKeepsTheHistory) {
  HighPassPair pair;
  designHighPass(pair, 20.0f, 44100.0f);
  for (float x : {0.3f, -0.7f, 0.9f, 0.1f}) processHighPassPair(pair, x, -x);
  const HighPassChannel left = pair.historyLeft;
  const HighPassChannel right = pair.historyRight;
  ASSERT_NE(left.y1, 0.0f);

  designHighPass(pair, 500.0f, 44100.0f);
  EXPECT_EQ(pair.historyLeft.x0, left.x0);
  EXPECT_EQ(pair.historyLeft.x1, left.x1);
  EXPECT_EQ(pair.historyLeft.y1, left.y1);
  EXPECT_EQ(pair.historyRight.y1, right.y1);

  const HighPassCoefficients k = designHighPass(500.0f, 44100.0f);
  const StereoFrame y = processHighPassPair(pair, 0.5f, -0.5f);
  // The previous input is the latest input of the previous run.
  const auto expected = [&](float x, const HighPassChannel& h) {
    return static_cast<float>(static_cast<double>(k.b0) * x + static_cast<double>(k.b1) * h.x0 +
                              static_cast<double>(k.a1) * h.y1);
  };
  EXPECT_EQ(y.left, expected(0.5f, left));
  EXPECT_EQ(y.right, expected(-0.5f, right));
}

// ---------------------------------------------------------------------------
// PeakBand, driven through Engine::processPeakBand as the chain drives it.

constexpr float kBandHz[kNumBands] = {8000.0f, 8000.0f, 1100.0f, 1100.0f, 150.0f, 150.0f};

TEST(PeakBand, Band2CoefficientsAtPlus15Db) {
  Engine engine;
  const float y = engine.processPeakBand(2, 1.0f, 15.0f, 1100.0f, 2.0f);
  const PeakBand& band = EngineProbe::chainState(engine).bandFilters[2];
  EXPECT_NEAR(band.b0, 1.698482, halfUnit(6));
  EXPECT_NEAR(band.b1, -1.975488, halfUnit(6));
  EXPECT_EQ(band.a1, band.b1);
  EXPECT_NEAR(band.b2, 0.301518, halfUnit(6));
  EXPECT_NEAR(band.a0, 1.12421, halfUnit(5));
  EXPECT_NEAR(band.a2, 0.8757904, halfUnit(7));
  // The refreshing call already filters: from rest, b0 / a0.
  EXPECT_EQ(y, static_cast<float>(static_cast<double>(band.b0) / band.a0));
  // A = 10^(15/40) and alpha, recovered from the stored coefficients:
  // A^2 = (b0 - 1) / (a0 - 1) and alpha^2 = (b0 - 1) (a0 - 1).
  const double b0 = band.b0 - 1.0;
  const double a0 = band.a0 - 1.0;
  EXPECT_NEAR(std::sqrt(b0 / a0), 2.3713737, 2e-6);
  EXPECT_NEAR(std::sqrt(b0 * a0), 0.29454745, 2e-7);
  EXPECT_NEAR(std::acos(-band.b1 / 2.0), 0.15672346, 2e-7);
}

// alpha as the stored coefficients show it: limited to 1.5 for the 8000 Hz
// bands at 44100 Hz, not at 96000 Hz.
TEST(PeakBand, AlphaLimit) {
  struct Case {
    float sampleRate;
    int32_t band;
    double alpha;
    double tolerance;
  };
  constexpr Case kCases[] = {{44100.0f, 0, 1.5, 1e-6},
                             {44100.0f, 1, 1.5, 1e-6},
                             {96000.0f, 0, 1.009, 5e-4},
                             {44100.0f, 3, 0.2945, 5e-5},
                             {44100.0f, 4, 0.0401, 5e-5}};
  for (const Case& c : kCases) {
    Engine engine;
    engine.setSampleRate(c.sampleRate);
    engine.processPeakBand(c.band, 0.0f, 15.0f, kBandHz[c.band], 2.0f);
    const PeakBand& band = EngineProbe::chainState(engine).bandFilters[c.band];
    EXPECT_NEAR(std::sqrt((band.b0 - 1.0) * (band.a0 - 1.0)), c.alpha, c.tolerance)
        << "band " << c.band << " at " << c.sampleRate;
  }
}

// Level of a sine at the centre frequency through one band, over whole
// seconds after the start has settled.
double bandGainDb(int32_t band, float gainDb, float sampleRate) {
  Engine engine;
  engine.setSampleRate(sampleRate);
  const double frequency = kBandHz[band];
  const int settle = static_cast<int>(sampleRate) / 2;
  const int measure = static_cast<int>(sampleRate);
  double in = 0.0;
  double out = 0.0;
  for (int n = 0; n < settle + measure; ++n) {
    const float x = static_cast<float>(
        0.25 * std::sin(2.0 * std::numbers::pi * frequency * n / static_cast<double>(sampleRate)));
    const float y = engine.processPeakBand(band, x, gainDb, kBandHz[band], 2.0f);
    if (n >= settle) {
      in += static_cast<double>(x) * x;
      out += static_cast<double>(y) * y;
    }
  }
  return 10.0 * std::log10(out / in);
}

TEST(PeakBand, GainAtTheCentreFrequency) {
  struct Case {
    int32_t band;
    float gainDb;
    float sampleRate;
  };
  constexpr Case kCases[] = {{2, 15.0f, 44100.0f},  {3, -15.0f, 44100.0f}, {0, 15.0f, 44100.0f},
                             {5, -15.0f, 44100.0f}, {4, 6.0f, 48000.0f},   {1, 15.0f, 96000.0f}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(bandGainDb(c.band, c.gainDb, c.sampleRate), c.gainDb, 0.05)
        << "band " << c.band << " at " << c.sampleRate;
  }
}

// A band refreshes on its first call and then every 972 + 7 * index calls. The
// gain passed changes on every call, so each refresh leaves new coefficients.
TEST(PeakBand, RefreshTiming) {
  for (int32_t index = 0; index < kNumBands; ++index) {
    Engine engine;
    const PeakBand& band = EngineProbe::chainState(engine).bandFilters[index];
    std::vector<int> refreshes;
    float b0 = band.b0;
    for (int call = 1; call <= 3100; ++call) {
      const float gainDb = -12.0f + 0.005f * static_cast<float>(call);
      engine.processPeakBand(index, 0.1f, gainDb, kBandHz[index], 2.0f);
      if (band.b0 != b0) refreshes.push_back(call);
      b0 = band.b0;
    }
    const int period = 972 + 7 * index;
    const std::vector<int> expected = {1, 1 + period, 1 + 2 * period, 1 + 3 * period};
    EXPECT_EQ(refreshes, expected) << "band " << index;
  }
  // The figures as the Parts list them.
  EXPECT_EQ(peakBandRefreshLimit(0), 971);
  EXPECT_EQ(peakBandRefreshLimit(5), 1006);
}

// A gain passed between two refreshes changes nothing until the next one:
// a band given a different gain on every call except its refresh calls gives
// the same samples as one given a constant gain.
TEST(PeakBand, GainBetweenRefreshesHasNoEffect) {
  for (const int32_t index : {0, 5}) {
    const int period = 972 + 7 * index;
    Engine steady;
    Engine wobbly;
    for (int call = 1; call <= 3 * period + 5; ++call) {
      const float x = static_cast<float>(std::sin(0.3 * call));
      const bool refreshCall = (call - 1) % period == 0;
      const float wobble = refreshCall ? 12.0f : (call % 2 == 0 ? -15.0f : 3.0f);
      const float expected = steady.processPeakBand(index, x, 12.0f, kBandHz[index], 2.0f);
      const float actual = wobbly.processPeakBand(index, x, wobble, kBandHz[index], 2.0f);
      ASSERT_EQ(expected, actual) << "band " << index << " call " << call;
    }
  }
  // And the gain does reach the response at the refresh.
  Engine steady;
  Engine changed;
  for (int call = 1; call <= 974; ++call) {
    const float x = static_cast<float>(std::sin(0.3 * call));
    const float expected = steady.processPeakBand(0, x, 12.0f, 8000.0f, 2.0f);
    const float actual = changed.processPeakBand(0, x, call >= 973 ? -12.0f : 12.0f, 8000.0f, 2.0f);
    if (call < 973) {
      ASSERT_EQ(expected, actual) << call;
    } else {
      EXPECT_NE(expected, actual) << call;
    }
  }
}

// The sample rate reaches a band at its refresh; above 3.1 radians per sample
// the refresh is turned down.
TEST(PeakBand, CentreAbove3Point1RadiansTurnsTheRefreshDown) {
  struct Case {
    float sampleRate;
    bool designs;
  };
  constexpr Case kCases[] = {
      {16000.0f, false}, {16200.0f, false}, {16300.0f, true}, {44100.0f, true}};
  for (const Case& c : kCases) {
    Engine engine;
    engine.setSampleRate(c.sampleRate);
    const PeakBand& band = EngineProbe::chainState(engine).bandFilters[0];
    for (int call = 1; call <= 2000; ++call) {
      const float x = static_cast<float>(std::sin(0.7 * call));
      const float y = engine.processPeakBand(0, x, 15.0f, 8000.0f, 2.0f);
      if (!c.designs) {
        ASSERT_EQ(x, y) << c.sampleRate << " call " << call;
      }
    }
    EXPECT_EQ(band.designed, c.designs) << c.sampleRate;
    if (!c.designs) {
      EXPECT_TRUE(testing::sameBand(
          band,
          [] {
            PeakBand b;
            b.refreshCounter = 2000 - (1 + 2 * 972);  // turned down on calls 1, 973 and 1945
            return b;
          }()))
          << c.sampleRate;
    }
  }

  // A band that refreshed at 44100 Hz keeps its coefficients when its later
  // refreshes at 16000 Hz are turned down. A turned-down call answers its
  // input and leaves the histories; the calls between filter as before.
  Engine engine;
  const PeakBand& band = EngineProbe::chainState(engine).bandFilters[1];
  engine.processPeakBand(1, 0.2f, -9.0f, 8000.0f, 2.0f);
  const PeakBand designed = band;
  engine.setSampleRate(16000.0f);
  for (int call = 2; call <= 3000; ++call) {
    const float x = static_cast<float>(std::sin(0.7 * call));
    PeakBand expected = band;
    const bool refreshCall = (call - 1) % 979 == 0;
    const float y = engine.processPeakBand(1, x, -9.0f, 8000.0f, 2.0f);
    if (refreshCall) {
      expected.refreshCounter = 0;
      ASSERT_EQ(y, x) << call;
    } else {
      ASSERT_EQ(y, expected.process(peakBandRefreshLimit(1), x, -9.0f, 8000.0f, 2.0f, 16000.0f))
          << call;
    }
    ASSERT_TRUE(testing::sameBand(expected, band)) << call;
  }
  EXPECT_EQ(band.b0, designed.b0);
  EXPECT_EQ(band.a2, designed.a2);
}

TEST(PeakBand, NewSampleRateAtTheNextRefresh) {
  Engine engine;
  engine.processPeakBand(4, 0.0f, 15.0f, 150.0f, 2.0f);
  const float b1At44100 = EngineProbe::chainState(engine).bandFilters[4].b1;
  engine.setSampleRate(96000.0f);
  for (int call = 2; call <= 1000; ++call) engine.processPeakBand(4, 0.0f, 15.0f, 150.0f, 2.0f);
  EXPECT_EQ(EngineProbe::chainState(engine).bandFilters[4].b1, b1At44100);
  engine.processPeakBand(4, 0.0f, 15.0f, 150.0f, 2.0f);  // call 1001 refreshes
  EXPECT_NEAR(EngineProbe::chainState(engine).bandFilters[4].b1,
              -2.0 * std::cos(150.0 * static_cast<double>(kTwoPi) / 96000.0), 2e-7);
}

}  // namespace
}  // namespace skarnel
