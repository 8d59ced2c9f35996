// Measurements through the plug-in for the pictures: the static transfer
// curve (steady tones at rising levels) and the clip stage's curves.
#pragma once

#include <vector>

#include "skarnel/cli/plot.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/settled_level.h"

namespace skarnel::cli {

struct TransferOptions {
  float sampleRate = 44100.0f;
  double toneHz = kTransferToneHz;
  double fromDb = -60.0;  // sine peak, dBFS
  double toDb = 6.0;
  double stepDb = 1.0;
  int jobs = 1;
};

// For each level, a fresh instance with `settings` hears a stereo sine
// until its output level settles (no change above 0.01 dB over one second,
// at most a minute); the output level is given as the peak of a sine of the
// same RMS, so that a plug-in that does nothing draws the unity line.
TransferCurve measureTransferCurve(const host::Module& module, const PluginSettings& settings,
                                   const TransferOptions& options);

// The index of the plug-in's clip parameter: a text parameter whose name
// has "clip" in it; -1 if there is none.
int32_t findClipParameter(ParameterAccess& parameters);

// Each text of the clip parameter on a fresh instance with every other
// parameter at its default: a ramp of samples from -5 to 5, sample out
// against sample in. Empty if the plug-in has no clip parameter.
ClipCurves measureClipCurves(const host::Module& module, int32_t parameterCount, float sampleRate);

}  // namespace skarnel::cli
