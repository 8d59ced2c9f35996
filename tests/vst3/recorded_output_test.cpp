// The recorded output (recorded_output.h) through the VST 3 module, set up as
// a host does, the settings sent as points at the first frame.
#include "../plugin/recorded_output.h"

#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using RecordedOutput = Vst3Test;

TEST_F(RecordedOutput, TheRecordedHashHolds) {
  auto vst3 = openVst3(recorded::kSampleRate);
  ASSERT_TRUE(vst3);
  v3::ParameterChanges settings;
  for (size_t i = 0; i < recorded::kSettings.size(); ++i) {
    settings.add(static_cast<ParamID>(i), 0, recorded::kSettings[i]);
  }
  std::vector<float> left = recorded::input(0);
  std::vector<float> right = recorded::input(1);
  for (int32 at = 0; at < recorded::kFrames; at += recorded::kBlockFrames) {
    float* channels[2] = {left.data() + at, right.data() + at};
    ASSERT_EQ(
        vst3->process(channels, channels, recorded::kBlockFrames, at == 0 ? &settings : nullptr),
        kResultOk);
  }
  EXPECT_EQ(recorded::hash(left.data(), right.data(), left.size()), recorded::kOutputHash);
}

}  // namespace
}  // namespace skarnel::vst3test
