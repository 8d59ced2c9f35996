// The announced parameters as VST 3 sees them: IDs, descriptions, the
// normalised double a host sends turned into the float the engine takes, the
// value texts and their inverse. ParamID n is the engine's index n.
#pragma once

#include <mutex>

#include "skarnel/engine.h"
#include "skarnel/parameters.h"
#include "vst3/controller.h"

namespace skarnel::vst3 {

using ::vst3::ParamID;
using ::vst3::ParamValue;

constexpr int32_t kParameterCount = kNumAnnouncedParams;
// The clip mode has five positions; the host's steps k / 4 give mode k.
constexpr int32_t kClipStepCount = 4;

constexpr bool isParameterId(ParamID id) { return id < static_cast<ParamID>(kParameterCount); }
constexpr int32_t indexOf(ParamID id) { return static_cast<int32_t>(id); }

// The host's normalised value clamped to 0..1; false for NaN, which changes
// nothing wherever it arrives.
bool sanitize(ParamValue value, ParamValue* out);
// The float nearest a sanitised value: what the engine is given.
inline float engineValue(ParamValue sanitized) { return static_cast<float>(sanitized); }

// Fills `info` for parameter index 0 to kParameterCount - 1.
void describeParameter(int32_t index, ::vst3::ParameterInfo* info);

// Plain values: the clip mode's position 0 to 4 by the engine's own rule;
// the normalised value itself for the continuous parameters, whose texts
// carry their units.
ParamValue toPlain(ParamID id, ParamValue normalized);
ParamValue fromPlain(ParamID id, ParamValue plain);

// The text the VST 2 plug-in shows for `normalized`, worked out by an engine
// of its own so that it is the engine's text by construction. [UI thread;
// calls from several threads are serialised]
class ValueTexts {
 public:
  // False for an unknown ID or a NaN value.
  bool text(ParamID id, ParamValue normalized, char* out, size_t size);
  // The inverse: the normalised value whose text `text` is (a unit after
  // the number is allowed); false when it cannot be read.
  static bool value(ParamID id, const char* text, ParamValue* out);

 private:
  std::mutex mutex_;
  Engine engine_;
};

}  // namespace skarnel::vst3
