// Parameter names and values resolved against a table of parameters whose
// texts behave like a plug-in's: numbers with one decimal that rise or fall
// with the normalised value, an infinite end ("-oo", "1:-inf"), text options,
// and parameters answered past the announced count; and Skarnel's own
// parameters, read by the engine's rule of display units.
#include "skarnel/cli/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "skarnel/cli/failure.h"
#include "skarnel/parameter_info.h"

namespace skarnel::cli {
namespace {

// Rounding to one decimal means a whole span of normalised values shares one text. The value tests
// rest on this, since a request such as 10.0 names a span and not a single point.
std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Zero is caught before the logarithm, which would give minus infinity and print as "-inf" instead
// of "-oo". Other levels carry their sign: 3.1623 gives "+10.0".
std::string decibels(double level) {
  if (level <= 0.0) return "-oo";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", 20.0 * std::log10(level));
  return text;
}

// The value is the current normalised one. The text function turns a normalised value into what is
// shown, without the unit, which stays in the label.
struct FakeParameter {
  std::string name;
  std::string label;
  float value;
  std::function<std::string(float)> text;
};

// Display evaluates the text function at the stored value, so a text can be seen only by setting
// that value first. Code that searches for a text therefore has to move the value and put it back.
// Indices go through at(), which throws for a wrong one, so a mistaken index ends the test with an
// exception.
class FakeParameters final : public ParameterAccess {
 public:
  FakeParameters() {
    // The order fixes the indices that the tests spell out: Threshold is 3, Ratio 4, Attack 5, 0
    // dB clip 6 and Stereo link 7. The two Affect parameters fall as the value rises, from 15.0 at
    // 0 to -15.0 at 1, so a search may not assume that texts grow with the value.
    parameters_ = {
        {"Big freq.", "Hz", 0.5f,
         [](float x) { return oneDecimal(15.0 * std::pow(500.0 / 15.0, x)); }},
        {"Affect highs", "dB", 0.5f, [](float x) { return oneDecimal((0.5 - x) * 30.0); }},
        {"Affect mids", "dB", 0.5f, [](float x) { return oneDecimal((0.5 - x) * 30.0); }},
        {"Threshold", "dB", 1.0f,
         [](float x) { return decibels(static_cast<float>(3.1623 * std::pow(x, 5.0))); }},
        {"Ratio", "", 1.0f,
         [](float x) {
           // Squaring r gives x back, so the ratio is 1 / (1 - x). The infinite text takes over at
           // r = 0.98, where x is 0.9604 and the ratio about 25.25. The largest finite text is
           // thus "1:25.3", nothing lies between it and "1:-inf", and x = 1 never reaches the
           // division.
           const double r = std::sqrt(static_cast<double>(x));
           return r >= 0.98 ? std::string("1:-inf") : "1:" + oneDecimal(1.0 / (1.0 - r * r));
         }},
        {"Attack", "ms", 0.5f, [](float x) { return oneDecimal(0.1 * std::exp(7.6009026 * x)); }},
        {"0 dB clip", "", 0.0f,
         [](float x) {
           // The factor 4.99 instead of 5 keeps x = 1 in the fifth mode, because floor(4.99) is 4.
           // The default cases follow the same way: 0.5 gives 2.495, so mode 2, "Sinus wrap". The
           // space in "OFF " is part of the text, and requests and option lists have to cope with
           // it.
           const double mode = std::floor(4.99 * x);
           return mode >= 4   ? std::string("Atan")
                  : mode >= 3 ? std::string("Sharp sinus")
                  : mode >= 2 ? std::string("Sinus wrap")
                  : mode >= 1 ? std::string("Sinus")
                              : std::string("OFF ");
         }},
        // Answered but not announced.
        {"Stereo link", "", 1.0f, [](float x) { return oneDecimal(std::floor(1.99 * x)); }},
    };
  }
  int32_t count() const override { return static_cast<int32_t>(parameters_.size()); }
  // Leaves out the last entry of the table, so a parameter appended after Stereo link would become
  // the unannounced one in its place.
  int32_t announcedCount() const override { return count() - 1; }
  std::string name(int32_t i) const override { return parameters_.at(i).name; }
  std::string label(int32_t i) const override { return parameters_.at(i).label; }
  std::string display(int32_t i) const override {
    return parameters_.at(i).text(parameters_.at(i).value);
  }
  float value(int32_t i) const override { return parameters_.at(i).value; }
  void setValue(int32_t i, float v) override { parameters_.at(i).value = v; }

