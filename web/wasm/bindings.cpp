// The engine's C interface for the page: one engine per module instance, with
// its bypass (the plug-ins' fade) and its stereo block buffers in the module's
// memory. The audio worklet writes a block of input into the buffers, calls
// skarnel_process and reads the output from them; nothing here allocates.
#include <cmath>
#include <complex>
#include <cstdint>
#include <new>

#include "skarnel/bypass.h"
#include "skarnel/chain.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "skarnel/filters.h"
#include "skarnel/parameter_info.h"
#include "skarnel/parameters.h"
#include "skarnel/settled_level.h"

namespace {

constexpr int32_t kMaxFrames = 4096;

skarnel::Engine engine;
skarnel::Bypass bypass;
float inputs[2][kMaxFrames];
float outputs[2][kMaxFrames];
float valueBuffer[skarnel::kNumParams];
char text[64];

// A fresh engine prepared as skarnel_reset prepares the page's.
void prepare(skarnel::Engine& e, float sampleRate, const float* v) {
  e.setSampleRate(sampleRate);
  for (int32_t i = 0; i < skarnel::kNumParams; ++i) e.setParameter(i, v[i]);
}

// |H(e^jw)| of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
double magnitude(double w, double b0, double b1, double b2, double a1, double a2) {
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

}  // namespace

extern "C" {

__attribute__((export_name("skarnel_max_frames"))) int32_t skarnel_max_frames() {
  return kMaxFrames;
}
__attribute__((export_name("skarnel_input"))) float* skarnel_input(int32_t channel) {
  return inputs[channel & 1];
}
__attribute__((export_name("skarnel_output"))) float* skarnel_output(int32_t channel) {
  return outputs[channel & 1];
}

// A fresh engine at `sampleRate` with the normalised `values` (13 of them,
// at skarnel_values()), set in the order a host prepares a plug-in: the rate
// first, then every parameter. The bypass keeps its setting, with any fade
// finished, as a new plug-in instance starts.
__attribute__((export_name("skarnel_reset"))) void skarnel_reset(float sampleRate,
                                                                 const float* values) {
  engine.~Engine();
  new (&engine) skarnel::Engine();
  prepare(engine, sampleRate, values);
  bypass.setSampleRate(sampleRate);
}

// Bypassed (nonzero) or not from the next block on: the output fades to the
// input, or back, over the plug-ins' 10 ms; bypassed, it is the input exactly.
__attribute__((export_name("skarnel_set_bypass"))) void skarnel_set_bypass(int32_t bypassed) {
  bypass.set(bypassed != 0);
}

// 13 normalised values, for the calls that take them.
__attribute__((export_name("skarnel_values"))) float* skarnel_values() { return valueBuffer; }

__attribute__((export_name("skarnel_set_parameter"))) void skarnel_set_parameter(int32_t index,
                                                                                 float value) {
  engine.setParameter(index, value);
}
__attribute__((export_name("skarnel_get_parameter"))) float skarnel_get_parameter(int32_t index) {
  return engine.getParameter(index);
}

// Processes `frames` (at most skarnel_max_frames()) from the input buffers
// into the output buffers through the bypass; answers the block's smallest
// gain factor (the engine keeps processing while bypassed).
__attribute__((export_name("skarnel_process"))) float skarnel_process(int32_t frames) {
  if (frames > kMaxFrames) frames = kMaxFrames;
  const float* in[2] = {inputs[0], inputs[1]};
  float* out[2] = {outputs[0], outputs[1]};
  float smallestGain = 1.0f;
  bypass.run(in, out, frames, [&](const float* const* i, float* const* o, int32_t n) {
    float gain = 1.0f;
    engine.processReplacing(i, o, n, gain);
    smallestGain = gain < smallestGain ? gain : smallestGain;
  });
  return smallestGain;
}

// Texts of parameter `index` at the present value: 0 name, 1 label, 2
// display. Answers a zero-ended string in the module's memory.
__attribute__((export_name("skarnel_text"))) const char* skarnel_text(int32_t index,
                                                                      int32_t which) {
  text[0] = '\0';
  if (which == 0) engine.getParameterName(index, text);
  if (which == 1) engine.getParameterLabel(index, text);
  if (which == 2) engine.getParameterDisplay(index, text);
  return text;
}

// The normalised value that the zero-ended `text` in display units gives
// parameter `index` (the rule of the command's --param); NaN where it gives
// none.
__attribute__((export_name("skarnel_resolve"))) float skarnel_resolve(int32_t index,
                                                                      const char* request) {
  if (!skarnel::isParameterIndex(index)) return NAN;
  const skarnel::Resolved r = skarnel::resolveDisplayText(index, request);
  return r.status == skarnel::Resolution::kSet ? r.normalised : NAN;
}

__attribute__((export_name("skarnel_default"))) float skarnel_default(int32_t index) {
  return skarnel::isParameterIndex(index) ? skarnel::kDefaultValues[index] : 0.0f;
}

// The static transfer curve at one level, measured as `skarnel curve` does:
// the settled output level (dBFS, as a sine's peak) of a steady 1 kHz sine
// of peakDb through a fresh engine with `values`.
__attribute__((export_name("skarnel_transfer_level"))) double skarnel_transfer_level(
    const float* v, float sampleRate, double peakDb) {
  return skarnel::settledEngineLevelDb(
      std::span<const float, skarnel::kNumParams>(v, skarnel::kNumParams), sampleRate,
      skarnel::kTransferToneHz, peakDb);
}

// The detector's response in dB at `count` frequencies (Hz): the high-pass
// and the three peaking bands that run at `values`, as the engine designs
// them.
__attribute__((export_name("skarnel_detector_response"))) void skarnel_detector_response(
    const float* v, float sampleRate, const float* freqs, float* out, int32_t count) {
  auto* e = new skarnel::Engine();
  prepare(*e, sampleRate, v);
  const skarnel::HighPassCoefficients hp = skarnel::EngineProbe::detectorCoefficients(*e);
  const float bandDb[3] = {e->derivedSetting(skarnel::kAffectHighs),
                           e->derivedSetting(skarnel::kAffectMids),
                           e->derivedSetting(skarnel::kAffectLows)};
  skarnel::PeakBand bands[3];
  bool active[3];
  for (int pair = 0; pair < 3; ++pair) {
    active[pair] = skarnel::bandActive(bandDb[pair]) &&
                   bands[pair].refresh(bandDb[pair], skarnel::kBandCentreHz[pair],
                                       skarnel::kBandWidthArgument, sampleRate);
  }
  for (int32_t k = 0; k < count; ++k) {
    const double w = 2.0 * 3.141592653589793 * freqs[k] / sampleRate;
    // y = b0 x + b1 x1 + a1 y1: the pole enters with a plus.
    double h = magnitude(w, hp.b0, hp.b1, 0.0, -static_cast<double>(hp.a1), 0.0);
    for (int pair = 0; pair < 3; ++pair) {
      if (!active[pair]) continue;
      const skarnel::PeakBand& b = bands[pair];
      h *= magnitude(w, b.nb0, b.nb1, b.nb2, b.na1, b.na2);
    }
    out[k] = static_cast<float>(20.0 * std::log10(h));
  }
  delete e;
}

}  // extern "C"
