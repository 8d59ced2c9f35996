// The meter and the curves a host may draw: the gain reduction of the last
// block and of the last seconds, and the static transfer curve.
#include <cmath>

#include "clap_fixture.h"
#include "skarnel/parameter_info.h"

namespace skarnel::claptest {
namespace {

using MeterTest = ClapTest;

std::vector<Change> compressing() {
  return {{0, kThreshold, -30.0}, {0, kRatio, 4.0}, {0, kAttack, 1.0}};
}

// The meter (from the host's first reading on): the last block's smallest gain of the gain stage in
// dB, 0 with nothing to reduce and after a reset.
TEST_F(MeterTest, TheMeterShowsTheLastBlocksGainReduction) {
  auto clap = openClap();
  ASSERT_TRUE(clap);
  const auto* meter =
      clap->extension<clap::plugin_gain_adjustment_metering>(clap::kExtGainAdjustmentMetering);
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->get(clap->plugin()), 0.0);
  streamClap(*clap, 2048, {512}, compressing());
  const double reduction = meter->get(clap->plugin());
  EXPECT_LT(reduction, -1.0);
  EXPECT_GT(reduction, -60.0);
  clap->reset();
  EXPECT_EQ(meter->get(clap->plugin()), 0.0);
}

// Curve values for the host's range: 1 at the bottom, 65534 at the top.
double dbOf(uint16_t value, double yMin, double yMax) {
  return yMin + (value - 1.0) / 65533.0 * (yMax - yMin);
}

// Without compression (the defaults: threshold at the top) the transfer
// curve is the unity line; compressing, it bends below it above the
// threshold and never falls as the input rises.
TEST_F(MeterTest, TheTransferCurveIsTheSettledLevelOfASine) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressing" : "defaults");
    auto clap = openClap(48000.0, false);
    ASSERT_TRUE(clap);
    if (compress) {
      std::vector<ch::Event> sets;
      for (const Change& c : compressing()) sets.push_back({0, c.type, c.id, c.value});
      clap->flush(sets);
    }
    const auto* curves =
        clap->extension<clap::plugin_mini_curve_display>(clap::kExtMiniCurveDisplay);
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->get_curve_count(clap->plugin()), 2u);
    curves->set_observed(clap->plugin(), true);
    std::vector<uint16_t> transfer(61);
    std::vector<uint16_t> reduction(100);
    clap::mini_curve_display_curve_data data[2] = {
        {0, transfer.data(), static_cast<uint32_t>(transfer.size())},
        {0, reduction.data(), static_cast<uint32_t>(reduction.size())}};
    ASSERT_EQ(curves->render(clap->plugin(), data, 2), 2u);
    EXPECT_EQ(data[0].curve_kind, clap::kCurveKindTransferCurve);
    EXPECT_EQ(data[1].curve_kind, clap::kCurveKindGainReduction);
    for (size_t i = 0; i < transfer.size(); ++i) {
      const double in = -60.0 + static_cast<double>(i);
      const double out = dbOf(transfer[i], -60.0, 6.0);
      if (!compress || in < -32.0) {
        EXPECT_NEAR(out, in, 0.05) << in << " dBFS";
      } else if (in > -20.0) {
        EXPECT_LT(out, in - 3.0) << in << " dBFS";
      }
      if (i > 0) {
        EXPECT_GE(transfer[i], transfer[i - 1]);
      }
    }
    for (const uint16_t v : reduction) EXPECT_EQ(v, 65534);  // 0 dB: nothing heard yet
    char x[64];
    char y[64];
    ASSERT_TRUE(curves->get_axis_name(clap->plugin(), 0, x, y, sizeof x));
    EXPECT_STREQ(x, "Input (dBFS)");
    EXPECT_STREQ(y, "Output (dBFS)");
    EXPECT_FALSE(curves->get_axis_name(clap->plugin(), 1, x, y, 4));
    EXPECT_FALSE(curves->get_axis_name(clap->plugin(), 2, x, y, sizeof x));
    EXPECT_EQ(curves->render(clap->plugin(), nullptr, 2), 0u);
  }
}

TEST_F(MeterTest, TheReductionCurveShowsTheLastSeconds) {
  auto clap = openClap(48000.0);
  ASSERT_TRUE(clap);
  const auto* curves = clap->extension<clap::plugin_mini_curve_display>(clap::kExtMiniCurveDisplay);
  curves->set_observed(clap->plugin(), true);      // a host shows the curves
  streamClap(*clap, 48000, {480}, compressing());  // one second
  std::vector<uint16_t> transfer(4);
  std::vector<uint16_t> reduction(400);
  clap::mini_curve_display_curve_data data[2] = {{0, transfer.data(), 4},
                                                 {0, reduction.data(), 400}};
  ASSERT_EQ(curves->render(clap->plugin(), data, 2), 2u);
  // The first three seconds heard nothing, the last one the compressor.
  for (size_t i = 0; i < 290; ++i) ASSERT_EQ(reduction[i], 65534) << i;
  for (size_t i = 310; i < 400; ++i) ASSERT_LT(dbOf(reduction[i], -24.0, 0.0), -1.0) << i;
  clap->reset();
  ASSERT_EQ(curves->render(clap->plugin(), data, 2), 2u);
  for (const uint16_t v : reduction) ASSERT_EQ(v, 65534);
}

}  // namespace
}  // namespace skarnel::claptest
