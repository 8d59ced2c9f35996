// The parameters as the controller describes them: the eleven announced
// ones with the VST 2 plug-in's names, units and value texts, defaults that
// read as round numbers, texts and plain values in display units; then the
// bypass switch and the gain-reduction meter.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "skarnel/parameter_info.h"
#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using ParametersTest = Vst3Test;

// NaN compares unequal to everything, itself included, so the tests below check the result code,
// or the 0.0 given in its place, rather than look for a NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cuts each UTF-16 unit down to one char, so it is faithful only for units below 0x80: U+0141
// would come out as 'A'. The text must end in a zero unit, since nothing else stops the loop.
std::string ascii(const char16_t* text) {
  std::string out;
  for (; *text != u'\0'; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// Widens char by char, which is right for ASCII only. Callers keep the result in a named string,
// as getParamValueByString takes a pointer to mutable text that has to outlive the call.
std::u16string utf16(const std::string& text) { return {text.begin(), text.end()}; }

// A refused call is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The buffer starts zeroed, so ascii() still finds an end if the call wrote nothing.
std::string textOf(IEditController* controller, ParamID id, double value) {
  String128 text{};
  EXPECT_EQ(controller->getParamStringByValue(id, value, text), kResultOk) << id << " " << value;
  return ascii(text);
}

TEST_F(ParametersTest, DescribesTheElevenAnnouncedParameters) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  IEditController* controller = vst3->controller();
  // The two extra entries are the bypass and the meter, which the next test covers.
  ASSERT_EQ(controller->getParameterCount(), kNumAnnouncedParams + 2);
  for (int32 i = 0; i < kNumAnnouncedParams; ++i) {
    SCOPED_TRACE(i);
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(i, &info), kResultOk);
    // For the announced parameters the ID equals the list position and the VST 2 index, so
    // constants such as kGain can serve as any of the three throughout these tests.
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(ascii(info.title), vst2->parameterName(i));
    EXPECT_EQ(ascii(info.units), vst2->parameterLabel(i));
    EXPECT_EQ(info.defaultNormalizedValue, announcedDefault(i));
    // A step count of 4 means five states, 0 to 4; 0 means continuous.
    EXPECT_EQ(info.stepCount, i == kClip ? 4 : 0);
    // The list flag is masked out, so it may be set or not. Any other flag beside kCanAutomate
    // fails the check.
    EXPECT_EQ(info.flags & ~ParameterInfo::kIsList, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
  }
  ParameterInfo info{};
  // With eleven announced parameters and two more, positions 0 to 12 are valid; these are the
  // nearest ones outside, -1 and 13.
  EXPECT_EQ(controller->getParameterInfo(-1, &info), kInvalidArgument);
  EXPECT_EQ(controller->getParameterInfo(kNumAnnouncedParams + 2, &info), kInvalidArgument);
  EXPECT_EQ(controller->getParameterInfo(0, nullptr), kInvalidArgument);
  // The Gain default reads 0 dB, where the VST 2 plug-in's shows -0.00003.
  EXPECT_EQ(textOf(controller, kGain, announcedDefault(kGain)), "+0.0");
  // Compared exactly: the plain value has to be the very number displayValue gives, not one that
  // merely prints the same.
  EXPECT_EQ(controller->normalizedParamToPlain(kGain, announcedDefault(kGain)),
            static_cast<double>(displayValue(kGain, announcedDefault(kGain))));
}

// The bypass: a stepped, automatable switch flagged as the host's bypass.
// The meter: read-only, not automatable, in dB; the host may hand its
// reading back, and no text sets it.
TEST_F(ParametersTest, TheBypassAndTheMeterFollowTheEleven) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  IEditController* controller = vst3->controller();
  ParameterInfo bypass{};
  ParameterInfo meter{};
  ASSERT_EQ(controller->getParameterInfo(kNumAnnouncedParams, &bypass), kResultOk);
  ASSERT_EQ(controller->getParameterInfo(kNumAnnouncedParams + 1, &meter), kResultOk);
  EXPECT_EQ(ascii(bypass.title), "Bypass");
  EXPECT_EQ(bypass.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  EXPECT_EQ(bypass.stepCount, 1);
  EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
  EXPECT_EQ(ascii(meter.title), "Gain reduction");
  EXPECT_EQ(ascii(meter.units), "dB");
  EXPECT_EQ(meter.flags, ParameterInfo::kIsReadOnly);
  // From here on positions and IDs part: the bypass sits at position kNumAnnouncedParams, but its
  // ID lies at or above kNumParams, so neither extra can be mistaken for an engine index.
  for (const ParameterInfo& info : {bypass, meter}) {
    EXPECT_GE(info.id, static_cast<ParamID>(kNumParams)) << "apart from the engine's indices";
    EXPECT_EQ(controller->getParamNormalized(info.id), 0.0);
  }
  EXPECT_EQ(parameterWithFlag(controller, ParameterInfo::kIsBypass), bypass.id);

  EXPECT_EQ(textOf(controller, bypass.id, 0.0), "Off");
  EXPECT_EQ(textOf(controller, bypass.id, 1.0), "On");
  // The meter's full scale is 60 dB, so 0.1 reads 6.0 and 0.25 below is 15 dB.
  EXPECT_EQ(textOf(controller, meter.id, 0.1), "6.0");
  // A switch has only the plain values 0 and 1, so a position in between must land on one of them.
  EXPECT_EQ(controller->normalizedParamToPlain(bypass.id, 0.7), 1.0);
  EXPECT_EQ(controller->plainParamToNormalized(bypass.id, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(meter.id, 0.25), 15.0);
  EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(meter.id, 15.0), 0.25);
  struct Case {
    const char* text;
    double value;  // -1: refused
  };
  // Letter case and surrounding spaces do not matter, and the digits work as well as the words;
  // other words and the empty text are refused.
  for (const Case& c : {Case{"On", 1.0}, Case{" off ", 0.0}, Case{"ON", 1.0}, Case{"1", 1.0},
                        Case{"0", 0.0}, Case{"yes", -1.0}, Case{"", -1.0}}) {
    SCOPED_TRACE(c.text);
    std::u16string typed = utf16(c.text);
    ParamValue value = -1.0;
    const tresult result = controller->getParamValueByString(bypass.id, typed.data(), &value);
    EXPECT_EQ(result, c.value < 0.0 ? kResultFalse : kResultOk);
    // The -1.0 put in beforehand doubles as the expected result of a refusal, so this also checks
    // that a refused text leaves the caller's value alone.
    EXPECT_EQ(value, c.value);
  }
  std::u16string typed = u"6.0";
  ParamValue value = -1.0;
  // "6.0" is just what the meter shows at 0.1, so it is refused for belonging to a read-only
  // parameter, not for its form.
  EXPECT_EQ(controller->getParamValueByString(meter.id, typed.data(), &value), kResultFalse);
  EXPECT_EQ(controller->setParamNormalized(meter.id, 0.5), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(meter.id), 0.5);
}

// Every value's text is the VST 2 plug-in's for the nearest float, and the
// text read back gives a value with the same text ("-0.0" and "+0.0" too).
TEST_F(ParametersTest, ValueTextsAreTheVst2TextsAndReadBack) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  IEditController* controller = vst3->controller();
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) {
    // Steps of 0.0025 include both ends exactly and pass through every state of the stepped Clip.
    for (int step = 0; step <= 400; ++step) {
      const double value = step / 400.0;
      // The VST 2 side gets the value narrowed to float while the controller gets the double, so
      // equal texts show that both round to the same float.
      vst2->setParameter(static_cast<int32>(id), static_cast<float>(value));
      const std::string text = textOf(controller, id, value);
      ASSERT_EQ(text, vst2->parameterDisplay(static_cast<int32>(id))) << id << " at " << value;
      std::u16string typed = utf16(text);
      ParamValue back = -1.0;
      ASSERT_EQ(controller->getParamValueByString(id, typed.data(), &back), kResultOk) << text;
      // Texts are compared, not values, because many values share one text: on Clip 0.1 and 0.0
      // both give state 0, and reading the name back cannot tell which was meant.
      EXPECT_EQ(textOf(controller, id, back), text) << id << " at " << value << " read " << back;
    }
  }
}

