/*
 * Translates between a CLAP host's view of a parameter (an ID, a value in display units, a text)
 * and the index and normalised float the engine works with. An ID is turned into an index first,
 * and the other functions take that index. Values pass through sanitize before engineValue, which
 * does no clamping of its own. One table of ranges supplies the limits and defaults. The bypass is
 * no engine parameter, so it is handled apart before the engine's descriptions are asked.
 */
#include "parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "skarnel/parameter_info.h"
#include "skarnel/parameters.h"

namespace skarnel::clap_binding {

// The header spells the count as a number, and kBypassIndex follows from it; a change in the
// engine's count stops the build here.
static_assert(kEngineParameters == static_cast<uint32_t>(kNumAnnouncedParams));

namespace {

// Cuts the text to leave room for the terminator: "Bypass" into 4 bytes gives "Byp" and a zero.
// The rest of the buffer is zeroed too.
void copyText(char* out, size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), length);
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

constexpr const char* kBypassTexts[2] = {"Off", "On"};

}  // namespace

// ID 3 gives index 3 and ID 1000 gives 11, but ID 11 gives -1: the bypass's index is not its ID.
int32_t indexOfId(clap::id id) {
  if (id < kEngineParameters) return static_cast<int32_t>(id);
  if (id == kBypassId) return static_cast<int32_t>(kBypassIndex);
  return -1;
}

clap::id idOfIndex(uint32_t index) { return index == kBypassIndex ? kBypassId : index; }

namespace {

Range describeRange(uint32_t index) {
  if (index == kBypassIndex) return {0.0, 1.0, 0.0, true};
  const auto i = static_cast<int32_t>(index);
  const double a = hostValue(i, 0.0f);
  const double b = hostValue(i, 1.0f);
  // Ordered by size, since std::clamp in sanitize needs min <= max even where the display value
  // falls as the normalised one rises.
  return {std::min(a, b), std::max(a, b), defaultDisplayValue(i),
          parameterDescription(i).stepCount > 0};
}

// Worked out once, at the first plug-in's construction (on the main thread):
// the audio thread only reads them.
const std::array<Range, kParameterCount>& ranges() {
  static const std::array<Range, kParameterCount> table = [] {
    std::array<Range, kParameterCount> all{};
    for (uint32_t i = 0; i < kParameterCount; ++i) all[i] = describeRange(i);
    return all;
  }();
  return table;
}

}  // namespace

Range rangeOf(uint32_t index) { return ranges()[index]; }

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
  // Stepped parameters are not offered for modulation, which matches Plugin::applyEvent ignoring
  // offsets for them.
  info->flags |=
      range.stepped ? clap::kParamIsStepped | clap::kParamIsEnum : clap::kParamIsModulatable;
  copyText(info->name, sizeof info->name, parameterDescription(static_cast<int32_t>(index)).name);
}

bool sanitize(uint32_t index, double value, double* out) {
  // NaN has to be refused here, because std::clamp would hand it through.
  if (std::isnan(value) || index >= kParameterCount) return false;
  // Rounding comes before clamping: in a stepped range of 0 to 4, 2.5 becomes 3, and 4.7 becomes 5
  // and then 4. An infinity ends at the nearer bound.
  const Range range = rangeOf(index);
  *out = std::clamp(range.stepped ? std::round(value) : value, range.min, range.max);
  return true;
}

float engineValue(uint32_t index, double sanitized) {
  return normalisedForHostValue(static_cast<int32_t>(index), sanitized);
}

bool valueText(uint32_t index, double value, char* out, uint32_t capacity) {
  double sane = 0.0;
  if (out == nullptr || capacity == 0 || !sanitize(index, value, &sane)) return false;
  if (index == kBypassIndex) {
    copyText(out, capacity, kBypassTexts[sane >= 0.5 ? 1 : 0]);
    return true;
  }
  const auto i = static_cast<int32_t>(index);
  const ShortText text = displayText(i, engineValue(index, sane));
  copyText(out, capacity, trimmed(text.c_str()));
  return true;
}

bool textValue(uint32_t index, const char* text, double* out) {
  if (text == nullptr || out == nullptr || index >= kParameterCount) return false;
  if (index == kBypassIndex) {
    for (int v = 0; v < 2; ++v) {
      if (equalNoCase(trimmed(text), kBypassTexts[v])) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  const auto i = static_cast<int32_t>(index);
  // The engine's own parser decides; unless it answers kSet, `out` is left untouched.
  const Resolved resolved = resolveDisplayText(i, text);
  if (resolved.status != Resolution::kSet) return false;
  *out = hostValue(i, resolved.normalised);
  return true;
}

}  // namespace skarnel::clap_binding
