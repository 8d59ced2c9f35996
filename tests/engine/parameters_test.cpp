// Parameter side: defaults, the mapping of every parameter, the refresh
// products and when a new sample rate is taken up.
#include "skarnel/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

// Coefficients compared bit for bit.
void expectCoefficients(const HighPassCoefficients& actual, const HighPassCoefficients& expected) {
  EXPECT_EQ(actual.b0, expected.b0);
  EXPECT_EQ(actual.b1, expected.b1);
  EXPECT_EQ(actual.a1, expected.a1);
}

TEST(EngineParameters, ConstructionLeavesTheDefaults) {
  const Engine engine;
  // Written out as literals, so a change to kDefaultValues shows here.
  constexpr float kDefaults[kNumParams] = {0.5f,  0.5f,      0.5f, 0.5f, 1.0f,  1.0f, 0.5f,
                                           0.25f, 0.562342f, 0.5f, 0.0f, 0.25f, 1.0f};
  for (int32_t i = 0; i < kNumParams; ++i) EXPECT_EQ(engine.getParameter(i), kDefaults[i]) << i;

  const RefreshProducts products = EngineProbe::refreshProducts(engine);
  // With the default attack of 4.472136 and the rate 44100, 34 / 4.472136 / 44100 gives
  // 0.00017239526; the release step is 112 / 3.3437016 / 44100.
  EXPECT_EQ(products.attackStep, 0.00017239526f);
  EXPECT_EQ(products.releaseStep, 0.00075954222f);
  EXPECT_EQ(products.ratioComplement, 0.0f);
  EXPECT_EQ(products.curveAmount, 0.0f);

  EXPECT_EQ(EngineProbe::chainState(engine).gainLeft, 0.1f);
  EXPECT_EQ(EngineProbe::chainState(engine).gainRight, 0.1f);
  EXPECT_EQ(engine.sampleRate(), 44100.0f);

  // Detector for the default 86.60254 Hz, curve high-pass for 20 Hz, both at
  // 44100 Hz, with clear histories.
  const HighPassCoefficients detector{0.99386847f, -0.99386847f, 0.98773688f};
  // In both filters b1 is the negative of b0, and b0 is about half of 1 + a1: (1 + 0.99715453) / 2
  // = 0.99857727.
  const HighPassCoefficients curve{0.9985773f, -0.9985773f, 0.99715453f};
  expectCoefficients(EngineProbe::detectorCoefficients(engine), detector);
  // The chain has detector coefficients of its own, which have to match those of the parameter
  // side before the first block is processed.
  expectCoefficients(EngineProbe::chainState(engine).detectorHighPass.left, detector);
  expectCoefficients(EngineProbe::chainState(engine).detectorHighPass.right, detector);
  expectCoefficients(EngineProbe::chainState(engine).curveHighPass.left, curve);
  expectCoefficients(EngineProbe::chainState(engine).curveHighPass.right, curve);
  EXPECT_TRUE(testing::sameHistory(EngineProbe::chainState(engine).curveHighPass.historyLeft, {}));
  EXPECT_TRUE(
      testing::sameHistory(EngineProbe::chainState(engine).detectorHighPass.historyRight, {}));
  for (const PeakBand& band : EngineProbe::chainState(engine).bandFilters) {
    EXPECT_TRUE(testing::sameBand(band, PeakBand{}));
    // PeakBand{} would follow a changed start value, so the counter is also pinned to its number.
    EXPECT_EQ(band.refreshCounter, 65535);
  }
}

// The parameter table: derived setting at x = 0, at x = 1 and at the default.
struct TableRow {
  int32_t index;
  float atZero;
  float atOne;
  float atDefault;
};

// Big freq., Attack and Release run geometrically between their ends: at 0.5 Attack gives the
// square root of 0.1 * 200, which is 4.472136, and at 0.25 Release gives 0.5 * 2000^0.25, about
// 3.3437. Rows must stay in index order, because the tests also use kTable[i] for parameter i.
constexpr TableRow kTable[] = {
    {kBigFreq, 15.0f, 500.0f, 86.60254f},
    {kAffectHighs, 15.0f, -15.0f, 0.0f},
    {kAffectMids, 15.0f, -15.0f, 0.0f},
    {kAffectLows, 15.0f, -15.0f, 0.0f},
    {kThreshold, 0.0f, 3.1623f, 3.1623f},
    {kRatio, 0.0f, 1.0f, 1.0f},
    {kAttack, 0.1f, 200.00002f, 4.472136f},
    {kRelease, 0.5f, 1000.0001f, 3.3437016f},
    {kGain, 0.0f, 5.623413f, 1.0000035f},
    {kCurveShape, -100.0f, 100.0f, 0.0f},
    {kClip, 0.0f, 4.0f, 0.0f},
    {kDrive, 0.0f, 1.0f, 0.25f},
    {kStereoLink, 0.0f, 1.0f, 1.0f},
};

