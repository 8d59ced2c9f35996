#include "skarnel/parameter_info.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "skarnel/bit_cast.h"
#include "skarnel/exact_functions.h"

namespace skarnel {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kZeroBits = 0;           // 0.0f
constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f

// Every text shows one decimal: a number within half of it of a reading is
// one the display can show.
constexpr double kHalfTextStep = 0.05;

// How each parameter is shown and how many positions it has; the names and
// labels are those of parameters.h.
struct Display {
  DisplayKind kind;
  int32_t stepCount;
};
constexpr std::array<Display, kNumParams> kDisplays = {{
    {DisplayKind::kNumber, 0},    // Big freq.
    {DisplayKind::kNumber, 0},    // Affect highs
    {DisplayKind::kNumber, 0},    // Affect mids
    {DisplayKind::kNumber, 0},    // Affect lows
    {DisplayKind::kDecibels, 0},  // Threshold
    {DisplayKind::kRatio, 0},     // Ratio
    {DisplayKind::kNumber, 0},    // Attack
    {DisplayKind::kNumber, 0},    // Release
    {DisplayKind::kDecibels, 0},  // Gain
    {DisplayKind::kNumber, 0},    // Curve shape
    {DisplayKind::kChoice, 4},    // 0 dB clip
    {DisplayKind::kNumber, 0},    // Drive
    {DisplayKind::kNumber, 1},    // Stereo link
}};

constexpr std::array<ParameterDescription, kNumParams> describeAll() {
  std::array<ParameterDescription, kNumParams> all{};
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = {kParameterNames[i], kParameterLabels[i], kDisplays[i].kind, kDisplays[i].stepCount};
  }
  return all;
}
constexpr std::array<ParameterDescription, kNumParams> kDescriptions = describeAll();

// float(20 RN(log10 level)), with RN(log10 level) the double that
// exactLog10 gives (within 2^-52 of log10 level, correctly rounded where
// decided). The fast log10 lies within kApproximateLog10Bound of log10
// level, so that double lies between the ends below, which a wider margin
// keeps (their own roundings are 2^-53 of them); the result is monotonic in
// it, so where both ends give the same float, so does it. Else, and at 0
// dB (whose sign the exact path gives), the exact path decides.
float decibels(float level) {
  constexpr double kMargin = 32 * kApproximateLog10Bound;
  const double fast = approximateLog10(level);
  const double spread = std::fabs(fast) * kMargin;
  const auto low = static_cast<float>(20.0 * (fast - spread));
  const auto high = static_cast<float>(20.0 * (fast + spread));
  if (low == high && fast != 0.0) return low;
  return static_cast<float>(20.0 * exactLog10(level).value);
}

// A reading of normalised values: displayValue or hostValue.
using ReadingFunction = float (*)(int32_t index, float x);

// The position of a stepped parameter nearest `value`, of two equally near
// the lower, within 0 to stepCount.
int32_t nearestPosition(double value, int32_t stepCount) {
  if (!(value > 0.0)) return 0;
  if (value >= stepCount) return stepCount;
  return static_cast<int32_t>(std::ceil(value - 0.5));
}

float positionValue(int32_t position, int32_t stepCount) {
  return static_cast<float>(position) / static_cast<float>(stepCount);
}

// The float below t (t finite).
double floatBelow(float t) {
  if (t == 0.0f) return -std::numeric_limits<float>::denorm_min();
  const uint32_t bits = bitCast<uint32_t>(t);
  return bitCast<float>(t > 0.0f ? bits - 1 : bits + 1);
}

// 10^(dB / 20) by the fast e^x, zero far below the doubles' range.
double approximateLevel(double dB) {
  constexpr double kLn10Over20 = 0x1.d791c5f888823p-4;  // log(10) / 20
  constexpr double kStep = 20.0;                        // within the fast e^x's range
  double a = dB * kLn10Over20;
  if (!(a > -1000.0)) return 0.0;
  if (a > kStep) return std::numeric_limits<double>::infinity();
  double level = 1.0;
  while (a < -kStep) {
    level *= approximateExp(-kStep);
    a += kStep;
  }
  return level * approximateExp(a);
}

