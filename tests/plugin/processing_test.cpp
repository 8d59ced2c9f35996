// Audio through the record: the defaults, buffer layouts, block lengths, the
// state carried between blocks, and the entries that must do nothing.
#include <cmath>

#include "plugin_fixture.h"

namespace skarnel::plugintest {
namespace {

using ProcessingTest = PluginTest;

// Streams `frames` of the test signal through `instance` in blocks of
// `blockFrames`, and answers the whole output.
StereoBlock stream(const host::Instance& instance, int32_t frames, int32_t blockFrames) {
  StereoBlock whole(frames);
  for (int32_t start = 0; start < frames; start += blockFrames) {
    // The last block takes what is left: 3000 frames in blocks of 7 are 428 full blocks and one of
    // 4 frames.
    const int32_t length = std::min(blockFrames, frames - start);
    StereoBlock input = testSignal(length, start);
    StereoBlock output(length);
    instance.processReplacing(input.channels(), output.channels(), length);
    std::copy(output.left().begin(), output.left().end(), whole.left().begin() + start);
    std::copy(output.right().begin(), output.right().end(), whole.right().begin() + start);
  }
  return whole;
}

TEST_F(ProcessingTest, DefaultsApplyOnlyTheMakeUpGain) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  StereoBlock input(1024, 0.5f);
  StereoBlock output(1024);
  instance->processReplacing(input.channels(), output.channels(), 1024);
  for (int32_t i = 0; i < 1024; ++i) {
    // The comparison allows 4 units in the last place, about 0.00000024 at this level. The
    // expected gain lifts 0.5 by 0.0000017, so a plain copy of the input would fail.
    ASSERT_FLOAT_EQ(output.left()[static_cast<size_t>(i)], 0.50000173f) << "frame " << i;
    ASSERT_FLOAT_EQ(output.right()[static_cast<size_t>(i)], 0.50000173f) << "frame " << i;
  }
}

TEST_F(ProcessingTest, InPlaceEqualsSeparateBuffers) {
  auto separate = open();
  auto inPlace = open();
  ASSERT_TRUE(separate && inPlace);
  setWorkingSettings(*separate);
  setWorkingSettings(*inPlace);
  // Four blocks in a row, so the state that one block leaves behind is also compared through the
  // next.
  for (int32_t block = 0; block < 4; ++block) {
    StereoBlock input = testSignal(512, block * 512);
    StereoBlock output(512);
    separate->processReplacing(input.channels(), output.channels(), 512);
    StereoBlock buffers = testSignal(512, block * 512);
    // The same pointer array serves as input and output, so a sample read after its place has been
    // written would show as a difference.
    inPlace->processReplacing(buffers.channels(), buffers.channels(), 512);
    ASSERT_EQ(buffers, output) << "block " << block;
    // Without this the equality above would prove little, since a plug-in that only copied its
    // input would pass it as well.
    ASSERT_FALSE(output == input) << "the settings must change the signal";
  }
}

TEST_F(ProcessingTest, BlockLengthDoesNotMatter) {
  auto whole = open();
  auto pieces = open();
  ASSERT_TRUE(whole && pieces);
  setWorkingSettings(*whole);
  setWorkingSettings(*pieces);
  // The comparison is exact, so neither state nor rounding may depend on where a block ends.
  EXPECT_EQ(stream(*whole, 3000, 3000), stream(*pieces, 3000, 7));
}

TEST_F(ProcessingTest, ZeroAndNegativeFrameCountsDoNothing) {
  auto instance = open();
  auto reference = open();
  ASSERT_TRUE(instance && reference);
  setWorkingSettings(*instance);
  setWorkingSettings(*reference);
  // The output starts at 7.0 and not at zero, so that even writing silence into it is noticed.
  for (int32_t frames : {0, -1, -512, INT32_MIN}) {
    StereoBlock input = testSignal(16);
    StereoBlock output(16, 7.0f);
    instance->processReplacing(input.channels(), output.channels(), frames);
    EXPECT_EQ(output, StereoBlock(16, 7.0f)) << frames << " frames";
  }
  // The reference never got the odd calls. Equal output here shows that they did not move the
  // state on, which the untouched buffer alone cannot show.
  EXPECT_EQ(observe(*instance), observe(*reference));
}

TEST_F(ProcessingTest, MissingBuffersAreNotTouched) {
  auto instance = open();
  auto reference = open();
  ASSERT_TRUE(instance && reference);
  const vst2::AEffect* e = instance->effect();
  StereoBlock input = testSignal(16);
  StereoBlock output(16, 7.0f);
  e->processReplacing(instance->effect(), nullptr, output.channels(), 16);
  e->processReplacing(instance->effect(), input.channels(), nullptr, 16);
  // One missing channel is enough to refuse the block: the left buffer is valid here, yet it must
  // keep its 7.0 too.
  float* halfOutputs[2] = {output.left().data(), nullptr};
  e->processReplacing(instance->effect(), input.channels(), halfOutputs, 16);
  EXPECT_EQ(output, StereoBlock(16, 7.0f));
  EXPECT_EQ(observe(*instance), observe(*reference));
}

TEST_F(ProcessingTest, DeprecatedEntriesDoNothing) {
  auto instance = open();
  auto reference = open();
  ASSERT_TRUE(instance && reference);
  setWorkingSettings(*instance);
  setWorkingSettings(*reference);
  const vst2::AEffect* e = instance->effect();

  StereoBlock input = testSignal(64);
  StereoBlock output(64, 7.0f);
  // In VST 2 this entry adds to the output instead of replacing it, so even a small sum would move
  // the samples away from 7.0.
  e->process(instance->effect(), input.channels(), output.channels(), 64);
  EXPECT_EQ(output, StereoBlock(64, 7.0f));

  std::vector<double> left(64, 0.25), right(64, 0.25), outLeft(64, 7.0), outRight(64, 7.0);
  double* inputs[2] = {left.data(), right.data()};
  double* outputs[2] = {outLeft.data(), outRight.data()};
  e->processDoubleReplacing(instance->effect(), inputs, outputs, 64);
  EXPECT_EQ(outLeft, std::vector<double>(64, 7.0));
  EXPECT_EQ(outRight, std::vector<double>(64, 7.0));

  EXPECT_EQ(observe(*instance), observe(*reference));
}

TEST_F(ProcessingTest, SwitchingOffAndOnCarriesTheStateOn) {
  auto continuous = open();
  auto switched = open();
  ASSERT_TRUE(continuous && switched);
  setWorkingSettings(*continuous);
  setWorkingSettings(*switched);
  // Only this instance is ever resumed or suspended. The other is processed straight after its
  // settings, so the two also show that resume changes no output.
  switched->resume();
  const StereoBlock first = stream(*continuous, 512, 512);
  EXPECT_EQ(stream(*switched, 512, 512), first);
  switched->suspend();
  switched->resume();
  // Both instances have 512 frames behind them, so a state cleared by suspend or resume would make
  // this block differ.
  EXPECT_EQ(observe(*switched), observe(*continuous));
}

TEST_F(ProcessingTest, SampleRateReachesTheEngine) {
  auto at44100 = open();
  auto at96000 = open();
  auto another96000 = open();
  ASSERT_TRUE(at44100 && at96000 && another96000);
  at96000->setSampleRate(96000.0f);
  another96000->setSampleRate(96000.0f);
  // Taken up at the next parameter change (attack and release steps, the
  // detector high-pass), so set the working settings afterwards.
  for (const auto* instance : {at44100.get(), at96000.get(), another96000.get()}) {
    setWorkingSettings(*instance);
  }
  // All three get the same samples, so only the rate can cause a difference. The second instance
  // at 96000 shows that equal rates repeat exactly, which gives the last check its meaning.
  const StereoBlock reference = stream(*at96000, 2048, 256);
  EXPECT_EQ(stream(*another96000, 2048, 256), reference);
  EXPECT_FALSE(stream(*at44100, 2048, 256) == reference);
}

}  // namespace
}  // namespace skarnel::plugintest
