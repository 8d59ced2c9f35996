// The host's threads: process on an audio thread while the UI thread loads
// and saves state, sets and formats values. The sanitizer build (tsan) sees
// any race; here, the end state must be what the last calls asked for.
#include <atomic>
#include <thread>

#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using ThreadsTest = Vst3Test;

TEST_F(ThreadsTest, StateAndControllerCallsWhileProcessing) {
  auto vst3 = openVst3();
  auto other = openVst3();
  ASSERT_TRUE(vst3 && other);
  v3::ParameterChanges settings;
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) settings.add(id, 0, 0.2 + 0.05 * id);
  ASSERT_EQ(other->flush(&settings), kResultOk);
  const std::vector<unsigned char> state = other->componentState();

  std::atomic<bool> stop{false};
  const ParamID bypass = parameterWithFlag(vst3->controller(), ParameterInfo::kIsBypass);
  std::thread audio([&] {
    v3::ParameterChanges ramp;
    for (int32 f = 0; f < 64; f += 8) ramp.add(kThreshold, f, f / 64.0);
    ramp.add(bypass, 32, 1.0);
    StereoBlock block = formatSignal(64, 0);
    while (!stop.load()) {
      ASSERT_EQ(vst3->process(block.channels(), block.channels(), 64, &ramp), kResultOk);
    }
  });
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(vst3->setComponentState(state), kResultOk);
    ASSERT_FALSE(vst3->componentState().empty());
    ASSERT_EQ(vst3->controller()->setParamNormalized(kGain, round / 300.0), kResultOk);
    ASSERT_EQ(vst3->controller()->setParamNormalized(bypass, round % 2), kResultOk);
    String128 text{};
    ASSERT_EQ(vst3->controller()->getParamStringByValue(kRatio, round / 300.0, text), kResultOk);
  }
  stop = true;
  audio.join();
  ASSERT_EQ(vst3->setComponentState(state), kResultOk);
  EXPECT_EQ(vst3->componentState(), state);
  EXPECT_EQ(vst3->controller()->getParamNormalized(kGain), 0.2 + 0.05 * static_cast<int>(kGain));
}

}  // namespace
}  // namespace skarnel::vst3test