// The first x (as float bits) whose reading reaches a target, by the rule
// below: every reading is monotonic in x, and the bit patterns of the
// floats from 0 to 1 are in the floats' order.
//
// The search is exact: each answer is checked with the reading itself.
// It first guesses, by a bisection on a cheap stand-in of the reading (for
// the decibel readings the derived level against the level of the target's
// rounding boundary, for the readings from an e^x the fast e^x in double
// against that boundary, else the reading itself), then checks that the
// guess reaches the target and the x before it does not; only where that
// fails does it bisect on the reading, between what the check found.
class FirstReaching {
 public:
  FirstReaching(int32_t index, ReadingFunction reading, float atZero, float atOne)
      : index_(index),
        reading_(reading),
        kind_(parameterDescription(index).kind),
        rising_(atOne >= atZero),
        atZero_(atZero) {}

  bool reaches(float r, float t) const { return rising_ ? r >= t : r <= t; }
  float readingAt(uint32_t bits) const { return reading_(index_, bitCast<float>(bits)); }

  struct Found {
    uint32_t bits;
    float reading;        // at bits
    float readingBefore;  // at bits - 1, where bits is not 0
  };

  // The first x whose reading reaches t, given that the reading `atHigh` at
  // `high` does; `likelyHigh`: where high itself is likely the answer.
  Found first(float t, uint32_t high, float atHigh, bool likelyHigh) const {
    if (reaches(atZero_, t)) return {kZeroBits, atZero_, atZero_};
    uint32_t low = kZeroBits;  // reaches(low) fails throughout
    float atLow = atZero_;
    if (likelyHigh && high - 1 > low) {
      const float atBefore = readingAt(high - 1);
      if (!reaches(atBefore, t)) return {high, atHigh, atBefore};
      high -= 1;
      atHigh = atBefore;
    }
    const uint32_t guess = guessFirst(t, high);
    bool guessReaches = guess == high;
    if (guess > low && guess < high) {
      const float atGuess = readingAt(guess);
      guessReaches = reaches(atGuess, t);
      (guessReaches ? high : low) = guess;
      (guessReaches ? atHigh : atLow) = atGuess;
    }
    // The check of a guess that reaches: the x before it does not.
    if (guessReaches && high - low > 1) {
      const float atBefore = readingAt(high - 1);
      if (reaches(atBefore, t)) {
        high -= 1;
        atHigh = atBefore;
      } else {
        low = high - 1;
        atLow = atBefore;
      }
    }
    while (high - low > 1) {
      const uint32_t middle = low + (high - low) / 2;
      const float atMiddle = readingAt(middle);
      if (reaches(atMiddle, t)) {
        high = middle;
        atHigh = atMiddle;
      } else {
        low = middle;
        atLow = atMiddle;
      }
    }
    return {high, atHigh, atLow};
  }

 private:
  // The first x in 1 to high whose stand-in reaches t's, or high.
  uint32_t guessFirst(float t, uint32_t high) const {
    uint32_t low = kZeroBits;
    const auto bisect = [&](auto&& standInReaches) {
      while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        (standInReaches(bitCast<float>(middle)) ? high : low) = middle;
      }
      return high;
    };
    // The decibel and e^x readings rise with x; a reading reaches t where
    // its value in double lies above the midpoint of t and the float below.
    const double boundary = (floatBelow(t) + t) / 2.0;
    if (rising_ && kind_ == DisplayKind::kDecibels) {
      const double level = approximateLevel(boundary);
      return bisect([&](float x) { return mapParameter(index_, x) >= level; });
    }
    if (rising_ && (index_ == kBigFreq || index_ == kAttack || index_ == kRelease)) {
      return bisect([&](float x) { return approximateSetting(index_, x) >= boundary; });
    }
    return bisect([&](float x) { return reaches(reading_(index_, x), t); });
  }

  int32_t index_;
  ReadingFunction reading_;
  DisplayKind kind_;
  bool rising_;
  float atZero_;
};