TEST_F(ParametersTest, TextsAcceptUnitsAndRefuseNonsense) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  IEditController* controller = vst3->controller();
  struct Case {
    ParamID id;
    const char* text;
    const char* shows;  // null: refused
  };
  // Each accepted row is parsed and then formatted again, so "4" for the ratio must show as
  // "1:4.0". The refused rows include a wrong unit ("12 dB" for a frequency), numbers out of range
  // (9999 where the top is 500, a ratio of 30 where it is 26) and "s", a mere beginning of a Clip
  // name.
  const Case cases[] = {
      {kBigFreq, "86.6 Hz", "86.6"}, {kBigFreq, " 500", "500.0"},
      {kBigFreq, "86.6hz", "86.6"},  {kThreshold, "-oo", "-oo"},
      {kThreshold, "-inf", "-oo"},   {kThreshold, "+3.0dB", "+3.0"},
      {kGain, "-6 dB", "-6.0"},      {kRatio, "1:4.0", "1:4.0"},
      {kRatio, "4", "1:4.0"},        {kRatio, "1:-inf", "1:-inf"},
      {kRatio, "inf", "1:-inf"},     {kClip, "Sinus wrap", "Sinus wrap"},
      {kClip, "ATAN", "Atan"},       {kClip, "atan", "Atan"},
      {kClip, "OFF", "OFF "},        {kCurveShape, "-50 %", "-50.0"},
      {kBigFreq, "", nullptr},       {kBigFreq, "abc", nullptr},
      {kBigFreq, "12 dB", nullptr},  {kBigFreq, "nan", nullptr},
      {kBigFreq, "9999", nullptr},   {kThreshold, "+20", nullptr},
      {kGain, "inf", nullptr},       {kClip, "Tanh", nullptr},
      {kClip, "s", nullptr},         {kRatio, "30", nullptr},
      {kAttack, "-1", nullptr},      {kNumAnnouncedParams, "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " for " + std::to_string(c.id));
    std::u16string typed = utf16(c.text);
    ParamValue value = -1.0;
    const tresult result = controller->getParamValueByString(c.id, typed.data(), &value);
    if (c.shows == nullptr) {
      // The two refusals differ: kInvalidArgument for an ID that does not exist, kResultFalse for
      // a text the parameter cannot take.
      EXPECT_EQ(result, c.id == kNumAnnouncedParams ? kInvalidArgument : kResultFalse);
      EXPECT_EQ(value, -1.0);
    } else {
      ASSERT_EQ(result, kResultOk);
      EXPECT_EQ(textOf(controller, c.id, value), c.shows);
    }
  }
  ParamValue value = 0.0;
  // Written as a UTF-16 literal because utf16() handles only ASCII. A character outside ASCII is a
  // bad text, whereas the null pointers below are bad arguments.
  std::u16string wide = u"\u00e9";
  EXPECT_EQ(controller->getParamValueByString(kGain, wide.data(), &value), kResultFalse);
  EXPECT_EQ(controller->getParamValueByString(kGain, nullptr, &value), kInvalidArgument);
  EXPECT_EQ(controller->getParamValueByString(kGain, wide.data(), nullptr), kInvalidArgument);
  String128 text{};
  EXPECT_EQ(controller->getParamStringByValue(kNumAnnouncedParams, 0.5, text), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(kGain, kNaN, text), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(kGain, 0.5, nullptr), kInvalidArgument);
  // Values above 1 are clamped before formatting; NaN has no nearest end to clamp to and is
  // refused above.
  EXPECT_EQ(textOf(controller, kGain, 2.0), textOf(controller, kGain, 1.0));
}