 private:
  std::vector<FakeParameter> parameters_;
};

// Compares names exactly instead of calling resolveName, so the value tests do not depend on name
// matching. An unknown name gives -1, which at() rejects when it is used as an index.
int32_t indexOf(const FakeParameters& parameters, const std::string& name) {
  for (int32_t i = 0; i < parameters.count(); ++i) {
    if (parameters.name(i) == name) return i;
  }
  return -1;
}

TEST(ParameterNames, ResolveByNameIndexPrefixOrPart) {
  const FakeParameters parameters;
  // Case, spaces and punctuation do not count, so "0dbclip" finds "0 dB clip" although it starts
  // with a digit, while a plain "3" is an index. The start of a name beats a part inside it: "r"
  // also occurs in Threshold and Stereo link, yet it means Ratio.
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"Threshold", "Threshold"},   {"THRESHOLD", "Threshold"}, {"big-freq", "Big freq."},
      {"Big freq.", "Big freq."},   {"0 dB clip", "0 dB clip"}, {"0dbclip", "0 dB clip"},
      {"3", "Threshold"},           {"thr", "Threshold"},       {"r", "Ratio"},
      {"affect h", "Affect highs"}, {"clip", "0 dB clip"},      {"Stereo link", "Stereo link"},
      {"link", "Stereo link"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parameters.name(resolveName(parameters, c.given)), c.expected) << c.given;
  }
}

TEST(ParameterNames, RefusalsSayWhatIsPossible) {
  const FakeParameters parameters;
  // The messages are fragments to be found in the full text. Ratio (4) has an "a" inside but is
  // not listed between 2 and 5, since names that start with the letter come first. Index 8 is one
  // past the end: the limit is count(), not announcedCount(), so the unannounced 7 stays valid.
  const struct {
    const char* given;
    const char* message;
  } cases[] = {
      {"a", "ambiguous: it could be Affect highs (1) or Affect mids (2) or Attack (5)"},
      {"affect", "Affect highs (1) or Affect mids (2)"},
      {"Treshold", "no parameter named 'Treshold'; parameters are Big freq., Affect highs"},
      {"...", "no parameter named '...'"},
      {"8", "no parameter with index 8; indices run from 0 to 7"},
  };
  for (const auto& c : cases) {
    try {
      resolveName(parameters, c.given);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << c.given << " was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kExitUsage);
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
          << c.given << ": " << failure.what();
    }
  }
}

TEST(ParameterValues, DisplayValuesAndNormalisedValuesGiveTheTextAsked) {
  // The last column is the text shown once the resolved value is set. Attack 0.05 is accepted
  // because it rounds to the lowest text, 0.1. A trailing n marks a normalised value: Threshold at
  // 0.5n is 10 - 30.1, hence "-20.1". An exact option wins over longer ones, so "sinus" is not
  // ambiguous with "Sinus wrap".
  const struct {
    const char* parameter;
    const char* value;
    const char* shows;
  } cases[] = {
      {"Threshold", "-12", "-12.0"},
      {"Threshold", "-12 dB", "-12.0"},
      {"Threshold", "+10", "+10.0"},
      {"Threshold", "-oo", "-oo"},
      {"Threshold", "-300", "-300.0"},
      {"Big freq.", "1000Hz", ""},
      {"Big freq.", "86.6", "86.6"},
      {"Affect highs", "15", "15.0"},
      {"Affect highs", "-15", "-15.0"},
      {"Affect highs", "4.2", "4.2"},
      {"Ratio", "4", "1:4.0"},
      {"Ratio", "1:4", "1:4.0"},
      {"Ratio", "25.3", "1:25.3"},
      {"Ratio", "1:-inf", "1:-inf"},
      {"Ratio", "inf", "1:-inf"},
      {"Ratio", "1", "1:1.0"},
      {"Attack", "10", "10.0"},
      {"Attack", "200", "200.0"},
      {"Attack", "0.05", "0.1"},
      {"0 dB clip", "Atan", "Atan"},
      {"0 dB clip", "off", "OFF "},
      {"0 dB clip", "sinus", "Sinus"},
      {"0 dB clip", "SHARP", "Sharp sinus"},
      {"0 dB clip", "0.5n", "Sinus wrap"},
      {"Stereo link", "0", "0.0"},
      {"Threshold", "0.5n", "-20.1"},
      {"Threshold", "0n", "-oo"},
      {"Threshold", "1n", "+10.0"},
  };
  for (const auto& c : cases) {
    // A fresh table for each case, so that a value set by one request cannot influence the next.
    FakeParameters parameters;
    const int32_t index = indexOf(parameters, c.parameter);
    const std::string request = std::string(c.parameter) + "=" + c.value;
    // An empty text marks a request that must be refused: 1000 Hz lies above the 500 Hz at which
    // Big freq. ends.
    if (std::string(c.shows).empty()) {
      EXPECT_THROW(resolveValue(parameters, index, c.value), Failure) << request;
      continue;
    }
    const float before = parameters.value(index);
    const float value = resolveValue(parameters, index, c.value);
    EXPECT_EQ(parameters.value(index), before) << request << ": the search must restore it";
    parameters.setValue(index, value);
    EXPECT_EQ(parameters.display(index), c.shows) << request << " at " << value;
  }
}

