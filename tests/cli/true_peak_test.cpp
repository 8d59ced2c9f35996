// The true-peak meter against libebur128's, which it stands in for: the
// same figure to the bit, at each oversampling factor, fed in uneven
// pieces, through overshoots, NaN and infinities.
#include "skarnel/cli/true_peak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace skarnel::cli {
namespace {

std::vector<float> stereoNoise(size_t frames, float scale, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float> samples(2 * frames);
  for (float& sample : samples) sample = uniform(random);
  return samples;
}

TEST(TruePeakMeter, GivesLibebur128sFigureToTheBit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    int rate;
    std::vector<float> samples;  // stereo
  } cases[] = {
      {"noise, 4x", 48000, stereoNoise(20000, 0.9f, 1)},
      {"noise, 4x at 44.1 kHz", 44100, stereoNoise(20000, 0.25f, 2)},
      {"noise, 2x", 96000, stereoNoise(20000, 0.9f, 3)},
      {"noise, none", 192000, stereoNoise(20000, 0.9f, 4)},
      // Alternate full-scale samples: the crests between them pass 0 dBFS.
      {"overshoot", 48000, {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, 0, 0}},
      {"NaN", 48000, {0.5f, kNan, -0.25f, 0.1f, kNan, 0.3f, 0.2f, -0.7f, 0, 0, 0, 0}},
      {"infinity", 48000, {0.5f, 0.1f, kInf, 0.2f, 0.1f, -kInf, 0, 0}},
      {"subnormal", 48000, {1e-40f, -1e-40f, 3e-41f, 1e-39f, -2e-40f, 0, 0, 5e-41f}},
      {"silence", 48000, std::vector<float>(2000, 0.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ebur128_state* reference =
        ebur128_init(2, static_cast<unsigned long>(c.rate), EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE(reference, nullptr);
    TruePeakMeter left(c.rate);
    TruePeakMeter right(c.rate);
    const size_t frames = c.samples.size() / 2;
    // Pieces of 1, 3, 4 and then 5000 frames, as blocks arrive.
    for (size_t done = 0, piece = 1; done < frames; piece = piece < 4 ? piece + 3 : 5000) {
      const size_t taken = std::min(piece, frames - done);
      ebur128_add_frames_float(reference, c.samples.data() + 2 * done, taken);
      left.add(c.samples.data() + 2 * done, taken, 2);
      right.add(c.samples.data() + 2 * done + 1, taken, 2);
      done += taken;
    }
    double expected[2] = {0.0, 0.0};
    ebur128_true_peak(reference, 0, &expected[0]);
    ebur128_true_peak(reference, 1, &expected[1]);
    ebur128_destroy(&reference);
    EXPECT_EQ(left.peak(), expected[0]);
    EXPECT_EQ(right.peak(), expected[1]);
  }
}

}  // namespace
}  // namespace skarnel::cli
