// The bypass parameter as a host automates it: a point in the middle of a
// block switches at its frame; bypassed, the output is the input bit for bit;
// each switch fades over 10 ms with equal gains; the engine runs on, so that
// coming back continues as if there had been no bypass; the switch is kept
// in the state.
#include <bit>

#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using BypassTest = Vst3Test;

TEST_F(BypassTest, AutomationSwitchesAtItsFrameWithAShortFade) {
  constexpr double kRate = 44100.0;
  constexpr int32 kFade = 441;
  constexpr int32 kFrames = 4000;
  constexpr int32 kOn = 700;    // inside the second block of 512
  constexpr int32 kOff = 2100;  // inside the fifth
  auto never = openVst3(kRate);
  auto bypassed = openVst3(kRate);
  ASSERT_TRUE(never && bypassed);
  const ParamID bypass = parameterWithFlag(bypassed->controller(), ParameterInfo::kIsBypass);
  ASSERT_NE(bypass, kNoParamId);
  StereoBlock wet = streamVst3(*never, kFrames, {512}, spreadSettings(0.15, 0.07));
  std::vector<Change> automation = spreadSettings(0.15, 0.07);
  automation.push_back({kOn, bypass, 1.0});
  automation.push_back({kOff, bypass, 0.0});
  StereoBlock out = streamVst3(*bypassed, kFrames, {512}, automation);
  StereoBlock in = formatSignal(kFrames, 0);
  int32 position = 0;  // frames into the fade toward the input
  for (int32 f = 0; f < kFrames; ++f) {
    if (f >= kOn && f < kOff) position = std::min(position + 1, kFade);
    if (f >= kOff) position = std::max(position - 1, 0);
    const double g = static_cast<double>(position) / kFade;
    for (int c = 0; c < 2; ++c) {
      const float w = (c == 0 ? wet.left() : wet.right())[static_cast<size_t>(f)];
      const float d = (c == 0 ? in.left() : in.right())[static_cast<size_t>(f)];
      const float meant =
          position == kFade ? d
          : position == 0
              ? w
              : static_cast<float>(static_cast<double>(w) * (1.0 - g) + static_cast<double>(d) * g);
      const float got = (c == 0 ? out.left() : out.right())[static_cast<size_t>(f)];
      ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(meant))
          << "frame " << f << " channel " << c;
    }
  }
  EXPECT_EQ(position, 0);

  // In the state, and back from it: a bypassed state makes a bypassed
  // instance, which passes the input through once activated.
  v3::ParameterChanges on;
  on.add(bypass, 0, 1.0);
  ASSERT_EQ(never->flush(&on), kResultOk);
  const auto bytes = never->componentState();
  auto loaded = openVst3(kRate);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->setComponentState(bytes), kResultOk);
  EXPECT_EQ(loaded->controller()->getParamNormalized(bypass), 1.0);
  ASSERT_EQ(loaded->reset(), kResultOk);
  EXPECT_TRUE(streamVst3(*loaded, 1000, {256}, {}) == formatSignal(1000, 0));
}

}  // namespace
}  // namespace skarnel::vst3test