TEST(EngineParameters, TableColumnsAtZeroOneAndDefault) {
  for (const TableRow& row : kTable) {
    // A new engine for each row keeps the other settings at their defaults, which the inner loop
    // relies on.
    Engine engine;
    EXPECT_EQ(engine.derivedSetting(row.index), row.atDefault) << "index " << row.index;
    engine.setParameter(row.index, 0.0f);
    EXPECT_EQ(engine.derivedSetting(row.index), row.atZero) << "index " << row.index;
    engine.setParameter(row.index, 1.0f);
    EXPECT_EQ(engine.derivedSetting(row.index), row.atOne) << "index " << row.index;
    // No other derived setting moves.
    for (int32_t other = 0; other < kNumParams; ++other) {
      if (other == row.index) continue;
      EXPECT_EQ(engine.derivedSetting(other), kTable[other].atDefault)
          << "index " << other << " after setting " << row.index;
    }
  }
}

struct MappingCase {
  int32_t index;
  float value;
  float derived;
};

// Pairs of inputs close around a switch pin down where it lies: Clip goes from 0 to 1 between
// 0.2004 and 0.2005, Stereo link from 0 to 1 between 0.5025 and 0.5026. Their results are whole
// positions, with no values in between.
constexpr MappingCase kMappingEdges[] = {
    // Threshold around the 3.1 at which the compressor stage switches off.
    {kThreshold, 0.996f, 3.0995579f},
    {kThreshold, 0.9961f, 3.1011145f},
    {kBigFreq, 0.25f, 36.042171f},
    {kBigFreq, 0.75f, 208.08957f},
    {kClip, 0.2004f, 0.0f},
    {kClip, 0.2005f, 1.0f},
    {kClip, 0.4008f, 1.0f},
    {kClip, 0.401f, 2.0f},
    {kClip, 0.8016f, 3.0f},
    {kClip, 0.802f, 4.0f},
    {kClip, 1.0f, 4.0f},
    {kStereoLink, 0.0f, 0.0f},
    {kStereoLink, 0.5f, 0.0f},
    {kStereoLink, 0.5025f, 0.0f},
    {kStereoLink, 0.5026f, 1.0f},
    {kStereoLink, 1.0f, 1.0f},
    // Values outside 0 to 1 give the setting of the nearer end.
    {kAffectMids, 2.0f, -15.0f},
    {kClip, -0.1f, 0.0f},
    {kRatio, 4.0f, 1.0f},
    {kDrive, 7.5f, 1.0f},
};

TEST(EngineParameters, MappingEdges) {
  for (const MappingCase& c : kMappingEdges) {
    Engine engine;
    engine.setParameter(c.index, c.value);
    EXPECT_EQ(engine.derivedSetting(c.index), c.derived)
        << "index " << c.index << " at " << c.value;
    EXPECT_EQ(mapParameter(c.index, c.value), c.derived);
  }
}

// Which threshold values let the compressor stage run, seen in the envelopes:
// a running stage moves them away from their construction value 0.1, a
// stage that is off holds them at 1.
TEST(EngineParameters, CompressorRunsBelowThreshold3Point1) {
  struct Case {
    float threshold;
    bool runs;
  };
  // 0.9960284 is where the change lies.
  constexpr Case kCases[] = {{0.996f, true},   {0.9960283f, true}, {0.9960285f, false},
                             {0.9961f, false}, {1.0f, false},      {0.0f, true}};
  for (const Case& c : kCases) {
    Engine engine;
    engine.setParameter(kThreshold, c.threshold);
    // One silent frame is enough: a stage that is off sets the envelope to 1 at once, while a
    // running one starts from 0.1 and is still below 1.
    StereoBuffer in(1, 0.0f);
    testing::process(engine, in);
    if (c.runs) {
      EXPECT_LT(EngineProbe::chainState(engine).gainLeft, 1.0f) << c.threshold;
    } else {
      EXPECT_EQ(EngineProbe::chainState(engine).gainLeft, 1.0f) << c.threshold;
    }
  }
}

struct ProductsCase {
  int32_t index;
  float value;
  float attackStep;
  float releaseStep;
  float ratioComplement;
  float curveAmount;
};

