#include "parameters.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "skarnel/texts.h"

namespace skarnel::clap_binding {

namespace {

void copyText(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  const size_t length = std::min(std::strlen(text), capacity - 1);
  std::memcpy(out, text, length);
  std::memset(out + length, 0, capacity - length);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The number a text shows, for ordering texts: "-oo" is the lowest, the
// ratio's "1:" is dropped and its "-inf" is the highest; then a number and,
// optionally, the unit label.
bool reading(uint32_t index, std::string_view text, double* out) {
  text = trimmed(text);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (text == "-oo") {
    *out = -kInf;
    return true;
  }
  if (index == static_cast<uint32_t>(kRatio)) {
    if (text.substr(0, 2) == "1:") text = trimmed(text.substr(2));
    if (text == "-inf" || equalNoCase(text, "inf")) {
      *out = kInf;
      return true;
    }
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, *out);
  if (error != std::errc() || !std::isfinite(*out)) return false;
  // "-0.0" shows a value just below zero: it reads below "+0.0".
  if (*out == 0.0 && std::signbit(*out)) *out = -1e-9;
  const std::string_view tail = trimmed(std::string_view(rest, static_cast<size_t>(end - rest)));
  return tail.empty() || equalNoCase(tail, kParameterLabels[index]);
}

}  // namespace

int32_t indexOfId(clap::id id) {
  if (id < kEngineParameters) return static_cast<int32_t>(id);
  if (id == kBypassId) return static_cast<int32_t>(kBypassIndex);
  return -1;
}

clap::id idOfIndex(uint32_t index) { return index == kBypassIndex ? kBypassId : index; }

Range rangeOf(uint32_t index) {
  if (index == kBypassIndex) return {0.0, 1.0, 0.0, true};
  if (index == static_cast<uint32_t>(kClip)) {
    return {0.0, kClipPositions - 1.0, std::round(kDefaultValues[kClip] * (kClipPositions - 1)),
            true};
  }
  return {0.0, 1.0, static_cast<double>(kDefaultValues[index]), false};
}

void describe(uint32_t index, clap::param_info* info) {
  std::memset(info, 0, sizeof *info);
  const Range range = rangeOf(index);
  info->id = idOfIndex(index);
  info->min_value = range.min;
  info->max_value = range.max;
  info->default_value = range.defaultValue;
  if (index == kBypassIndex) {
    info->flags = clap::kParamIsBypass | clap::kParamIsStepped | clap::kParamIsAutomatable;
    copyText(info->name, sizeof info->name, "Bypass");
    return;
  }
  info->flags = clap::kParamIsAutomatable | clap::kParamRequiresProcess;
  info->flags |=
      range.stepped ? clap::kParamIsStepped | clap::kParamIsEnum : clap::kParamIsModulatable;
  copyText(info->name, sizeof info->name, kParameterNames[index]);
}

bool sanitize(uint32_t index, double value, double* out) {
  if (std::isnan(value) || index >= kParameterCount) return false;
  const Range range = rangeOf(index);
  *out = std::clamp(range.stepped ? std::round(value) : value, range.min, range.max);
  return true;
}

float engineValue(uint32_t index, double sanitized) {
  if (index == static_cast<uint32_t>(kClip)) {
    return static_cast<float>(sanitized / (kClipPositions - 1));
  }
  return static_cast<float>(sanitized);
}

void ValueTexts::display(uint32_t index, float x, char* text) {
  const auto engineIndex = static_cast<int32_t>(index);
  engine_.setParameter(engineIndex, x);
  engine_.getParameterDisplay(engineIndex, text);
}

bool ValueTexts::text(uint32_t index, double value, char* out, uint32_t capacity) {
  double sane = 0.0;
  if (out == nullptr || capacity == 0 || !sanitize(index, value, &sane)) return false;
  if (index == kBypassIndex) {
    copyText(out, capacity, sane >= 0.5 ? "On" : "Off");
    return true;
  }
  // Longer than any value text (the longest, "Sharp sinus", has 11).
  char text[64] = {};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    display(index, engineValue(index, sane), text);
  }
  const std::string_view shown = trimmed(text);
  char* const start = text + (shown.data() - text);
  start[shown.size()] = '\0';
  copyText(out, capacity, start);
  return true;
}

bool ValueTexts::value(uint32_t index, const char* text, double* out) {
  if (text == nullptr || out == nullptr || index >= kParameterCount) return false;
  const std::string_view wanted = trimmed(text);
  if (index == kBypassIndex || index == static_cast<uint32_t>(kClip)) {
    const Range range = rangeOf(index);
    char shown[64] = {};
    for (double v = range.min; v <= range.max; v += 1.0) {
      if (!this->text(index, v, shown, sizeof shown)) return false;
      if (equalNoCase(trimmed(shown), wanted)) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  double target = 0.0;
  if (!reading(index, wanted, &target)) return false;
  // The texts are monotonic in the normalised value: bisect over the floats
  // of 0..1 for the first whose reading reaches the target.
  std::lock_guard<std::mutex> lock(mutex_);
  char shown[64] = {};
  const auto readingAt = [&](float x) {
    display(index, x, shown);
    double r = 0.0;
    return reading(index, shown, &r) ? r : std::numeric_limits<double>::quiet_NaN();
  };
  const double low = readingAt(0.0f);
  const double high = readingAt(1.0f);
  const bool rising = high >= low;
  const auto reached = [&](double r) { return rising ? r >= target : r <= target; };
  uint32_t a = 0;                              // float bits of 0
  uint32_t b = std::bit_cast<uint32_t>(1.0f);  // float bits of 1
  if (!reached(high)) {
    a = b;
  } else if (!reached(low)) {
    while (b - a > 1) {
      const uint32_t mid = a + (b - a) / 2;
      if (reached(readingAt(std::bit_cast<float>(mid)))) {
        b = mid;
      } else {
        a = mid;
      }
    }
    a = b;
  }
  // a is the first float reaching the target; the one before it may read
  // nearer.
  double best = std::bit_cast<float>(a);
  if (a > 0) {
    const float before = std::bit_cast<float>(a - 1);
    const double readBefore = readingAt(before);
    const double readAt = readingAt(std::bit_cast<float>(a));
    if (std::fabs(readBefore - target) < std::fabs(readAt - target)) best = before;
  }
  *out = best;
  return true;
}

}  // namespace skarnel::clap_binding
