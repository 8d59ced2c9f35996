#include "parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "skarnel/texts.h"
#include "strings.h"

namespace skarnel::vst3 {

bool sanitize(ParamValue value, ParamValue* out) {
  if (std::isnan(value)) return false;
  *out = std::clamp(value, 0.0, 1.0);
  return true;
}

void describeParameter(int32_t index, ::vst3::ParameterInfo* info) {
  using Info = ::vst3::ParameterInfo;
  const auto i = static_cast<size_t>(index);
  info->id = static_cast<ParamID>(index);
  copyAscii(info->title, kParameterNames[i]);
  copyAscii(info->shortTitle, kParameterNames[i]);
  copyAscii(info->units, kParameterLabels[i]);
  info->stepCount = index == kClip ? kClipStepCount : 0;
  info->defaultNormalizedValue = kDefaultValues[i];
  info->unitId = ::vst3::kRootUnitId;
  info->flags = Info::kCanAutomate | (index == kClip ? Info::kIsList : Info::kNoFlags);
}

ParamValue toPlain(ParamID id, ParamValue normalized) {
  ParamValue value = 0.0;
  if (!isParameterId(id) || !sanitize(normalized, &value)) return 0.0;
  if (indexOf(id) == kClip) return mapParameter(kClip, engineValue(value));
  return value;
}

ParamValue fromPlain(ParamID id, ParamValue plain) {
  if (!isParameterId(id) || std::isnan(plain)) return 0.0;
  if (indexOf(id) == kClip) return std::clamp(std::round(plain) / kClipStepCount, 0.0, 1.0);
  return std::clamp(plain, 0.0, 1.0);
}

bool ValueTexts::text(ParamID id, ParamValue normalized, char* out, size_t size) {
  ParamValue value = 0.0;
  if (!isParameterId(id) || !sanitize(normalized, &value) || out == nullptr || size == 0) {
    return false;
  }
  // Longer than any value text (the longest, "Sharp sinus", has 11).
  char text[64] = {};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_.setParameter(indexOf(id), engineValue(value));
    engine_.getParameterDisplay(indexOf(id), text);
  }
  copyAscii(out, size, text);
  return true;
}

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A number, then nothing but blanks and, optionally, the unit label.
bool number(std::string_view text, const char* unit, double* out) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, *out);
  if (error != std::errc() || !std::isfinite(*out)) return false;
  const std::string_view tail = trimmed(std::string_view(rest, static_cast<size_t>(end - rest)));
  return tail.empty() || tail == unit;
}

// 10^(dB / 20), with "-oo" for silence.
bool level(std::string_view text, double* out) {
  if (trimmed(text) == "-oo") {
    *out = 0.0;
    return true;
  }
  double decibels = 0.0;
  if (!number(text, "dB", &decibels)) return false;
  *out = std::pow(10.0, decibels / 20.0);
  return true;
}

// The inverses of the engine's mappings, in double.
bool normalizedOf(int32_t index, std::string_view text, double* x) {
  constexpr double kLogSpan = 7.6009026;  // ln 2000, as the mappings use it
  double v = 0.0;
  switch (index) {
    case kBigFreq:
      if (!number(text, "Hz", &v) || !(v > 0.0)) return false;
      *x = std::log(v / 15.0) / std::log(500.0 / 15.0);
      return true;
    case kAffectHighs:
    case kAffectMids:
    case kAffectLows:
      if (!number(text, "dB", &v)) return false;
      *x = 0.5 - v / 30.0;
      return true;
    case kThreshold:
      if (!level(text, &v)) return false;
      *x = std::pow(v / 3.1623, 0.2);
      return true;
    case kRatio: {
      text = trimmed(text);
      if (text.substr(0, 2) == "1:") text.remove_prefix(2);
      if (trimmed(text) == "-inf") {
        *x = 1.0;
        return true;
      }
      if (!number(text, "", &v) || !(v > 0.0)) return false;
      *x = 1.0 - 1.0 / v;
      return true;
    }
    case kAttack:
    case kRelease:
      if (!number(text, "ms", &v) || !(v > 0.0)) return false;
      *x = std::log(v / (index == kAttack ? 0.1 : 0.5)) / kLogSpan;
      return true;
    case kGain:
      if (!level(text, &v)) return false;
      *x = std::cbrt(v / 5.623413);
      return true;
    case kCurveShape:
      if (!number(text, "%", &v)) return false;
      *x = v / 200.0 + 0.5;
      return true;
    case kClip:
      for (int32_t step = 0; step <= kClipStepCount; ++step) {
        const float mode = mapParameter(kClip, static_cast<float>(step) / kClipStepCount);
        if (trimmed(text) == trimmed(clipModeText(mode))) {
          *x = static_cast<double>(step) / kClipStepCount;
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

bool ValueTexts::value(ParamID id, const char* text, ParamValue* out) {
  double x = 0.0;
  if (!isParameterId(id) || text == nullptr || !normalizedOf(indexOf(id), text, &x)) return false;
  return sanitize(x, out);
}

}  // namespace skarnel::vst3