// Where the reading at x shows a zero with the other sign than the zero
// `target` (Threshold's reading nearest 0 dB is -0.0000016, whose text is
// "-0.0"), the nearest x within a few steps whose reading shows the
// target's; else x. Readings are monotonic, so only one side can give it.
float zeroOfItsSign(int32_t index, float x, float target, ReadingFunction reading) {
  constexpr int kSteps = 64;
  const auto shows = [&](float v) {
    const float r = reading(index, v);
    return std::signbit(r) == std::signbit(target) && std::fabs(r) < kHalfTextStep;
  };
  if (shows(x)) return x;
  float down = x;
  float up = x;
  for (int step = 0; step < kSteps; ++step) {
    down = std::nextafter(down, 0.0f);
    up = std::nextafter(up, 1.0f);
    if (shows(down)) return down;
    if (shows(up)) return up;
  }
  return x;
}

// The rule for a finite float target on a continuous parameter: the first
// x whose reading reaches the target, and the nearer of it and the x before
// it; of the x sharing the reading before, the first.
float nearestReading(int32_t index, float target, ReadingFunction reading) {
  const float atOne = reading(index, 1.0f);
  const FirstReaching search(index, reading, reading(index, 0.0f), atOne);
  if (!search.reaches(atOne, target)) return 1.0f;
  FirstReaching::Found answer = search.first(target, kOneBits, atOne, false);
  if (answer.bits != kZeroBits) {
    const float before = answer.readingBefore;
    const double below = std::fabs(static_cast<double>(before) - target);
    const double above = std::fabs(static_cast<double>(answer.reading) - target);
    // Mostly the x before is the first with its reading.
    if (below <= above) answer = search.first(before, answer.bits - 1, before, true);
  }
  if (answer.reading == atOne) return 1.0f;
  return bitCast<float>(answer.bits);
}

// The rule, with a zero keeping its sign: "+0.0" and "0" give a value that
// shows "+0.0", "-0.0" one that shows "-0.0".
float nearestContinuous(int32_t index, float target, ReadingFunction reading = displayValue) {
  const float x = nearestReading(index, target, reading);
  return target == 0.0f ? zeroOfItsSign(index, x, target, reading) : x;
}

// An infinity: the end that shows it (Ratio's either sign), else the end
// whose reading lies on its side.
float infiniteEnd(int32_t index, double value) {
  const float atZero = displayValue(index, 0.0f);
  const float atOne = displayValue(index, 1.0f);
  if (parameterDescription(index).kind == DisplayKind::kRatio) return 1.0f;
  if (atZero == value) return 0.0f;
  if (atOne == value) return 1.0f;
  return (value > 0.0) == (atOne >= atZero) ? 1.0f : 0.0f;
}

// Whether an infinity is one the parameter shows.
bool showsInfinity(int32_t index, double value) {
  if (parameterDescription(index).kind == DisplayKind::kRatio) return true;
  return displayValue(index, 0.0f) == value || displayValue(index, 1.0f) == value;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number, or an infinity as the texts and the C library write it
// ("-oo", "inf", "-Infinity"): the whole text, a sign allowed. A number too
// large for a double is out of range; anything else unreadable.
Resolution parseNumber(std::string_view text, double* out) {
  double sign = 1.0;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    sign = body.front() == '-' ? -1.0 : 1.0;
    body.remove_prefix(1);
  }
  if (equalsIgnoringCase(body, "oo") || equalsIgnoringCase(body, "inf") ||
      equalsIgnoringCase(body, "infinity")) {
    *out = sign * std::numeric_limits<double>::infinity();
    return Resolution::kSet;
  }
  // Digits and a point first: from_chars would take "nan(...)" and hex
  // forms no display shows.
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) {
    if (equalsIgnoringCase(body, "nan")) return Resolution::kOutOfRange;
    return Resolution::kUnreadable;
  }
  double magnitude = 0.0;
#if defined(__cpp_lib_to_chars)
  const char* end = body.data() + body.size();
  const auto [rest, error] =
      std::from_chars(body.data(), end, magnitude, std::chars_format::general);
  if (rest != end) return Resolution::kUnreadable;
  if (error == std::errc::result_out_of_range) return Resolution::kOutOfRange;
  if (error != std::errc()) return Resolution::kUnreadable;
#else
  // A standard library without from_chars for double (libc++ before 17, in
  // the WebAssembly build): strtod, correctly rounded as well, on a
  // zero-ended copy of the same decimal form (no hexadecimal).
  std::array<char, 64> copy{};
  if (body.size() >= copy.size()) return Resolution::kUnreadable;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == 'x' || body[i] == 'X') return Resolution::kUnreadable;
    copy[i] = body[i];
  }
  char* rest = nullptr;
  errno = 0;
  magnitude = std::strtod(copy.data(), &rest);
  if (rest != copy.data() + body.size()) return Resolution::kUnreadable;
  if (errno == ERANGE) return Resolution::kOutOfRange;
