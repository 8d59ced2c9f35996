// The recorded output (recorded_output.h) through the VST 2.4 plug-in, set
// up as a host does: rate, block size, the parameters, resume.
#include "recorded_output.h"

#include <cinttypes>
#include <cstdio>

#include "plugin_fixture.h"

namespace skarnel::plugintest {
namespace {

using RecordedOutput = PluginTest;

TEST_F(RecordedOutput, TheRecordedHashHolds) {
  auto instance = open();
  ASSERT_TRUE(instance);
  instance->setSampleRate(recorded::kSampleRate);
  instance->setBlockSize(recorded::kBlockFrames);
  for (size_t i = 0; i < recorded::kSettings.size(); ++i) {
    instance->setParameter(static_cast<int32_t>(i), recorded::kSettings[i]);
  }
  instance->resume();
  std::vector<float> left = recorded::input(0);
  std::vector<float> right = recorded::input(1);
  for (int32_t at = 0; at < recorded::kFrames; at += recorded::kBlockFrames) {
    float* channels[2] = {left.data() + at, right.data() + at};
    instance->processReplacing(channels, channels, recorded::kBlockFrames);
  }
  const uint64_t hash = recorded::hash(left.data(), right.data(), left.size());
  std::printf("recorded output hash: 0x%016" PRIx64 "\n", hash);
  EXPECT_EQ(hash, recorded::kOutputHash);
}

}  // namespace
}  // namespace skarnel::plugintest
