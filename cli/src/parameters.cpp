#include "skarnel/cli/parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/text.h"
#include "skarnel/parameter_info.h"

namespace skarnel::cli {

namespace {

// Grid on which a parameter's texts are first read: x = k / kGrid. Steps
// narrower than one grid cell are still found by the bisections; text
// options narrower than that are not.
constexpr int kGrid = 1000;
constexpr double kInf = std::numeric_limits<double>::infinity();

float gridX(int k) { return static_cast<float>(static_cast<double>(k) / kGrid); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A number or an infinity: "-12.5", "+oo", "inf", "-Infinity".
std::optional<double> parseNumberOrInfinity(const std::string& text) {
  std::string_view body = text;
  double sign = 1.0;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    if (body.front() == '-') sign = -1.0;
    body.remove_prefix(1);
  }
  for (const char* word : {"oo", "inf", "infinity"}) {
    if (equalsIgnoringCase(body, word)) return sign * kInf;
  }
  return parseNumber(text);
}

// Reads the parameter at chosen normalised values and restores it after.
class Probe {
 public:
  Probe(ParameterAccess& parameters, int32_t index)
      : parameters_(parameters), index_(index), saved_(parameters.value(index)) {}
  ~Probe() { parameters_.setValue(index_, saved_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  std::string textAt(float x) {
    parameters_.setValue(index_, x);
    return parameters_.display(index_);
  }

 private:
  ParameterAccess& parameters_;
  int32_t index_;
  float saved_;
};

float midpoint(float lo, float hi) {
  return static_cast<float>(0.5 * (static_cast<double>(lo) + static_cast<double>(hi)));
}

// Smallest float x in [0, 1] for which `holds` is true, given that it is
// false below some point and true from there on; nullopt if false at 1.
std::optional<float> firstWhere(const std::function<bool(float)>& holds) {
  if (!holds(1.0f)) return std::nullopt;
  if (holds(0.0f)) return 0.0f;
  float lo = 0.0f;
  float hi = 1.0f;
  for (;;) {
    const float mid = midpoint(lo, hi);
    if (mid <= lo || mid >= hi) return hi;
    (holds(mid) ? hi : lo) = mid;
  }
}

// Largest float x in [0, 1] for which `holds` is true, given that it is
// true up to some point and false from there on; nullopt if false at 0.
std::optional<float> lastWhere(const std::function<bool(float)>& holds) {
  if (!holds(0.0f)) return std::nullopt;
  if (holds(1.0f)) return 1.0f;
  float lo = 0.0f;
  float hi = 1.0f;
  for (;;) {
    const float mid = midpoint(lo, hi);
    if (mid <= lo || mid >= hi) return lo;
    (holds(mid) ? lo : hi) = mid;
  }
}

// A parameter's texts over the grid, and what they say about its kind.
struct Scan {
  std::vector<std::string> texts;  // at gridX(0) .. gridX(kGrid)
  bool numeric = false;
  // Numeric parameters: +1 if the shown number grows with x, -1 if it falls.
  double direction = 1.0;
  float firstFiniteX = 0.0f;  // infinite texts below this lie at the low end
  int decimals = 0;           // most decimals in any text
};

int decimalsOf(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return 0;
  int count = 0;
  for (size_t i = point + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
       ++i) {
    ++count;
  }
  return count;
}

Scan scanParameter(Probe& probe, const std::string& label) {
  Scan scan;
  scan.texts.reserve(kGrid + 1);
  std::vector<double> numbers;
  bool allNumbers = true;
  for (int k = 0; k <= kGrid; ++k) {
    scan.texts.push_back(probe.textAt(gridX(k)));
    const auto number = parseDisplayNumber(scan.texts.back(), label);
    if (!number) allNumbers = false;
    numbers.push_back(number.value_or(0.0));
    scan.decimals = std::max(scan.decimals, decimalsOf(scan.texts.back()));
  }
  if (!allNumbers) return scan;

  // Finite numbers in one run, infinities only at the ends, monotonic.
  int first = -1;
  int last = -1;
  for (int k = 0; k <= kGrid; ++k) {
    if (std::isfinite(numbers[k])) {
      if (first < 0) first = k;
      last = k;
    }
  }
  if (first < 0) return scan;
  for (int k = first; k <= last; ++k) {
    if (!std::isfinite(numbers[k])) return scan;
  }
  scan.direction = numbers[last] < numbers[first] ? -1.0 : 1.0;
  for (int k = first + 1; k <= last; ++k) {
    if (scan.direction * numbers[k] < scan.direction * numbers[k - 1]) return scan;
  }
  scan.firstFiniteX = gridX(first);
  scan.numeric = true;
  return scan;
}

std::string rangeText(const ParameterAccess& parameters, int32_t index, const Scan& scan) {
  std::string low = trim(scan.texts.front());
  std::string high = trim(scan.texts.back());
  if (scan.direction < 0) std::swap(low, high);
  const std::string label = trim(parameters.label(index));
  return "from " + low + " to " + high + (label.empty() ? "" : " " + label);
}

std::string normalisedHint() { return " (or give a normalised value such as 0.5n)"; }

// Digits, a sign, a point, an exponent and nothing else: a number, though
// perhaps one too large for a double ("1e999").
bool looksNumeric(const std::string& text) {
  const std::string_view body = !text.empty() && (text[0] == '+' || text[0] == '-')
                                    ? std::string_view(text).substr(1)
                                    : std::string_view(text);
  if (equalsIgnoringCase(body, "nan")) return true;
  return !text.empty() && text.find_first_of("0123456789") != std::string::npos &&
         text.find_first_not_of("+-.eE0123456789") == std::string::npos;
}

float resolveNumeric(ParameterAccess& parameters, int32_t index, Probe& probe, const Scan& scan,
                     const std::string& request, const std::string& value) {
  const std::string label = trim(parameters.label(index));
  const std::string name = parameters.name(index);
  const auto wanted = parseDisplayNumber(value, label);
  if (!wanted && looksNumeric(value)) {
    throw usageError(request + ": out of range; " + name + " shows " +
                     rangeText(parameters, index, scan) + normalisedHint());
  }
  if (!wanted) {
    throw usageError(request + ": not a number; " + name + " shows numbers " +
                     rangeText(parameters, index, scan) + normalisedHint());
  }

  // h(x): the shown number, oriented to grow with x; an infinite text counts
  // as lying beyond the finite ones at its end, whatever its sign.
  const auto h = [&](float x) {
    const double number = parseDisplayNumber(probe.textAt(x), label).value_or(0.0);
    if (std::isinf(number)) return x < scan.firstFiniteX ? -kInf : kInf;
    return scan.direction * number;
  };
  const double lowEnd = h(0.0f);
  const double highEnd = h(1.0f);

  const double halfStep = 0.5 * std::pow(10.0, -scan.decimals);
  double target = 0.0;
  if (std::isinf(*wanted)) {
    // Only an infinity the parameter shows, with the sign it shows.
    const auto shownAt = [&](float x) {
      return parseDisplayNumber(probe.textAt(x), label).value_or(0.0);
    };
    // The end itself, as a host's control at its stop sets it.
    if (std::isinf(lowEnd) && shownAt(0.0f) == *wanted) return 0.0f;
    if (std::isinf(highEnd) && shownAt(1.0f) == *wanted) return 1.0f;
    {
      throw usageError(request + ": out of range; " + name + " shows " +
                       rangeText(parameters, index, scan) + normalisedHint());
    }
  } else {
    target = scan.direction * *wanted;
    if (target < lowEnd - halfStep || target > highEnd + halfStep) {
      throw usageError(request + ": out of range; " + name + " shows " +
                       rangeText(parameters, index, scan) + normalisedHint());
    }
  }

  // The shown number nearest the target, then the middle of the span of x
  // that shows it, so that the setting sits inside its text's step.
  // A target in a gap between two texts wider than their resolution is
  // refused: the parameter cannot show it.
  double shown = target;
  if (!std::isinf(target)) {
    const auto above = firstWhere([&](float x) { return h(x) >= target; });
    const auto below = lastWhere([&](float x) { return h(x) <= target; });
    const double a = above ? h(*above) : kInf;
    const double b = below ? h(*below) : -kInf;
    shown = (a - target) <= (target - b) ? a : b;
    // The slack allows for decimal texts that are not exact in binary.
    if (std::fabs(shown - target) > halfStep * (1.0 + 1e-9)) {
      std::vector<std::string> nearest;
      if (below) nearest.push_back(trim(probe.textAt(*below)));
      if (above) nearest.push_back(trim(probe.textAt(*above)));
      if (scan.direction < 0) std::reverse(nearest.begin(), nearest.end());
      throw usageError(request + ": " + name + " shows nothing near " + trim(value) +
                       "; the nearest values are " + joinList(nearest, " and ") +
                       (label.empty() ? "" : " " + label) + normalisedHint());
    }
  }
  const auto begin = firstWhere([&](float x) { return h(x) >= shown; });
  const auto end = lastWhere([&](float x) { return h(x) <= shown; });
  if (!begin || !end) {
    throw usageError(request + ": " + name + " shows no such value; it shows " +
                     rangeText(parameters, index, scan));
  }
  const float middle = midpoint(*begin, *end);
  return h(middle) == shown ? middle : *begin;
}

// A run of one text along the grid.
struct Option {
  std::string text;
  int first = 0;
  int last = 0;
};

// Each distinct text with its longest run, in order of first appearance.
std::vector<Option> findOptions(const Scan& scan) {
  std::vector<Option> options;
  for (int k = 0; k <= kGrid;) {
    int end = k;
    while (end + 1 <= kGrid && scan.texts[end + 1] == scan.texts[k]) ++end;
    bool known = false;
    for (Option& option : options) {
      if (option.text == scan.texts[k]) {
        known = true;
        if (end - k > option.last - option.first) option = {scan.texts[k], k, end};
      }
    }
    if (!known) options.push_back({scan.texts[k], k, end});
    k = end + 1;
  }
  return options;
}

// The middle of the span of x that shows the option, its ends refined
// between the run's grid points and their neighbours.
float optionMiddle(Probe& probe, const Option& option) {
  const auto shows = [&](float x) { return probe.textAt(x) == option.text; };
  float begin = gridX(option.first);
  float end = gridX(option.last);
  if (option.first > 0) {
    float lo = gridX(option.first - 1);
    float hi = begin;
    for (float mid = midpoint(lo, hi); mid > lo && mid < hi; mid = midpoint(lo, hi)) {
      (shows(mid) ? hi : lo) = mid;
    }
    begin = hi;
  }
  if (option.last < kGrid) {
    float lo = end;
    float hi = gridX(option.last + 1);
    for (float mid = midpoint(lo, hi); mid > lo && mid < hi; mid = midpoint(lo, hi)) {
      (shows(mid) ? lo : hi) = mid;
    }
    end = lo;
  }
  const float middle = midpoint(begin, end);
  return shows(middle) ? middle : begin;
}

float resolveText(ParameterAccess& parameters, int32_t index, Probe& probe, const Scan& scan,
                  const std::string& request, const std::string& value) {
  const std::vector<Option> options = findOptions(scan);
  const std::string key = normaliseName(value);
  const auto number = parseNumber(trim(value));
  std::vector<const Option*> exact;
  std::vector<const Option*> prefixed;
  for (const Option& option : options) {
    const std::string optionKey = normaliseName(option.text);
    const auto optionNumber = parseNumber(trim(option.text));
    if ((!key.empty() && optionKey == key) ||
        (number && optionNumber && *number == *optionNumber)) {
      exact.push_back(&option);
    } else if (!key.empty() && startsWith(optionKey, key)) {
      prefixed.push_back(&option);
    }
  }
  const std::vector<const Option*>& found = exact.empty() ? prefixed : exact;
  if (found.size() != 1) {
    std::vector<std::string> names;
    for (const Option& option : options) names.push_back(trim(option.text));
    const std::string list =
        names.size() <= 24 ? joinList(names) : rangeText(parameters, index, scan);
    throw usageError(request + ": " + (found.empty() ? "not a value of " : "ambiguous for ") +
                     parameters.name(index) + ", which shows " + list + normalisedHint());
  }
  return optionMiddle(probe, *found.front());
}

// Skarnel's own parameters: every name and label as the engine describes
// them. Their values are read by the engine's one rule of display units
// (parameter_info.h), as every plug-in format reads them; the search above
// serves any other effect.
bool describedByEngine(const ParameterAccess& parameters) {
  if (parameters.count() != kNumParams || parameters.announcedCount() != kNumAnnouncedParams) {
    return false;
  }
  for (int32_t i = 0; i < kNumParams; ++i) {
    const ParameterDescription& description = parameterDescription(i);
    if (parameters.name(i) != description.name || trim(parameters.label(i)) != description.unit) {
      return false;
    }
  }
  return true;
}

// "from -oo to +10.0 dB": the texts of the lower and the higher end.
std::string engineRangeText(int32_t index) {
  std::string low = trim(displayText(index, 0.0f).c_str());
  std::string high = trim(displayText(index, 1.0f).c_str());
  if (displayValue(index, 1.0f) < displayValue(index, 0.0f)) std::swap(low, high);
  const std::string unit = parameterDescription(index).unit;
  return "from " + low + " to " + high + (unit.empty() ? "" : " " + unit);
}

std::vector<std::string> engineChoices(int32_t index) {
  std::vector<std::string> names;
  if (parameterDescription(index).kind != DisplayKind::kChoice) return names;
  for (int32_t k = 0; k <= parameterDescription(index).stepCount; ++k) {
    names.push_back(trim(choiceName(index, k)));
  }
  return names;
}

float resolveWithEngine(int32_t index, const std::string& request, const std::string& value) {
  const Resolved resolved = resolveDisplayText(index, value);
  const ParameterDescription& description = parameterDescription(index);
  const std::string name = description.name;
  switch (resolved.status) {
    case Resolution::kSet:
      return resolved.normalised;
    case Resolution::kOutOfRange:
      throw usageError(request + ": out of range; " + name + " shows " + engineRangeText(index) +
                       normalisedHint());
    case Resolution::kAmbiguous:
    case Resolution::kUnreadable:
      break;
  }
  if (description.kind == DisplayKind::kChoice) {
    throw usageError(
        request + ": " +
        (resolved.status == Resolution::kAmbiguous ? "ambiguous for " : "not a value of ") + name +
        ", which shows " + joinList(engineChoices(index)) + normalisedHint());
  }
  throw usageError(request + ": not a number; " + name + " shows numbers " +
                   engineRangeText(index) + normalisedHint());
}

}  // namespace

std::optional<double> parseDisplayNumber(const std::string& text, const std::string& label) {
  std::string body = trim(text);
  const std::string unit = trim(label);
  if (!unit.empty() && body.size() > unit.size() &&
      equalsIgnoringCase(std::string_view(body).substr(body.size() - unit.size()), unit)) {
    body = trim(std::string_view(body).substr(0, body.size() - unit.size()));
  }
  const size_t colon = body.find(':');
  if (colon == std::string::npos) return parseNumberOrInfinity(body);
  const auto left = parseNumberOrInfinity(trim(std::string_view(body).substr(0, colon)));
  const auto right = parseNumberOrInfinity(trim(std::string_view(body).substr(colon + 1)));
  if (!left || !right) return std::nullopt;
  // An infinite ratio is one, whichever sign its text gives it ("1:-inf").
  if (*left == 1.0) return std::isinf(*right) ? kInf : *right;
  if (*right == 1.0) return std::isinf(*left) ? kInf : *left;
  return std::nullopt;
}

std::vector<ParameterInfo> listParameters(const ParameterAccess& parameters) {
  std::vector<ParameterInfo> list;
  for (int32_t i = 0; i < parameters.count(); ++i) {
    list.push_back({i, parameters.name(i), parameters.label(i), parameters.display(i),
                    parameters.value(i), i < parameters.announcedCount()});
  }
  return list;
}

std::string displayWithLabel(const ParameterAccess& parameters, int32_t index) {
  const std::string label = trim(parameters.label(index));
  return trim(parameters.display(index)) + (label.empty() ? "" : " " + label);
}

int32_t resolveName(const ParameterAccess& parameters, const std::string& name) {
  const std::string key = normaliseName(name);
  std::vector<std::string> names;
  for (int32_t i = 0; i < parameters.count(); ++i) names.push_back(parameters.name(i));
  const std::string known = "; parameters are " + joinList(names) + " (or an index, 0 to " +
                            std::to_string(parameters.count() - 1) + ")";
  if (key.empty()) throw usageError("no parameter named '" + name + "'" + known);

  std::vector<int32_t> exact;
  std::vector<int32_t> prefixed;
  std::vector<int32_t> containing;
  for (int32_t i = 0; i < parameters.count(); ++i) {
    const std::string candidate = normaliseName(names[i]);
    if (candidate == key) exact.push_back(i);
    if (startsWith(candidate, key)) prefixed.push_back(i);
    if (candidate.find(key) != std::string::npos) containing.push_back(i);
  }
  if (exact.size() == 1) return exact.front();

  const std::string trimmed = trim(name);
  const bool digits =
      !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string::npos;
  if (digits && exact.empty()) {
    const unsigned long index = trimmed.size() < 10 ? std::stoul(trimmed) : ~0ul;
    if (index >= static_cast<unsigned long>(parameters.count())) {
      throw usageError("no parameter with index " + trimmed + "; indices run from 0 to " +
                       std::to_string(parameters.count() - 1));
    }
    return static_cast<int32_t>(index);
  }

  // Failing a prefix, a unique part of a name will do ("clip" for "0 dB clip").
  const std::vector<int32_t>& matches = !exact.empty()      ? exact
                                        : !prefixed.empty() ? prefixed
                                                            : containing;
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) throw usageError("no parameter named '" + name + "'" + known);
  std::vector<std::string> candidates;
  for (const int32_t i : matches) candidates.push_back(names[i] + " (" + std::to_string(i) + ")");
  throw usageError("parameter name '" + name + "' is ambiguous: it could be " +
                   joinList(candidates, " or "));
}

float resolveValue(ParameterAccess& parameters, int32_t index, const std::string& value) {
  const std::string request = parameters.name(index) + "=" + value;
  const std::string text = trim(value);
  if (text.size() > 1 && (text.back() == 'n' || text.back() == 'N')) {
    if (looksNumeric(text.substr(0, text.size() - 1)) &&
        !parseNumber(text.substr(0, text.size() - 1))) {
      throw usageError(request + ": a normalised value lies between 0n and 1n");
    }
    if (const auto normalised = parseNumber(text.substr(0, text.size() - 1))) {
      if (!(*normalised >= 0.0 && *normalised <= 1.0)) {
        throw usageError(request + ": a normalised value lies between 0n and 1n");
      }
      return static_cast<float>(*normalised);
    }
  }
  if (describedByEngine(parameters)) return resolveWithEngine(index, request, text);
  Probe probe(parameters, index);
  const std::string label = trim(parameters.label(index));
  const Scan scan = scanParameter(probe, label);
  return scan.numeric ? resolveNumeric(parameters, index, probe, scan, request, text)
                      : resolveText(parameters, index, probe, scan, request, text);
}

std::vector<ParameterOption> listOptions(ParameterAccess& parameters, int32_t index) {
  if (describedByEngine(parameters)) {
    std::vector<ParameterOption> list;
    const std::vector<std::string> names = engineChoices(index);
    for (size_t k = 0; k < names.size(); ++k) {
      list.push_back({names[k], normalisedForDisplayValue(index, static_cast<double>(k))});
    }
    return list;
  }
  Probe probe(parameters, index);
  const Scan scan = scanParameter(probe, trim(parameters.label(index)));
  std::vector<ParameterOption> list;
  if (scan.numeric) return list;
  for (const Option& option : findOptions(scan)) {
    list.push_back({trim(option.text), optionMiddle(probe, option)});
  }
  return list;
}

std::vector<ParameterSetting> applyRequests(ParameterAccess& parameters,
                                            const std::vector<std::string>& requests) {
  std::vector<ParameterSetting> settings;
  for (const std::string& request : requests) {
    const size_t equals = request.find('=');
    if (equals == std::string::npos) {
      throw usageError("--param wants NAME=VALUE, not '" + request + "'");
    }
    const int32_t index = resolveName(parameters, request.substr(0, equals));
    const float value = resolveValue(parameters, index, request.substr(equals + 1));
    parameters.setValue(index, value);
    settings.push_back({index, value});
  }
  return settings;
}

}  // namespace skarnel::cli