TEST(ParameterValues, DisplayValueSitsInsideItsStep) {
  // The middle of the span that shows the text, not its edge: a neighbour
  // one float away shows the same text.
  FakeParameters parameters;
  const int32_t index = indexOf(parameters, "Stereo link");
  const float value = resolveValue(parameters, index, "1");
  // The text turns from 0.0 to 1.0 at x = 1 / 1.99, about 0.5025, and stays there up to 1, so the
  // middle is about 0.751.
  EXPECT_NEAR(value, (1.0 / 1.99 + 1.0) / 2.0, 1e-3);
  const float attack = resolveValue(parameters, indexOf(parameters, "Attack"), "10");
  // Attack rises with x, so the next float towards zero is the neighbour that would drop to "9.9"
  // if the search had returned the lower edge of the span.
  parameters.setValue(indexOf(parameters, "Attack"), std::nextafter(attack, 0.0f));
  EXPECT_EQ(parameters.display(indexOf(parameters, "Attack")), "10.0");
}

TEST(ParameterValues, RefusalsSayWhatTheParameterShows) {
  // Two kinds of refusal are kept apart. A number beyond the ends is out of range and the message
  // names the ends, while one in a gap between steps, such as Ratio 30 between 25.3 and infinity,
  // gets its two neighbours. Option lists show "OFF" without its trailing space. A single "s" fits
  // three clip modes, so it is ambiguous.
  const struct {
    const char* parameter;
    const char* value;
    const char* message;
  } cases[] = {
      {"Threshold", "+20", "Threshold=+20: out of range; Threshold shows from -oo to +10.0 dB"},
      {"Affect highs", "16", "out of range; Affect highs shows from -15.0 to 15.0 dB"},
      {"Attack", "0.04", "out of range; Attack shows from 0.1 to 200.0 ms"},
      {"Attack", "fast", "Attack=fast: not a number; Attack shows numbers from 0.1 to 200.0 ms"},
      {"Ratio", "30", "Ratio shows nothing near 30; the nearest values are 1:25.3 and 1:-inf"},
      {"Stereo link", "0.5", "the nearest values are 0.0 and 1.0"},
      {"Big freq.", "-inf", "out of range"},
      {"0 dB clip", "hard",
       "not a value of 0 dB clip, which shows OFF, Sinus, Sinus wrap, "
       "Sharp sinus, Atan"},
      {"0 dB clip", "s", "ambiguous for 0 dB clip"},
      {"Threshold", "1.5n", "a normalised value lies between 0n and 1n"},
      {"Threshold", "-0.1n", "a normalised value lies between 0n and 1n"},
      // Infinities only as the parameter shows them, overflows never.
      {"Threshold", "inf", "Threshold=inf: out of range; Threshold shows from -oo to +10.0 dB"},
      {"Threshold", "+oo", "out of range"},
      {"Threshold", "nan", "Threshold=nan: out of range"},
      {"Threshold", "-nan", "out of range"},
      {"Threshold", "1e999", "Threshold=1e999: out of range"},
      {"Threshold", "-1e999", "out of range"},
      {"Ratio", "-inf", "out of range"},
      {"Attack", "inf", "out of range"},
      {"Threshold", "1e999n", "a normalised value lies between 0n and 1n"},
  };
  for (const auto& c : cases) {
    FakeParameters parameters;
    const int32_t index = indexOf(parameters, c.parameter);
    const float before = parameters.value(index);
    try {
      resolveValue(parameters, index, c.value);
      ADD_FAILURE() << c.parameter << "=" << c.value << " was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kExitUsage);
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
    }
    // The value has to be back in place on the throwing path too, not only after a successful
    // search.
    EXPECT_EQ(parameters.value(index), before);
  }
}

