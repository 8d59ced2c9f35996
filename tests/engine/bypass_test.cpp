// The shared bypass fade: exact pass-through, the fade's length and shape
// at several rates, a switch in the middle of a fade, settle, and an effect
// that keeps processing (and is handed the very input) while bypassed.
#include "skarnel/bypass.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "support.h"

namespace skarnel {
namespace {

using testing::StereoBuffer;

// The effect: halves the left channel, negates the right, and counts the
// frames it is handed.
struct Effect {
  int64_t frames = 0;
  void operator()(const float* const* in, float* const* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      out[0][i] = in[0][i] * 0.5f;
      out[1][i] = -in[1][i];
    }
    frames += n;
  }
};

// Runs `in` in place through `bypass` in blocks of `block`, switching to
// switches[k].second at frame switches[k].first (a block boundary or not).
StereoBuffer run(Bypass& bypass, const StereoBuffer& in, int32_t block,
                 const std::vector<std::pair<int32_t, bool>>& switches, Effect& effect) {
  StereoBuffer out = in;
  const auto frames = static_cast<int32_t>(in.frames());
  size_t next = 0;
  for (int32_t at = 0; at < frames;) {
    while (next < switches.size() && switches[next].first <= at)
      bypass.set(switches[next++].second);
    int32_t end = std::min(at + block, frames);
    if (next < switches.size()) end = std::min(end, switches[next].first);
    float* channels[2] = {out.left.data() + at, out.right.data() + at};
    bypass.run(channels, channels, end - at, effect);
    at = end;
  }
  return out;
}

// The dry share of each frame for the switches, by the documented rule.
float expected(float wet, float dry, int32_t position, int32_t length) {
  if (position == length) return dry;
  if (position == 0) return wet;
  const double g = static_cast<double>(position) / length;
  return static_cast<float>(static_cast<double>(wet) * (1.0 - g) + static_cast<double>(dry) * g);
}

TEST(Bypass, FadesOverTenMillisecondsWithEqualGains) {
  struct Case {
    float rate;
    int32_t fade;
  };
  for (const Case c : {Case{44100.0f, 441}, Case{48000.0f, 480}, Case{8000.0f, 80},
                       Case{192000.0f, 1920}, Case{50.0f, 1}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(bypassFadeFrames(c.rate), c.fade);
    EXPECT_LE(c.fade, c.rate * 0.020f);
    const StereoBuffer in = testing::noise(6000, 0.9f, 41);
    Bypass bypass(c.rate);
    Effect effect;
    const int32_t on = 1000;
    const int32_t off = on + c.fade + 1500;
    const StereoBuffer out = run(bypass, in, 300, {{on, true}, {off, false}}, effect);
    EXPECT_EQ(effect.frames, 6000) << "the effect runs all the time";
    int32_t position = 0;
    for (int32_t f = 0; f < 6000; ++f) {
      if (f >= on && f < off) position = std::min(position + 1, c.fade);
      if (f >= off) position = std::max(position - 1, 0);
      const auto at = static_cast<size_t>(f);
      ASSERT_EQ(
          std::bit_cast<uint32_t>(out.left[at]),
          std::bit_cast<uint32_t>(expected(in.left[at] * 0.5f, in.left[at], position, c.fade)))
          << "frame " << f;
      ASSERT_EQ(std::bit_cast<uint32_t>(out.right[at]),
                std::bit_cast<uint32_t>(expected(-in.right[at], in.right[at], position, c.fade)))
          << "frame " << f;
    }
  }
}

// Switching back in the middle of a fade turns it round where it is;
// settle ends a fade at once; a new rate settles too.
TEST(Bypass, TurnsRoundMidFadeAndSettles) {
  const StereoBuffer in = testing::noise(2000, 0.9f, 42);
  Bypass bypass(48000.0f);
  Effect effect;
  run(bypass, in, 64, {{0, true}, {100, false}}, effect);
  EXPECT_EQ(bypass.position(), 0) << "100 frames up, then 100 down";
  run(bypass, StereoBuffer(100), 64, {{0, true}}, effect);
  EXPECT_EQ(bypass.position(), 100);
  bypass.settle();
  EXPECT_EQ(bypass.position(), 480);
  StereoBuffer dry = testing::noise(700, 0.5f, 43);
  EXPECT_TRUE(testing::sameSamples(dry, run(bypass, dry, 256, {}, effect)));
  bypass.set(false);
  bypass.setSampleRate(96000.0f);
  EXPECT_EQ(bypass.position(), 0);
  EXPECT_EQ(bypass.fadeFrames(), 960);
}

}  // namespace
}  // namespace skarnel
