// What the processor reports beside the audio: the gain-reduction meter as
// an output parameter change every block (the block's largest reduction, as
// the engine measures it), and the silence flags of the output; an input
// flagged silent is taken as zeros.
#include "skarnel/engine.h"
#include "skarnel/meter.h"
#include "skarnel/parameter_info.h"
#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using OutputsTest = Vst3Test;

// Threshold low, ratio high, attack short: the compressor works hard.
std::vector<Change> compressing() {
  return {{0, kThreshold, 0.5}, {0, kRatio, 0.9}, {0, kAttack, 0.1}};
}

TEST_F(OutputsTest, TheMeterReportsEachBlocksLargestReduction) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  const ParamID meter = parameterWithFlag(vst3->controller(), ParameterInfo::kIsReadOnly);
  ASSERT_NE(meter, kNoParamId);
  Engine engine;  // the same settings, measured directly
  for (int32_t i = 0; i < kNumAnnouncedParams; ++i) engine.setParameter(i, announcedDefault(i));
  v3::ParameterChanges settings;
  for (const Change& c : compressing()) {
    settings.add(c.id, 0, c.value);
    engine.setParameter(static_cast<int32_t>(c.id), static_cast<float>(c.value));
  }
  ASSERT_EQ(vst3->flush(&settings), kResultOk);
  double largest = 0.0;
  for (int32 b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    StereoBlock input = formatSignal(512, 512 * b);
    StereoBlock output(512);
    v3::ParameterChanges reported;
    v3::StereoCall call(input.channels(), output.channels(), 512, nullptr);
    call.data.outputParameterChanges = &reported;
    ASSERT_EQ(vst3->processor()->process(&call.data), kResultOk);
    ASSERT_EQ(reported.getParameterCount(), 1);
    IParamValueQueue* queue = reported.getParameterData(0);
    ASSERT_EQ(queue->getParameterId(), meter);
    ASSERT_EQ(queue->getPointCount(), 1);
    int32 offset = -1;
    ParamValue value = -1.0;
    ASSERT_EQ(queue->getPoint(0, &offset, &value), kResultOk);
    StereoBlock again = formatSignal(512, 512 * b);
    StereoBlock measured(512);
    float smallest = 1.0f;
    engine.processReplacing(again.channels(), measured.channels(), 512, smallest);
    EXPECT_TRUE(measured == output);
    EXPECT_DOUBLE_EQ(vst3->controller()->normalizedParamToPlain(meter, value),
                     static_cast<double>(gainReductionDb(smallest)));
    largest = std::max(largest, value);
  }
  EXPECT_GT(largest * kGainReductionMaxDb, 3.0) << "the compressor should have worked";
}

TEST_F(OutputsTest, SilenceFlagsMarkAllZeroChannels) {
  struct Case {
    const char* name;
    float left;  // the input's constant level, per channel
    float right;
    uint64 flagsIn;
    uint64 flagsOut;
  };
  const Case cases[] = {
      {"silence", 0.0f, 0.0f, 0, 3},
      {"signal", 0.5f, -0.5f, 0, 0},
      {"signal flagged silent", 0.5f, -0.5f, 3, 3},
      {"-0 is silence too", -0.0f, -0.0f, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vst3 = openVst3();
    ASSERT_TRUE(vst3);
    StereoBlock input(256);
    std::fill(input.left().begin(), input.left().end(), c.left);
    std::fill(input.right().begin(), input.right().end(), c.right);
    StereoBlock output(256, 7.0f);
    v3::StereoCall call(input.channels(), output.channels(), 256, nullptr);
    call.inBus.silenceFlags = c.flagsIn;
    call.outBus.silenceFlags = 0xF0;
    ASSERT_EQ(vst3->processor()->process(&call.data), kResultOk);
    EXPECT_EQ(call.outBus.silenceFlags, c.flagsOut);
    if (c.flagsOut == 3) {
      EXPECT_TRUE(output == StereoBlock(256));
    }
  }

  // One channel flagged: that one is taken as zeros, the other as it is.
  auto flagged = openVst3();
  auto reference = openVst3();
  ASSERT_TRUE(flagged && reference);
  StereoBlock garbage = formatSignal(512, 0);
  StereoBlock halfSilent = formatSignal(512, 0);
  std::fill(halfSilent.left().begin(), halfSilent.left().end(), 0.0f);
  StereoBlock out(512);
  StereoBlock expected(512);
  v3::StereoCall call(garbage.channels(), out.channels(), 512, nullptr);
  call.inBus.silenceFlags = 1;
  ASSERT_EQ(flagged->processor()->process(&call.data), kResultOk);
  ASSERT_EQ(reference->process(halfSilent.channels(), expected.channels(), 512), kResultOk);
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(call.outBus.silenceFlags, 1u) << "the left channel comes out all zeros";
}

}  // namespace
}  // namespace skarnel::vst3test