#endif
  *out = sign * magnitude;
  return Resolution::kSet;
}

// The positions' names, exact first, then a unique prefix.
Resolved resolveChoice(int32_t index, std::string_view text) {
  const ParameterDescription& description = parameterDescription(index);
  int32_t prefixed = -1;
  int32_t prefixes = 0;
  for (int32_t position = 0; position <= description.stepCount; ++position) {
    const std::string_view name = trimmed(choiceName(index, position));
    if (equalsIgnoringCase(name, text)) {
      return {Resolution::kSet, positionValue(position, description.stepCount)};
    }
    if (!text.empty() && text.size() < name.size() &&
        equalsIgnoringCase(name.substr(0, text.size()), text)) {
      prefixed = position;
      ++prefixes;
    }
  }
  if (prefixes == 1) return {Resolution::kSet, positionValue(prefixed, description.stepCount)};
  return {prefixes > 1 ? Resolution::kAmbiguous : Resolution::kUnreadable, 0.0f};
}

}  // namespace

const ParameterDescription& parameterDescription(int32_t index) {
  return kDescriptions[isParameterIndex(index) ? static_cast<size_t>(index) : 0];
}

float displayValue(int32_t index, float x) {
  if (!isParameterIndex(index)) return 0.0f;
  const float setting = mapParameter(index, x);
  switch (kDescriptions[static_cast<size_t>(index)].kind) {
    case DisplayKind::kDecibels:
      if (!(setting > 0.0f)) return -kInf;
      return decibels(setting);
    case DisplayKind::kRatio: {
      // As the text computes it: the square, the difference and the
      // quotient in double from the float root.
      if (setting >= kInfiniteRatioRoot) return kInf;
      const double r = setting;
      return static_cast<float>(1.0 / (1.0 - r * r));
    }
    case DisplayKind::kNumber:
    case DisplayKind::kChoice:
      break;
  }
  return setting;
}

DisplayRange displayRange(int32_t index) {
  const float atZero = displayValue(index, 0.0f);
  const float atOne = displayValue(index, 1.0f);
  DisplayRange range{std::fmin(atZero, atOne), std::fmax(atZero, atOne), 0.0f, 0.0f};
  // The finite reading next to an infinite end: of the finite readings, the
  // one nearest the largest float of that sign.
  constexpr float kLargest = std::numeric_limits<float>::max();
  range.lowestFinite = std::isinf(range.lowest)
                           ? displayValue(index, nearestContinuous(index, -kLargest))
                           : range.lowest;
  range.highestFinite = std::isinf(range.highest)
                            ? displayValue(index, nearestContinuous(index, kLargest))
                            : range.highest;
  return range;
}

ShortText settingText(int32_t index, float setting) {
  switch (parameterDescription(index).kind) {
    case DisplayKind::kDecibels:
      return formatDecibel(setting);
    case DisplayKind::kRatio:
      return formatRatio(setting);
    case DisplayKind::kChoice: {
      ShortText text;
      const char* name = clipModeText(setting);
      for (size_t i = 0; name[i] != '\0' && i + 1 < text.chars.size(); ++i) text.chars[i] = name[i];
      return text;
    }
    case DisplayKind::kNumber:
      break;
  }
  return formatOneDecimal(setting);
}

ShortText displayText(int32_t index, float x) { return settingText(index, mapParameter(index, x)); }

const char* choiceName(int32_t index, int32_t position) {
  if (!isParameterIndex(index) || parameterDescription(index).kind != DisplayKind::kChoice ||
      position < 0 || position > parameterDescription(index).stepCount) {
    return nullptr;
  }
  return clipModeText(static_cast<float>(position));
}

float normalisedForDisplayValue(int32_t index, double value) {
  if (!isParameterIndex(index)) return 0.0f;
  if (std::isnan(value)) return kDefaultValues[static_cast<size_t>(index)];
  const float target = static_cast<float>(value);
  if (std::isinf(target)) return infiniteEnd(index, target);
  const int32_t stepCount = parameterDescription(index).stepCount;
  if (stepCount > 0) return positionValue(nearestPosition(target, stepCount), stepCount);
  return nearestContinuous(index, target);
}

