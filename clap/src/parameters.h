// The parameters as CLAP sees them: stable IDs, descriptions, ranges and
// the value a CLAP host sends turned into the float the engine takes. The
// eleven announced engine parameters keep their engine index as ID; the
// bypass has an ID of its own.
//
// Values: the engine's normalised value for the continuous parameters
// (their texts carry the units), the clip mode's position 0 to 4 (stepped,
// an enum), the bypass 0 or 1.
#pragma once

#include <cstdint>
#include <mutex>

#include "clap/params.h"
#include "skarnel/engine.h"
#include "skarnel/parameters.h"

namespace skarnel::clap_binding {

constexpr uint32_t kEngineParameters = kNumAnnouncedParams;
constexpr uint32_t kParameterCount = kEngineParameters + 1;
constexpr clap::id kBypassId = 1000;
// Where the bypass sits among the parameters (and in the value arrays).
constexpr uint32_t kBypassIndex = kEngineParameters;
constexpr int32_t kClipPositions = 5;

// The index 0 to kParameterCount - 1 of a parameter ID, or -1.
int32_t indexOfId(clap::id id);
clap::id idOfIndex(uint32_t index);

struct Range {
  double min;
  double max;
  double defaultValue;
  bool stepped;
};
Range rangeOf(uint32_t index);

// Fills `info` for index 0 to kParameterCount - 1.
void describe(uint32_t index, clap::param_info* info);

// `value` clamped into the range (a stepped one rounded to its nearest
// step); false for NaN, which changes nothing wherever it arrives.
bool sanitize(uint32_t index, double value, double* out);
// The normalised float the engine takes for a sanitised value of an engine
// parameter.
float engineValue(uint32_t index, double sanitized);

// The texts the VST 2 plug-in shows, worked out by an engine of its own so
// that they are the engine's texts by construction, and their inverse.
// [main thread; calls from several threads are serialised]
class ValueTexts {
 public:
  bool text(uint32_t index, double value, char* out, uint32_t capacity);
  // The value whose text reads as `text` (a unit after the number is
  // allowed): the smallest value that shows the number read, or the nearest
  // shown one; false when the text cannot be read.
  bool value(uint32_t index, const char* text, double* out);

 private:
  // The engine's display of normalised x for an engine parameter.
  void display(uint32_t index, float x, char* text);
  std::mutex mutex_;
  Engine engine_;
};

}  // namespace skarnel::clap_binding
