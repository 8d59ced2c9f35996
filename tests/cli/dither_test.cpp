// Float to integer conversion: rounding, clipping at full scale, and TPDF
// dither measured by its statistics.
#include "skarnel/cli/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace skarnel::cli {
namespace {

// The integer a Quantiser carries in its top `bits` bits.
int64_t level(int32_t word, int bits) { return word / (int64_t{1} << (32 - bits)); }

TEST(Quantiser, RoundsToNearestAndClipsAtFullScale) {
  const struct {
    int bits;
    float sample;
    int64_t expected;
    bool clipped;
  } cases[] = {
      {16, 0.0f, 0, false},
      {16, 0.5f, 16384, false},
      {16, -0.5f, -16384, false},
      {16, 1.4f / 32768.0f, 1, false},
      {16, 1.6f / 32768.0f, 2, false},
      {16, -1.6f / 32768.0f, -2, false},
      {16, 32767.0f / 32768.0f, 32767, false},
      {16, 1.0f, 32767, true},  // one step above the largest integer
      {16, -1.0f, -32768, false},
      {16, -1.5f, -32768, true},
      {16, 3.0f, 32767, true},
      {24, 0.25f, 2097152, false},
      {24, 1.0f, 8388607, true},
      {24, -1.0f, -8388608, false},
      {32, 0.5f, 1073741824, false},
      {32, 1.0f, 2147483647, true},
      {8, 0.5f, 64, false},
      {16, NAN, 0, true},
  };
  for (const auto& c : cases) {
    Quantiser quantise(c.bits, false, 1);
    EXPECT_EQ(level(quantise(c.sample), c.bits), c.expected) << c.bits << " bits, " << c.sample;
    EXPECT_EQ(quantise.clipped(), c.clipped ? 1u : 0u) << c.bits << " bits, " << c.sample;
  }
}

TEST(Quantiser, TpdfDitherIsTriangularAndLinearisesSmallSignals) {
  // A constant 0.3 LSB rounds to 0 every time without dither; with TPDF
  // dither the mean of the output is the input (the error is independent
  // of the signal), and the error's variance is that of the triangular
  // noise (1/6 LSB^2) plus rounding (1/12).
  constexpr int kSamples = 400000;
  const float sample = 0.3f / 32768.0f;
  Quantiser plain(16, false, 7);
  Quantiser dithered(16, true, 7);
  double sum = 0.0;
  double squares = 0.0;
  int64_t lowest = 0;
  int64_t highest = 0;
  for (int i = 0; i < kSamples; ++i) {
    ASSERT_EQ(level(plain(sample), 16), 0);
    const int64_t out = level(dithered(sample), 16);
    const double error = static_cast<double>(out) - 0.3;
    sum += static_cast<double>(out);
    squares += error * error;
    lowest = std::min(lowest, out);
    highest = std::max(highest, out);
  }
  EXPECT_NEAR(sum / kSamples, 0.3, 0.005);
  EXPECT_NEAR(squares / kSamples, 0.25, 0.01);
  // +-1 LSB of noise around 0.3 reaches -1 and +1, never further.
  EXPECT_EQ(lowest, -1);
  EXPECT_EQ(highest, 1);
  EXPECT_TRUE(dithered.dithers());
}

TEST(Quantiser, NoDitherAtThirtyTwoBitsAndTheSameNoiseForTheSameSeed) {
  EXPECT_FALSE(Quantiser(32, true, 1).dithers());
  Quantiser a(24, true, 42);
  Quantiser b(24, true, 42);
  Quantiser c(24, true, 43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>(i) * 1e-4f;
    const int32_t fromA = a(x);
    EXPECT_EQ(fromA, b(x));
    differs = differs || fromA != c(x);
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace skarnel::cli
