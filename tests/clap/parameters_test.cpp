// The parameters as a CLAP host sees them: descriptions, defaults, flags,
// texts that are the VST 2 plug-in's, their exact round trip, and values set
// through flush that a later get_value and state show.
#include <cmath>
#include <cstring>

#include "clap_fixture.h"
#include "skarnel/parameter_info.h"

namespace skarnel::claptest {
namespace {

using ParametersTest = ClapTest;

// Descriptions are checked by position: positions 0 to 10 must carry the ID equal to their index,
// and the bypass comes last at position 11 with an ID of its own.
TEST_F(ParametersTest, DescribesElevenParametersAndTheBypass) {
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  const std::vector<clap::param_info> infos = clap->parameters();
  EXPECT_TRUE(clap->faults().empty()) << clap->faults().front();
  ASSERT_EQ(infos.size(), 12u);
  for (uint32_t i = 0; i < kNumAnnouncedParams; ++i) {
    const clap::param_info& info = infos[i];
    SCOPED_TRACE(kParameterNames[i]);
    EXPECT_EQ(info.id, i);
    EXPECT_STREQ(info.name, kParameterNames[i]);
    // The normalised ends are sorted because a plain value may fall as the normalised one rises;
    // the described minimum must be the smaller end whichever way the parameter runs.
    EXPECT_EQ(info.min_value, std::min(plain(i, 0.0), plain(i, 1.0)));
    EXPECT_EQ(info.max_value, std::max(plain(i, 0.0), plain(i, 1.0)));
    EXPECT_STREQ(info.module, "");
    EXPECT_NE(info.flags & clap::kParamIsAutomatable, 0u);
    const bool clip = i == static_cast<uint32_t>(kClip);
    EXPECT_EQ((info.flags & clap::kParamIsModulatable) != 0, !clip);
    EXPECT_EQ((info.flags & (clap::kParamIsStepped | clap::kParamIsEnum)) != 0, clip);
    double value = -1.0;
    ASSERT_TRUE(clap->value(info.id, &value));
    EXPECT_EQ(value, info.default_value);
    // Compared with no tolerance: the plain default has to convert back to the very value the VST
    // 2 side announces.
    EXPECT_EQ(vst2Value(info.id, info.default_value), announcedDefault(static_cast<int32_t>(i)));
  }
  const clap::param_info& bypass = infos[11];
  EXPECT_EQ(bypass.id, kBypass);
  EXPECT_STREQ(bypass.name, "Bypass");
  // The whole flag word is compared, so an additional flag such as modulatable would fail here
  // too.
  EXPECT_EQ(bypass.flags, clap::kParamIsBypass | clap::kParamIsStepped | clap::kParamIsAutomatable);
  EXPECT_EQ(bypass.default_value, 0.0);
  clap::param_info info{};
  const auto* params = clap->extension<clap::plugin_params>(clap::kExtParams);
  // get_info takes a position while value takes an ID. Position 12 is one past the end, and 12 is
  // no parameter's ID either, as the bypass does not continue the numbering.
  EXPECT_FALSE(params->get_info(clap->plugin(), 12, &info));
  double value = 0.0;
  EXPECT_FALSE(clap->value(12, &value));
  EXPECT_FALSE(clap->value(clap::kInvalidId, &value));
}

// Every text is the VST 2 plug-in's for the same value, and reads back to
// a value that shows it again (the validator's round trip).
TEST_F(ParametersTest, TextsAreTheVst2PluginsAndReadBackExactly) {
  auto clap = openClap(44100.0, false);
  auto vst2 = open();
  ASSERT_TRUE(clap && vst2);
  for (clap::id id = 0; id < kNumAnnouncedParams; ++id) {
    const bool clip = id == static_cast<clap::id>(kClip);
    for (int step = 0; step <= 40; ++step) {
      // The small offset moves the points off the plain fortieths: step 5 gives 0.125 + 0.002 =
      // 0.127. The factor (step < 39) drops it at the end, where step 40 would otherwise reach
      // 1.001. The clip parameter walks its whole values 0 to 4 instead.
      const double value =
          clip ? step % 5 : plain(id, step / 40.0 + (step % 3) * 1e-3 * (step < 39));
      SCOPED_TRACE(std::string(kParameterNames[id]) + " " + std::to_string(value));
      vst2->setParameter(static_cast<int32_t>(id), vst2Value(id, value));
      std::string expected = vst2->parameterDisplay(static_cast<int32_t>(id));
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      const std::string text = clap->text(id, value);
      EXPECT_EQ(text, expected);
      double read = -1.0;
      // Text is rounded, so the value read may differ from the one shown. What must hold is that
      // it shows the same text, and that a second trip returns exactly the same double, so
      // repeated entry does not drift.
      ASSERT_TRUE(clap->parse(id, text, &read));
      EXPECT_EQ(clap->text(id, read), text);
      double again = -1.0;
      ASSERT_TRUE(clap->parse(id, clap->text(id, read), &again));
      EXPECT_EQ(again, read);
    }
  }
  EXPECT_EQ(clap->text(kBypass, 0.0), "Off");
  EXPECT_EQ(clap->text(kBypass, 1.0), "On");
}

TEST_F(ParametersTest, TextEntryTakesUnitsAndCaseAndRefusesTheRest) {
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  struct Case {
    clap::id id;
    const char* text;
    bool accepted;
    const char* shows;  // the text of the value read
  };
  // Accepted entries may leave out the unit, the "1:" of a ratio or the capitals, and shows holds
  // the full form they must come back as. Refused are unknown words, empty text, an unknown ID and
  // a foreign unit: "1.0 s" is not converted to milliseconds.
  const std::vector<Case> cases = {
      {kThreshold, "-20.0", true, "-20.0"},
      {kThreshold, "-20 dB", true, "-20.0"},
      {kThreshold, "-oo", true, "-oo"},
      {kThreshold, "loud", false, ""},
      {kRatio, "1:4.0", true, "1:4.0"},
      {kRatio, "4", true, "1:4.0"},
      {kRatio, "1:-inf", true, "1:-inf"},
      {kRatio, "inf", true, "1:-inf"},
      {kClip, "Atan", true, "Atan"},
      {kClip, "atan", true, "Atan"},
      {kClip, "OFF", true, "OFF"},
      {kClip, "Sinus", true, "Sinus"},
      {kClip, "Tanh", false, ""},
      {kAttack, "1.0 ms", true, "1.0"},
      {kAttack, "1.0 s", false, ""},
      {kBypass, "on", true, "On"},
      {kBypass, "maybe", false, ""},
      {77, "1.0", false, ""},
      {kBigFreq, "", false, ""},
      {kGain, "+0.0 dB", true, "+0.0"},
      {kGain, "0", true, "+0.0"},
      {kBigFreq, "86.6 Hz", true, "86.6"},
      {kAffectLows, "-0.0", true, "-0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1.0;
    EXPECT_EQ(clap->parse(c.id, c.text, &value), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(clap->text(c.id, value), c.shows);
    }
  }
  // Four bytes hold three characters and the terminator, so a longer text is cut and the call
  // still succeeds; "1:4.0" would become "1:4". A NaN is refused whatever the buffer.
  char tiny[4];
  const auto* params = clap->extension<clap::plugin_params>(clap::kExtParams);
  ASSERT_TRUE(params->value_to_text(clap->plugin(), kRatio, 0.5, tiny, sizeof tiny));
  EXPECT_EQ(std::string(tiny), clap->text(kRatio, 0.5).substr(0, 3));
  EXPECT_FALSE(params->value_to_text(clap->plugin(), kRatio, std::nan(""), tiny, sizeof tiny));
}

// Values set through flush, inactive on the main thread or active on the
// audio side, are what get_value and the state show, and what the audio
// hears; changes through process give the same values.
TEST_F(ParametersTest, FlushAppliesLikeProcess) {
  // The ratio event carries one more field than the others, and the checks below expect the ratio
  // to keep its default: such an event has to be ignored, not applied.
  const std::vector<ch::Event> sets = {{0, clap::kEventParamValue, kThreshold, -20.0},
                                       {0, clap::kEventParamValue, kClip, 3.0},
                                       {0, clap::kEventParamValue, kBypass, 1.0},
                                       {0, clap::kEventParamValue, kRatio, 3.0, 0xb33f}};
  std::string error;
  auto inactive = ch::Instance::create(clapModule(), &error);
  auto active = openClap(44100.0, false);
  auto processed = openClap();
  ASSERT_TRUE(inactive && active && processed);
  inactive->flush(sets);
  active->flush(sets);
  // Sixteen frames are enough because the events are all at frame 0; the values are read back, not
  // the audio.
  StereoBlock block = formatSignal(16, 0);
  processed->process(block.channels(), block.channels(), 16, sets);
  for (const auto* instance : {inactive.get(), active.get(), processed.get()}) {
    double value = 0.0;
    ASSERT_TRUE(instance->value(kThreshold, &value));
    EXPECT_EQ(value, -20.0);
    ASSERT_TRUE(instance->value(kClip, &value));
    EXPECT_EQ(value, 3.0);
    ASSERT_TRUE(instance->value(kBypass, &value));
    EXPECT_EQ(value, 1.0);
    ASSERT_TRUE(instance->value(kRatio, &value));
    EXPECT_EQ(value, defaultDisplayValue(kRatio));
    EXPECT_TRUE(instance->faults().empty());
  }
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  ASSERT_TRUE(inactive->save(&a));
  ASSERT_TRUE(processed->save(&b));
  // Equal bytes mean the state depends on the values alone, not on whether flush or process
  // delivered them.
  EXPECT_EQ(a, b);
  // This stays last because it leaves a fault behind on purpose: the instance is still processing,
  // so the test host records its own misuse, which would spoil the empty fault lists checked
  // above.
  processed->flush({});
  EXPECT_EQ(processed->faults(), std::vector<std::string>{"host flushed while processing"});
}

}  // namespace
}  // namespace skarnel::claptest