// The controller's copy is the host's: set, clamped, NaN and unknown IDs
// refused. Plain values are in display units, as the LV2 ports carry them.
TEST_F(ParametersTest, NormalisedAndPlainValues) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  IEditController* controller = vst3->controller();
  EXPECT_EQ(controller->setParamNormalized(kGain, 0.25), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(kGain), 0.25);
  EXPECT_EQ(controller->setParamNormalized(kGain, 3.0), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
  EXPECT_EQ(controller->setParamNormalized(kGain, kNaN), kInvalidArgument);
  // The refused NaN leaves the earlier 1.0 in place.
  EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
  // The first of these is the list position of the bypass, which is not its ID. The getter has no
  // way to report an error, so it answers 0.0.
  for (ParamID unknown : {static_cast<ParamID>(kNumAnnouncedParams), ParamID{99}, ParamID{102}}) {
    EXPECT_EQ(controller->setParamNormalized(unknown, 0.5), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(unknown), 0.0);
  }
  EXPECT_EQ(controller->getParamNormalized(kNoParamId), 0.0);

  for (int step = 0; step <= 4; ++step) {
    // Setting state s gives s / 4, which floor(4.99 x) maps back to s: 0.75 gives 3.7425, so 3,
    // and 1.0 gives 4.99, so 4.
    EXPECT_EQ(controller->normalizedParamToPlain(kClip, step / 4.0), step);
    EXPECT_EQ(controller->plainParamToNormalized(kClip, step), step / 4.0);
  }
  EXPECT_EQ(controller->normalizedParamToPlain(kClip, 0.2), 0.0) << "floor(4.99 x), as the engine";
  // The first state ends just above 0.2: 4.99 * 0.2 is 0.998, still 0, while 4.99 * 0.2005 is
  // about 1.0005, so 1.
  EXPECT_EQ(controller->normalizedParamToPlain(kClip, 0.2005), 1.0);
  struct Case {
    ParamID id;
    double normalized;
    double plain;
  };
  const Case cases[] = {
      {kBigFreq, 0.0, 15.0},    {kBigFreq, 1.0, 500.0},     {kAffectHighs, 0.0, 15.0},
      {kThreshold, 0.0, -80.0}, {kRatio, 0.0, 1.0},         {kRatio, 1.0, 26.0},
      {kAttack, 0.0, 0.1},      {kRelease, 0.0, 0.5},       {kGain, 0.0, -80.0},
      {kGain, 1.0, 15.0},       {kCurveShape, 0.0, -100.0}, {kCurveShape, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.normalized));
    // The way to display units may be off by a rounding error, but the way back must hit the
    // normalised value exactly, so that the ends of a range stay reachable.
    EXPECT_NEAR(controller->normalizedParamToPlain(c.id, c.normalized), c.plain, 1e-5);
    EXPECT_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalized);
  }
  // A plain value comes back with the same plain value, and "86.6" typed as
  // a text and given as a plain value set the same.
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) {
    // The normalised value itself need not survive: Clip at 0.3 is state 1, which converts back to
    // 0.25, yet 0.25 is state 1 again.
    for (const double x : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      const ParamValue plain = controller->normalizedParamToPlain(id, x);
      EXPECT_EQ(
          controller->normalizedParamToPlain(id, controller->plainParamToNormalized(id, plain)),
          plain)
          << id << " at " << x;
    }
  }
  std::u16string typed = utf16("86.6");
  ParamValue byText = -1.0;
  ASSERT_EQ(controller->getParamValueByString(kBigFreq, typed.data(), &byText), kResultOk);
  EXPECT_EQ(controller->plainParamToNormalized(kBigFreq, 86.6), byText);
  // These conversions return a bare number without a result code, so NaN and unknown IDs give 0.0.
  EXPECT_EQ(controller->normalizedParamToPlain(kRatio, kNaN), 0.0);
  EXPECT_EQ(controller->plainParamToNormalized(kRatio, kNaN), 0.0);
  EXPECT_EQ(controller->normalizedParamToPlain(kNumAnnouncedParams, 0.5), 0.0);
}

