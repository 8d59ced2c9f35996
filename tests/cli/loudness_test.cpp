// Loudness of inputs and outputs, measured by libebur128, against the
// figures EBU Tech 3341 and 3342 give for their test signals, generated
// here: a 1 kHz stereo sine at -23 and -33 dBFS reads -23.0 and -33.0 LUFS
// (+-0.1), 20 s at -20 dBFS then 20 s at -30 dBFS a loudness range of 10 LU
// (+-1), and a sine at a quarter of 48 kHz whose samples miss its crests by
// 3 dB a true peak of -6.0 dBTP (+0.2 / -0.4).
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "support.h"

namespace skarnel::cli {
namespace {

constexpr int kRate = 48000;

struct Segment {
  double peakDbfs;
  double seconds;
  double hz = 1000.0;
  double phase = 0.0;
};

std::vector<float> sine(const std::vector<Segment>& segments) {
  std::vector<float> samples;
  int64_t frame = 0;
  for (const Segment& segment : segments) {
    const double amplitude = std::pow(10.0, segment.peakDbfs / 20.0);
    const auto frames = static_cast<int64_t>(segment.seconds * kRate);
    for (int64_t i = 0; i < frames; ++i, ++frame) {
      const auto value = static_cast<float>(
          amplitude * std::sin(2.0 * M_PI * segment.hz * frame / kRate + segment.phase));
      samples.push_back(value);
      samples.push_back(value);
    }
  }
  return samples;
}

TEST(Loudness, EbuTestSignalsReadAsTheTechDocumentsSay) {
  const struct {
    const char* name;
    std::vector<Segment> signal;
    const char* figure;
    double expected;
    double below;  // tolerance
    double above;
  } cases[] = {
      {"3341 case 1", {{-23.0, 20.0}}, "integratedLufs", -23.0, 0.1, 0.1},
      {"3341 case 2", {{-33.0, 20.0}}, "integratedLufs", -33.0, 0.1, 0.1},
      {"3342 case 1", {{-20.0, 20.0}, {-30.0, 20.0}}, "rangeLu", 10.0, 1.0, 1.0},
      {"true peak", {{-6.0, 10.0, 12000.0, M_PI / 4.0}}, "truePeakDbtp", -6.0, 0.4, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string in = folder.path("in.wav");
    writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, sine(c.signal));
    const RunResult run = skarnel({"render", in, "--null", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto render = nlohmann::json::parse(run.out)["renders"][0];
    const double input = render["loudness"]["input"][c.figure].get<double>();
    EXPECT_GE(input, c.expected - c.below);
    EXPECT_LE(input, c.expected + c.above);
    // At its defaults the plug-in leaves the level as it is.
    EXPECT_NEAR(render["loudness"]["output"][c.figure].get<double>(), input, 0.05);
  }
}

TEST(Loudness, IntegratedLoudnessIsGated) {
  // Steady sines read the same gated or not. These do not: the quiet parts
  // fall below the relative gate (-10 LU) or the absolute one (-70 LUFS),
  // and the silence below both. Ungated, each would read 1 to 6 LU lower.
  const struct {
    const char* name;
    std::vector<Segment> signal;
  } cases[] = {
      {"3341 case 3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}},
      {"3341 case 4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}},
      {"digital silence", {{-23.0, 20.0}, {-300.0, 60.0}}},
      {"below the absolute gate", {{-23.0, 20.0}, {-80.0, 60.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string in = folder.path("in.wav");
    writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, sine(c.signal));
    const RunResult run = skarnel({"render", in, "--null", "--json", "--warm-up", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto loudness = nlohmann::json::parse(run.out)["renders"][0]["loudness"];
    EXPECT_NEAR(loudness["input"]["integratedLufs"].get<double>(), -23.0, 0.1);
    EXPECT_NEAR(loudness["output"]["integratedLufs"].get<double>(), -23.0, 0.1);
  }
}

TEST(Loudness, TheSummaryTellsItAndSilenceHasNone) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, sine({{-23.0, 5.0}}));
  const RunResult run = skarnel({"render", in, "--null", "-p", "Gain=0n"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // -22.95 LUFS or so: one decimal either way.
  EXPECT_TRUE(contains(run.out, "  loudness: in -2")) << run.out;
  EXPECT_TRUE(contains(run.out,
                       " LUFS, range 0.0 LU, true peak -23.0 dBTP; out -inf LUFS, "
                       "range 0.0 LU, true peak -inf dBTP"))
      << run.out;
  const RunResult json = skarnel({"render", in, "--null", "--json", "-p", "Gain=0n"});
  const auto output = nlohmann::json::parse(json.out)["renders"][0]["loudness"]["output"];
  EXPECT_TRUE(output["integratedLufs"].is_null()) << output;
}

}  // namespace
}  // namespace skarnel::cli
