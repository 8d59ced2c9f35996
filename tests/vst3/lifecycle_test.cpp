// Activation: setActive(false) then setActive(true), as a JUCE host's
// reset() makes it, starts afresh: the instance then sounds as a fresh one
// with the same settings, every time, and keeps its parameters and rate.
#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using LifecycleTest = Vst3Test;

TEST_F(LifecycleTest, ReactivationStartsAfresh) {
  constexpr double kRate = 48000.0;
  auto vst3 = openVst3(kRate);
  ASSERT_TRUE(vst3);
  const StereoBlock first = streamVst3(*vst3, 5000, {512}, spreadSettings(0.1, 0.08));
  const StereoBlock carriedOn = streamVst3(*vst3, 5000, {512}, {});
  const auto state = vst3->componentState();
  ASSERT_EQ(vst3->reset(), kResultOk);
  const StereoBlock afterReset = streamVst3(*vst3, 5000, {512}, {});
  ASSERT_EQ(vst3->reset(), kResultOk);
  const StereoBlock again = streamVst3(*vst3, 5000, {512}, {});
  EXPECT_TRUE(afterReset == again);
  EXPECT_TRUE(afterReset == first) << "as the fresh instance's first render";
  EXPECT_FALSE(carriedOn == first) << "the history should have mattered";
  EXPECT_EQ(vst3->componentState(), state);

  // A second activation without a deactivation in between, as some hosts
  // make it, is a reset too; deactivation alone changes nothing.
  streamVst3(*vst3, 3000, {512}, {});
  ASSERT_EQ(vst3->component()->setActive(1), kResultOk);
  EXPECT_TRUE(streamVst3(*vst3, 5000, {512}, {}) == first);
  auto fresh = openVst3(kRate);
  ASSERT_TRUE(fresh);
  const StereoBlock reference = streamVst3(*fresh, 5000, {512}, spreadSettings(0.1, 0.08));
  streamVst3(*vst3, 3000, {512}, {});
  streamVst3(*fresh, 3000, {512}, {});
  ASSERT_EQ(vst3->component()->setActive(0), kResultOk);
  EXPECT_TRUE(streamVst3(*vst3, 2000, {512}, {}) == streamVst3(*fresh, 2000, {512}, {}));
  EXPECT_TRUE(reference == first);
}

}  // namespace
}  // namespace skarnel::vst3test