TEST(ParameterValues, RequestsApplyInOrderAndLaterOnesWin) {
  FakeParameters parameters;
  // The first and third requests both name Threshold, once by name and once by index. Both stay in
  // the returned list, at positions 0 and 2, and the later 0.5n decides what is shown.
  const auto settings =
      applyRequests(parameters, {"Threshold=-12", "ratio=4", "3=0.5n", "clip=atan"});
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0].index, 3);
  EXPECT_EQ(settings[2].index, 3);
  EXPECT_EQ(parameters.display(3), "-20.1");
  EXPECT_EQ(parameters.display(4), "1:4.0");
  EXPECT_EQ(parameters.display(6), "Atan");
  // A request without an equals sign has no value to apply and is refused.
  EXPECT_THROW(applyRequests(parameters, {"Threshold"}), Failure);
}

TEST(ParameterValues, AnInfinityThatIsShownSetsItsEnd) {
  // An infinity gives the exact end, not the middle of its span. Ratio shows "1:-inf" from about
  // 0.9604 upwards, whose middle would be near 0.98, yet 1.0 is expected. The sign is free for
  // Ratio, whose infinity can only be at the top.
  const struct {
    const char* parameter;
    const char* value;
    float expected;
  } cases[] = {
      {"Ratio", "inf", 1.0f},     {"Ratio", "1:-inf", 1.0f},   {"Ratio", "1:inf", 1.0f},
      {"Threshold", "-oo", 0.0f}, {"Threshold", "-inf", 0.0f},
  };
  for (const auto& c : cases) {
    FakeParameters parameters;
    EXPECT_EQ(resolveValue(parameters, indexOf(parameters, c.parameter), c.value), c.expected)
        << c.parameter << "=" << c.value;
  }
}

// Skarnel's thirteen parameters as the plug-in answers them: the engine's
// names, labels and texts.
class EngineParameters final : public ParameterAccess {
 public:
  EngineParameters() {
    for (int32_t i = 0; i < kNumParams; ++i) values_[i] = kDefaultValues[i];
  }
  int32_t count() const override { return kNumParams; }
  int32_t announcedCount() const override { return kNumAnnouncedParams; }
  std::string name(int32_t i) const override { return parameterDescription(i).name; }
  std::string label(int32_t i) const override { return parameterDescription(i).unit; }
  // The characters are copied into the returned string within this statement, so the caller does
  // not depend on how long the result of displayText lives.
  std::string display(int32_t i) const override { return displayText(i, values_[i]).c_str(); }
  float value(int32_t i) const override { return values_[i]; }
  void setValue(int32_t i, float v) override { values_[i] = v; }

 private:
  // The accessors index this array directly, so an index must lie from 0 to kNumParams - 1. Values
  // reach it through resolveName or the engine's constants.
  float values_[kNumParams] = {};
};