Resolved resolveDisplayValue(int32_t index, double value) {
  if (!isParameterIndex(index) || std::isnan(value)) return {Resolution::kOutOfRange, 0.0f};
  if (std::isinf(value)) {
    if (!showsInfinity(index, value)) return {Resolution::kOutOfRange, 0.0f};
    return {Resolution::kSet, infiniteEnd(index, value)};
  }
  const float x = normalisedForDisplayValue(index, value);
  const double reading = displayValue(index, x);
  // Half a text step, widened by the float reading's own rounding.
  const double tolerance = kHalfTextStep + std::fabs(reading) * 0x1p-24;
  if (!(std::fabs(reading - value) <= tolerance)) return {Resolution::kOutOfRange, 0.0f};
  return {Resolution::kSet, x};
}

Resolved resolveDisplayText(int32_t index, std::string_view text) {
  if (!isParameterIndex(index)) return {Resolution::kUnreadable, 0.0f};
  const ParameterDescription& description = parameterDescription(index);
  text = trimmed(text);
  if (description.kind == DisplayKind::kChoice) return resolveChoice(index, text);
  const std::string_view unit = description.unit;
  if (!unit.empty() && text.size() > unit.size() &&
      equalsIgnoringCase(text.substr(text.size() - unit.size()), unit)) {
    text = trimmed(text.substr(0, text.size() - unit.size()));
  }
  // "1:n" for a ratio.
  const size_t colon = text.find(':');
  if (description.kind == DisplayKind::kRatio && colon != std::string_view::npos) {
    if (trimmed(text.substr(0, colon)) != "1") return {Resolution::kUnreadable, 0.0f};
    text = trimmed(text.substr(colon + 1));
  }
  double value = 0.0;
  const Resolution read = parseNumber(text, &value);
  if (read != Resolution::kSet) return {read, 0.0f};
  return resolveDisplayValue(index, value);
}

float hostValue(int32_t index, float x) {
  const float reading = displayValue(index, x);
  switch (parameterDescription(index).kind) {
    case DisplayKind::kDecibels:
      return reading > kLevelFloorDb ? reading : kLevelFloorDb;
    case DisplayKind::kRatio:
      return reading < kRatioTop ? reading : kRatioTop;
    case DisplayKind::kNumber:
    case DisplayKind::kChoice:
      break;
  }
  return reading;
}

float normalisedForHostValue(int32_t index, double value) {
  if (!isParameterIndex(index)) return 0.0f;
  if (std::isnan(value)) return kDefaultValues[static_cast<size_t>(index)];
  const int32_t stepCount = parameterDescription(index).stepCount;
  if (stepCount > 0) return positionValue(nearestPosition(value, stepCount), stepCount);
  // Host values are finite: an infinity (or a number beyond the floats) is
  // taken as the largest float of its sign, which lies beyond either end.
  constexpr float kLargest = std::numeric_limits<float>::max();
  const double clamped = value < -kLargest ? -kLargest : value > kLargest ? kLargest : value;
  return nearestContinuous(index, static_cast<float>(clamped), hostValue);
}

float defaultDisplayValue(int32_t index) {
  if (!isParameterIndex(index)) return 0.0f;
  const float x = kDefaultValues[static_cast<size_t>(index)];
  const float reading = hostValue(index, x);
  if (x == 0.0f || x == 1.0f || parameterDescription(index).stepCount > 0) return reading;
  // One decimal: the nearest tenth.
  const double tenth = std::floor(static_cast<double>(reading) * 10.0 + 0.5) / 10.0;
  // (+ 0.0 turns a -0 into +0.)
  return std::fabs(reading - tenth) <= kHalfTextStep * 2.0 / 100.0 ? static_cast<float>(tenth + 0.0)
                                                                   : reading;
}

float announcedDefault(int32_t index) {
  if (!isParameterIndex(index)) return 0.0f;
  const float x = kDefaultValues[static_cast<size_t>(index)];
  const float announced = defaultDisplayValue(index);
  return announced == hostValue(index, x) ? x : normalisedForHostValue(index, announced);
}

}  // namespace skarnel