// In each row one product leaves its default and the other three stay. An attack of 0.1 gives 34 /
// 0.1 / 44100 = 0.00770975, a ratio setting of 0 gives a complement of 1, and a curve shape of
// -100 or 100 gives an amount of -1 or 1.
constexpr ProductsCase kProducts[] = {
    {kAttack, 0.0f, 0.0077097504f, 0.00075954222f, 0.0f, 0.0f},
    {kRatio, 0.0f, 0.00017239526f, 0.00075954222f, 1.0f, 0.0f},
    {kCurveShape, 0.0f, 0.00017239526f, 0.00075954222f, 0.0f, -1.0f},
    {kCurveShape, 1.0f, 0.00017239526f, 0.00075954222f, 0.0f, 1.0f},
};

TEST(EngineParameters, RefreshProducts) {
  for (const ProductsCase& c : kProducts) {
    Engine engine;
    engine.setParameter(c.index, c.value);
    const RefreshProducts p = EngineProbe::refreshProducts(engine);
    EXPECT_EQ(p.attackStep, c.attackStep) << c.index;
    EXPECT_EQ(p.releaseStep, c.releaseStep) << c.index;
    EXPECT_EQ(p.ratioComplement, c.ratioComplement) << c.index;
    EXPECT_EQ(p.curveAmount, c.curveAmount) << c.index;
  }
  // Threshold at 0 gives exactly +0.
  Engine engine;
  engine.setParameter(kThreshold, 0.0f);
  // The bits are compared because -0 would pass an ordinary comparison with 0.
  EXPECT_EQ(testing::bitsOf(engine.derivedSetting(kThreshold)), 0u);
}

// 13 and -1 lie just outside the 13 parameters; the two limits of int32_t would expose index
// arithmetic that overflows or a check of one side alone.
constexpr int32_t kBadIndices[] = {13, -1, 100, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};

TEST(EngineParameters, IndexOutsideTheTableStoresNothingButRefreshes) {
  for (const int32_t index : kBadIndices) {
    Engine engine;
    // The new rate is set first because it serves as the witness: attackStep leaves its 44100
    // value just when setParameter has refreshed.
    engine.setSampleRate(48000.0f);
    engine.setParameter(index, 0.3f);
    EXPECT_EQ(engine.getParameter(index), 0.0f);
    for (int32_t i = 0; i < kNumParams; ++i) {
      EXPECT_EQ(engine.getParameter(i), kDefaultValues[i]) << i;
      EXPECT_EQ(engine.derivedSetting(i), kTable[i].atDefault) << i;
    }
    // The refresh took up the new rate.
    EXPECT_EQ(EngineProbe::refreshProducts(engine).attackStep,
              static_cast<float>(34.0f / static_cast<double>(4.472136f) / 48000.0));
    // The detector is redesigned only by Big freq.
    EXPECT_EQ(EngineProbe::detectorCoefficients(engine).a1, 0.98773688f);
  }
}

TEST(EngineParameters, GetParameterAnswersTheStoredValueNotAQuantisedOne) {
  struct Case {
    int32_t index;
    float value;
    float derived;
  };
  // Stored and derived values differ in these rows except for the 0 of Stereo link: Clip keeps 0.3
  // while its setting is position 1, and Drive keeps 1.5 while its setting stops at 1.
  const Case kCases[] = {{kClip, 0.3f, 1.0f},
                         {kStereoLink, 0.0f, 0.0f},
                         {kStereoLink, 0.7f, 1.0f},
                         {kRatio, 0.123456789f, std::sqrt(0.123456789f)},
                         {kDrive, 1.5f, 1.0f}};
  for (const Case& c : kCases) {
    Engine engine;
    engine.setParameter(c.index, c.value);
    EXPECT_EQ(engine.getParameter(c.index), c.value) << c.index;
    EXPECT_EQ(engine.derivedSetting(c.index), c.derived) << c.index;
  }
}