// The command sets what every plug-in format sets for the same words, and
// refuses what they refuse, saying what the parameter shows.
TEST(ParameterValues, SkarnelsValuesAreReadByTheEnginesRule) {
  EngineParameters parameters;
  const char* accepted[][2] = {
      {"Threshold", "-20"},     {"Ratio", "1:4"},      {"Ratio", "inf"},
      {"Big freq.", "86.6 Hz"}, {"0 dB clip", "ATAN"}, {"clip", "sharp"},
      {"Attack", "0.05"},       {"Gain", "-oo"},       {"Stereo link", "1"}};
  for (const auto& [name, value] : accepted) {
    const int32_t index = resolveName(parameters, name);
    // The engine's own answer is the expected value, and the comparison below is exact, so the
    // command may not merely land on another value that shows the same text.
    const Resolved expected = resolveDisplayText(index, value);
    ASSERT_EQ(expected.status, Resolution::kSet) << name << "=" << value;
    EXPECT_EQ(resolveValue(parameters, index, value), expected.normalised) << name << "=" << value;
  }
  // Ratio 30 is out of range here, whereas the fake table reports its nearest neighbours: the
  // wording follows the engine's rule for its own parameters. A clip mode has to be given by its
  // text, so the number 2 is refused.
  const char* refused[][3] = {
      {"Ratio", "30", "Ratio=30: out of range; Ratio shows from 1:1.0 to 1:-inf"},
      {"Threshold", "+20", "out of range; Threshold shows from -oo to +10.0 dB"},
      {"Affect highs", "16", "out of range; Affect highs shows from -15.0 to 15.0 dB"},
      {"Attack", "fast", "not a number; Attack shows numbers from 0.1 to 200.0 ms"},
      {"0 dB clip", "s", "ambiguous for 0 dB clip, which shows OFF, Sinus, Sinus wrap"},
      {"0 dB clip", "2", "not a value of 0 dB clip"},
      {"Stereo link", "0.5", "out of range; Stereo link shows from 0.0 to 1.0"},
  };
  for (const auto& [name, value, message] : refused) {
    try {
      resolveValue(parameters, resolveName(parameters, name), value);
      ADD_FAILURE() << name << "=" << value << " was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kExitUsage);
      EXPECT_NE(std::string(failure.what()).find(message), std::string::npos) << failure.what();
    }
  }
  const auto options = listOptions(parameters, kClip);
  ASSERT_EQ(options.size(), 5u);
  EXPECT_EQ(options[4].text, "Atan");
  // The last option sits at exactly 1, unlike the options of the fake table, which take the middle
  // of their span.
  EXPECT_EQ(options[4].value, 1.0f);
  EXPECT_TRUE(listOptions(parameters, kStereoLink).empty());
}

TEST(ParameterValues, OptionsOfTextParameters) {
  FakeParameters parameters;
  const auto options = listOptions(parameters, indexOf(parameters, "0 dB clip"));
  // Fatal on a mismatch, because the loop below uses the option's position as an index into the
  // five texts.
  ASSERT_EQ(options.size(), 5u);
  const char* texts[] = {"OFF", "Sinus", "Sinus wrap", "Sharp sinus", "Atan"};
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].text, texts[i]);
    // Each option's middle lies inside its span floor(4.99 x) == i.
    EXPECT_EQ(std::floor(4.99 * options[i].value), static_cast<double>(i)) << texts[i];
  }
  // Attack shows numbers, so it has no list of options to offer.
  EXPECT_TRUE(listOptions(parameters, indexOf(parameters, "Attack")).empty());
}

TEST(DisplayNumbers, ReadAsTheUserMeansThem) {
  const double inf = INFINITY;
  // The unit is dropped whatever its case. A ratio counts only with a 1 on one side: "1:4.0" and
  // "4:1" both give 4, and "2:3" is no number. "1:-inf" reads as plus infinity, since the minus
  // there is only how the text is written. Hexadecimal and "nan" are refused, although the C
  // library would parse both.
  const struct {
    const char* text;
    const char* label;
    double expected;  // NaN: not a number
  } cases[] = {
      {"-12.0", "dB", -12.0}, {"+10.0", "dB", 10.0}, {" 4.5 ", "ms", 4.5}, {"10ms", "ms", 10.0},
      {"10 MS", "ms", 10.0},  {"-oo", "dB", -inf},   {"1:4.0", "", 4.0},   {"4:1", "", 4.0},
      {"1:-inf", "", inf},    {"inf", "", inf},      {"Atan", "", NAN},    {"OFF ", "", NAN},
      {"nan", "", NAN},       {"0x10", "", NAN},     {"2:3", "", NAN},     {"", "", NAN},
  };
  for (const auto& c : cases) {
    const auto number = parseDisplayNumber(c.text, c.label);
    // NaN compares unequal even to itself, so the marker in the table has to be tested with isnan.
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(number.has_value()) << c.text;
    } else {
      ASSERT_TRUE(number.has_value()) << c.text;
      EXPECT_EQ(*number, c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace skarnel::cli