// The same settings in display units give the same bits through the VST 3
// plug-in, typed as texts or given as plain values, as through the VST 2.4
// plug-in at the normalised values the command sets for the same words (the
// one rule; tests/lv2/hosts/lv2apply.sh holds the command to the LV2 ports).
TEST_F(ParametersTest, DisplayUnitsGiveTheCommandsBits) {
  // The text and the plain value of a row name the same setting, so all three routes below must
  // arrive at equal audio.
  struct Setting {
    ParamID id;
    const char* text;
    double plain;
  };
  const Setting settings[] = {
      {kThreshold, "-20", -20.0}, {kRatio, "1:4", 4.0},        {kAttack, "1 ms", 1.0},
      {kRelease, "30", 30.0},     {kGain, "+0.0", 0.0},        {kBigFreq, "86.6 Hz", 86.6},
      {kCurveShape, "40%", 40.0}, {kAffectLows, "-4.5", -4.5}, {kClip, "ATAN", 4.0},
  };
  // Each route gets its own plug-in, so no settings or signal history carry over from one stream
  // to another.
  auto byText = openVst3();
  auto byPlain = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(byText && byPlain && vst2);
  std::vector<Change> typed;
  std::vector<Change> plain;
  std::vector<Change> command;
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.text);
    std::u16string text = utf16(s.text);
    ParamValue value = -1.0;
    // The controllers only convert here; the values reach the audio as changes at frame 0 when the
    // streams run.
    ASSERT_EQ(byText->controller()->getParamValueByString(s.id, text.data(), &value), kResultOk);
    typed.push_back({0, s.id, value});
    plain.push_back({0, s.id, byPlain->controller()->plainParamToNormalized(s.id, s.plain)});
    const Resolved resolved = resolveDisplayText(static_cast<int32_t>(s.id), s.text);
    ASSERT_EQ(resolved.status, Resolution::kSet);
    command.push_back({0, s.id, resolved.normalised});
  }
  constexpr int32 kFrames = 4000;
  const StereoBlock expected = streamVst2(*vst2, kFrames, command);
  // One VST 2 run is the reference for both, and the comparison is exact, so the conversions must
  // agree closely enough to leave the output unchanged.
  EXPECT_TRUE(streamVst3(*byText, kFrames, {512}, typed) == expected);
  EXPECT_TRUE(streamVst3(*byPlain, kFrames, {512}, plain) == expected);
}

}  // namespace
}  // namespace skarnel::vst3test