TEST(EngineParameters, DriveChangesNoAudio) {
  const StereoBuffer in = testing::noise(6000, 0.8f, 7);
  Engine plain;
  Engine driven;
  testing::setEveryStageOn(plain);
  testing::setEveryStageOn(driven);
  driven.setParameter(kDrive, 0.9f);
  EXPECT_EQ(driven.derivedSetting(kDrive), 0.9f);
  const StereoBuffer a = testing::process(plain, in);
  // Changes in the middle of the run too.
  StereoBuffer b(in.frames());
  // Drive is changed after each block, so a new value applies from the next one on; the last
  // change, 5000 / 6000, follows the final block and reaches no sample. The frame count has to be
  // a multiple of 1000, or the last block would run past the buffers.
  for (size_t start = 0; start < in.frames(); start += 1000) {
    const float* inputs[2] = {in.left.data() + start, in.right.data() + start};
    float* outputs[2] = {b.left.data() + start, b.right.data() + start};
    driven.processReplacing(inputs, outputs, 1000);
    driven.setParameter(kDrive, static_cast<float>(start) / 6000.0f);
  }
  EXPECT_TRUE(testing::sameSamples(a, b));
  // Equal state is checked too, as a difference could sit in a filter or envelope without having
  // reached the output yet.
  EXPECT_TRUE(testing::sameState(EngineProbe::chainState(plain), EngineProbe::chainState(driven)));
}

// A new sample rate is only stored: the attack and release steps take it up at
// the next setParameter (any index), the detector high-pass at the next Big
// freq. change, the curve high-pass never.
TEST(EngineParameters, SampleRateTakeUp) {
  const HighPassCoefficients detector44100{0.99386847f, -0.99386847f, 0.98773688f};
  const HighPassCoefficients curve44100{0.9985773f, -0.9985773f, 0.99715453f};
  // Divided in double and rounded to float once at the end, since the comparison below is exact
  // and rounding between the steps could change the last bit. The result is about 0.000158388,
  // against 0.000172395 at 44100.
  const float attack48000 = static_cast<float>(34.0f / static_cast<double>(4.472136f) / 48000.0);
  const float release48000 = static_cast<float>(112.0f / static_cast<double>(3.3437016f) / 48000.0);

  for (const int32_t index : {-1, 13, 0, 3, 6, 10, 11, 12}) {
    Engine engine;
    const StereoBuffer in = testing::noise(600, 0.5f, 3);
    engine.setSampleRate(48000.0f);
    EXPECT_EQ(engine.sampleRate(), 48000.0f);
    // Running audio at the new rate must leave the steps as they were; processing is not what
    // takes the rate up.
    testing::process(engine, in);
    EXPECT_EQ(EngineProbe::refreshProducts(engine).attackStep, 0.00017239526f);
    EXPECT_EQ(EngineProbe::refreshProducts(engine).releaseStep, 0.00075954222f);

    // The value already held is written back, so a change in the steps comes from the refresh and
    // not from a new setting. For -1 and 13 getParameter answers 0, which is not stored.
    engine.setParameter(index, index == kBigFreq ? 0.5f : engine.getParameter(index));
    EXPECT_EQ(EngineProbe::refreshProducts(engine).attackStep, attack48000) << index;
    EXPECT_EQ(EngineProbe::refreshProducts(engine).releaseStep, release48000) << index;
    if (index == kBigFreq) {
      expectCoefficients(EngineProbe::detectorCoefficients(engine),
                         designHighPass(86.60254f, 48000.0f));
    } else {
      expectCoefficients(EngineProbe::detectorCoefficients(engine), detector44100);
    }
    testing::process(engine, in);
    // The chain runs with the coefficients the parameter side designed.
    expectCoefficients(EngineProbe::chainState(engine).detectorHighPass.left,
                       EngineProbe::detectorCoefficients(engine));
    expectCoefficients(EngineProbe::chainState(engine).detectorHighPass.right,
                       EngineProbe::detectorCoefficients(engine));
    expectCoefficients(EngineProbe::chainState(engine).curveHighPass.left, curve44100);
    expectCoefficients(EngineProbe::chainState(engine).curveHighPass.right, curve44100);
  }
}

// Big freq. redesigns the detector at every setting, with the rate of that
// moment, even when the value is unchanged.
TEST(EngineParameters, BigFreqRedesignsTheDetectorEveryTime) {
  Engine engine;
  engine.setParameter(kBigFreq, 0.0f);
  expectCoefficients(EngineProbe::detectorCoefficients(engine), designHighPass(15.0f, 44100.0f));
  engine.setSampleRate(96000.0f);
  // The value is the same 0 as before, so a shortcut that skipped unchanged settings would leave
  // the 44100 design in place.
  engine.setParameter(kBigFreq, 0.0f);
  expectCoefficients(EngineProbe::detectorCoefficients(engine), designHighPass(15.0f, 96000.0f));
  // There is no new call of setSampleRate here: the stored 96000 applies to later designs as well.
  engine.setParameter(kBigFreq, 1.0f);
  expectCoefficients(EngineProbe::detectorCoefficients(engine), designHighPass(500.0f, 96000.0f));
}

}  // namespace
}  // namespace skarnel
