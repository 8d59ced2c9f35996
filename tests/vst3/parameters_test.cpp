// The parameters as the controller describes them: the eleven announced
// ones with the VST 2 plug-in's names, units, defaults and value texts, then
// the bypass switch and the gain-reduction meter.
#include <cmath>
#include <limits>
#include <string>

#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using ParametersTest = Vst3Test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string ascii(const char16_t* text) {
  std::string out;
  for (; *text != u'\0'; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

std::u16string utf16(const std::string& text) { return {text.begin(), text.end()}; }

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
  ASSERT_EQ(controller->getParameterCount(), kNumAnnouncedParams + 2);
  for (int32 i = 0; i < kNumAnnouncedParams; ++i) {
    SCOPED_TRACE(i);
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(i, &info), kResultOk);
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(ascii(info.title), vst2->parameterName(i));
    EXPECT_EQ(ascii(info.units), vst2->parameterLabel(i));
    EXPECT_EQ(static_cast<float>(info.defaultNormalizedValue), vst2->getParameter(i));
    EXPECT_EQ(info.stepCount, i == kClip ? 4 : 0);
    EXPECT_EQ(info.flags & ~ParameterInfo::kIsList, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
  }
  ParameterInfo info{};
  EXPECT_EQ(controller->getParameterInfo(-1, &info), kInvalidArgument);
  EXPECT_EQ(controller->getParameterInfo(kNumAnnouncedParams + 2, &info), kInvalidArgument);
  EXPECT_EQ(controller->getParameterInfo(0, nullptr), kInvalidArgument);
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
  for (const ParameterInfo& info : {bypass, meter}) {
    EXPECT_GE(info.id, static_cast<ParamID>(kNumParams)) << "apart from the engine's indices";
    EXPECT_EQ(controller->getParamNormalized(info.id), 0.0);
  }
  EXPECT_EQ(parameterWithFlag(controller, ParameterInfo::kIsBypass), bypass.id);

  EXPECT_EQ(textOf(controller, bypass.id, 0.0), "Off");
  EXPECT_EQ(textOf(controller, bypass.id, 1.0), "On");
  EXPECT_EQ(textOf(controller, meter.id, 0.1), "6.0");
  EXPECT_EQ(controller->normalizedParamToPlain(bypass.id, 0.7), 1.0);
  EXPECT_EQ(controller->plainParamToNormalized(bypass.id, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(meter.id, 0.25), 15.0);
  EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(meter.id, 15.0), 0.25);
  struct Case {
    const char* text;
    double value;  // -1: refused
  };
  for (const Case& c : {Case{"On", 1.0}, Case{" off ", 0.0}, Case{"ON", 1.0}, Case{"1", 1.0},
                        Case{"0", 0.0}, Case{"yes", -1.0}, Case{"", -1.0}}) {
    SCOPED_TRACE(c.text);
    std::u16string typed = utf16(c.text);
    ParamValue value = -1.0;
    const tresult result = controller->getParamValueByString(bypass.id, typed.data(), &value);
    EXPECT_EQ(result, c.value < 0.0 ? kResultFalse : kResultOk);
    EXPECT_EQ(value, c.value);
  }
  std::u16string typed = u"6.0";
  ParamValue value = -1.0;
  EXPECT_EQ(controller->getParamValueByString(meter.id, typed.data(), &value), kResultFalse);
  EXPECT_EQ(controller->setParamNormalized(meter.id, 0.5), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(meter.id), 0.5);
}

