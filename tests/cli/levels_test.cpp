// Window levels of input and output, and the gain reduction between them.
#include "skarnel/cli/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace skarnel::cli {
namespace {

TEST(LevelTrack, SineLevelsAndReductionPerWindow) {
  // 1 s of a 1 kHz sine at half scale in, a quarter scale out: RMS -9.03
  // and -15.05 dBFS, peaks -6.02 and -12.04, 6.02 dB of reduction; then
  // 0.5 s of silence, where the reduction is undefined.
  constexpr int kRate = 48000;
  std::vector<float> in(2 * kRate * 3 / 2, 0.0f);
  std::vector<float> out(in.size(), 0.0f);
  for (int i = 0; i < kRate; ++i) {
    const auto x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate));
    in[2 * i] = in[2 * i + 1] = x;
    out[2 * i] = out[2 * i + 1] = 0.5f * x;
  }
  LevelTrack track(kRate, 2, static_cast<int64_t>(in.size() / 2));
  // Uneven pieces, as blocks arrive.
  track.add(in.data(), out.data(), 1000);
  track.add(in.data() + 2000, out.data() + 2000, static_cast<int64_t>(in.size() / 2) - 1000);
  track.finish();
  EXPECT_EQ(track.windowFrames(), kRate / 100);
  ASSERT_EQ(track.rows().size(), 150u);
  const LevelTrack::Row& sine = track.rows()[50];
  EXPECT_NEAR(sine.timeSeconds, 0.5, 1e-12);
  EXPECT_NEAR(sine.inputRmsDb, -9.0309, 1e-3);
  EXPECT_NEAR(sine.outputRmsDb, -15.0515, 1e-3);
  EXPECT_NEAR(sine.inputPeakDb, -6.0206, 1e-3);
  EXPECT_NEAR(sine.reductionDb, 6.0206, 1e-6);
  EXPECT_TRUE(std::isnan(track.rows()[120].reductionDb));
  EXPECT_TRUE(std::isinf(track.rows()[120].inputRmsDb));
  EXPECT_NEAR(track.inputPeakDb(), -6.0206, 1e-3);
  EXPECT_NEAR(track.inputRmsDb(), -9.0309 + 10.0 * std::log10(2.0 / 3.0), 1e-3);
  EXPECT_NEAR(track.largestReduction().reductionDb, 6.0206, 1e-3);
}

TEST(LevelTrack, LongFilesGetLongerWindows) {
  const LevelTrack track(44100, 1, 44100LL * 3600);
  EXPECT_LE(44100LL * 3600 / track.windowFrames(), LevelTrack::kMaxRows);
}

}  // namespace
}  // namespace skarnel::cli