// Every value's text is the VST 2 plug-in's for the nearest float, and the
// text read back gives a value with the same text.
TEST_F(ParametersTest, ValueTextsAreTheVst2TextsAndReadBack) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  IEditController* controller = vst3->controller();
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) {
    for (int step = 0; step <= 400; ++step) {
      const double value = step / 400.0;
      vst2->setParameter(static_cast<int32>(id), static_cast<float>(value));
      const std::string text = textOf(controller, id, value);
      ASSERT_EQ(text, vst2->parameterDisplay(static_cast<int32>(id))) << id << " at " << value;
      std::u16string typed = utf16(text);
      ParamValue back = -1.0;
      ASSERT_EQ(controller->getParamValueByString(id, typed.data(), &back), kResultOk) << text;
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
  const Case cases[] = {
      {kBigFreq, "86.6 Hz", "86.6"},  {kBigFreq, " 500", "500.0"},
      {kBigFreq, "9999", "500.0"},    {kThreshold, "-oo", "-oo"},
      {kThreshold, "+3.0dB", "+3.0"}, {kGain, "-6 dB", "-6.0"},
      {kRatio, "1:4.0", "1:4.0"},     {kRatio, "4", "1:4.0"},
      {kRatio, "1:-inf", "1:-inf"},   {kClip, "Sinus wrap", "Sinus wrap"},
      {kClip, "OFF", "OFF "},         {kCurveShape, "-50 %", "-50.0"},
      {kBigFreq, "", nullptr},        {kBigFreq, "abc", nullptr},
      {kBigFreq, "12 dB", nullptr},   {kBigFreq, "nan", nullptr},
      {kGain, "inf", nullptr},        {kClip, "Tanh", nullptr},
      {kAttack, "-1", nullptr},       {kNumAnnouncedParams, "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " for " + std::to_string(c.id));
    std::u16string typed = utf16(c.text);
    ParamValue value = -1.0;
    const tresult result = controller->getParamValueByString(c.id, typed.data(), &value);
    if (c.shows == nullptr) {
      EXPECT_NE(result, kResultOk);
      EXPECT_EQ(value, -1.0);
    } else {
      ASSERT_EQ(result, kResultOk);
      EXPECT_EQ(textOf(controller, c.id, value), c.shows);
    }
  }
  ParamValue value = 0.0;
  std::u16string wide = u"\u00e9";
  EXPECT_EQ(controller->getParamValueByString(kGain, wide.data(), &value), kResultFalse);
  EXPECT_EQ(controller->getParamValueByString(kGain, nullptr, &value), kInvalidArgument);
  EXPECT_EQ(controller->getParamValueByString(kGain, wide.data(), nullptr), kInvalidArgument);
  String128 text{};
  EXPECT_EQ(controller->getParamStringByValue(kNumAnnouncedParams, 0.5, text), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(kGain, kNaN, text), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(kGain, 0.5, nullptr), kInvalidArgument);
  EXPECT_EQ(textOf(controller, kGain, 2.0), textOf(controller, kGain, 1.0));
}

// The controller's copy is the host's: set, clamped, NaN and unknown IDs
// refused; plain values are the clip mode's positions by the engine's rule.
TEST_F(ParametersTest, NormalisedAndPlainValues) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  IEditController* controller = vst3->controller();
  EXPECT_EQ(controller->setParamNormalized(kGain, 0.25), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(kGain), 0.25);
  EXPECT_EQ(controller->setParamNormalized(kGain, 3.0), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
  EXPECT_EQ(controller->setParamNormalized(kGain, kNaN), kInvalidArgument);
  EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
  for (ParamID unknown : {static_cast<ParamID>(kNumAnnouncedParams), ParamID{99}, ParamID{102}}) {
    EXPECT_EQ(controller->setParamNormalized(unknown, 0.5), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(unknown), 0.0);
  }
  EXPECT_EQ(controller->getParamNormalized(kNoParamId), 0.0);

  for (int step = 0; step <= 4; ++step) {
    EXPECT_EQ(controller->normalizedParamToPlain(kClip, step / 4.0), step);
    EXPECT_EQ(controller->plainParamToNormalized(kClip, step), step / 4.0);
  }
  EXPECT_EQ(controller->normalizedParamToPlain(kClip, 0.2), 0.0) << "floor(4.99 x), as the engine";
  EXPECT_EQ(controller->normalizedParamToPlain(kClip, 0.2005), 1.0);
  EXPECT_EQ(controller->normalizedParamToPlain(kRatio, 0.3), 0.3);
  EXPECT_EQ(controller->plainParamToNormalized(kRatio, 0.3), 0.3);
  EXPECT_EQ(controller->normalizedParamToPlain(kRatio, kNaN), 0.0);
  EXPECT_EQ(controller->normalizedParamToPlain(kNumAnnouncedParams, 0.5), 0.0);
}

}  // namespace
}  // namespace skarnel::vst3test
