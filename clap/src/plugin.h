// Plugin: one Skarnel instance as a CLAP host sees it, over one engine. The
// C tables in extensions.cpp forward every call of the interface here.
//
// Threading contract (the interface's own)
// - [main thread] init, destroy, activate, deactivate, the parameters'
//   count, info, value and texts, the ports, the state, render, the curve;
//   flush while inactive.
// - [audio thread] start_processing, stop_processing, reset, process, the
//   meter; flush while active. One call at a time.
// - [any thread] get_extension.
// The host's value of each parameter (what get_value answers and the state
// saves) is an atomic written by whichever side set it last. The audio side
// keeps its own copy with the modulation offsets, and is the only side that
// touches the engine's running state while active; a state loaded while
// active reaches it through a counter it looks at before each block. A call
// on the wrong thread is reported through the host's log (when the host has
// thread-check) and carried out as well as it safely can.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "clap/audio_ports.h"
#include "clap/drafts.h"
#include "clap/extensions.h"
#include "clap/params.h"
#include "clap/plugin.h"
#include "clap/state.h"
#include "curve.h"
#include "parameters.h"
#include "skarnel/bypass.h"
#include "skarnel/engine.h"

namespace skarnel::clap_binding {

class Plugin {
 public:
  Plugin(const clap::host* host, const clap::plugin_descriptor* descriptor);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const clap::plugin* object() const { return &object_; }
  static Plugin* of(const clap::plugin* plugin);

  bool init();
  bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void deactivate();
  bool startProcessing();
  void stopProcessing();
  void reset();
  int32_t process(const clap::process* process);
  const void* extension(const char* id) const;

  // clap.params
  bool parameterInfo(uint32_t index, clap::param_info* info);
  bool parameterValue(clap::id id, double* value);
  bool valueToText(clap::id id, double value, char* out, uint32_t capacity);
  bool textToValue(clap::id id, const char* text, double* value);
  void flush(const clap::input_events* in);

  // clap.state
  bool save(const clap::ostream* stream);
  bool load(const clap::istream* stream);

  // clap.tail: how long the output goes on being non-zero once the input
  // is silence, at the present rate.
  uint32_t tailFrames() const;

  // clap.gain-adjustment-metering/0: the last block's dynamic gain in dB.
  // The engine tracks the gain (at a cost) from a host's first reading of
  // the meter or showing of the curves on; before that the meter reads 0.
  double gainAdjustment() const;

  // clap.mini-curve-display/3: curve 0 the transfer curve, curve 1 the gain
  // reduction of the last seconds.
  uint32_t curveCount() const { return 2; }
  uint32_t renderCurves(clap::mini_curve_display_curve_data* curves, uint32_t count);
  void setCurveObserved(bool observed);
  bool curveAxisNames(uint32_t curve, char* x, char* y, uint32_t capacity) const;

  // Reports a misbehaving host through its log, if it has one. [any thread]
  void report(const char* call, const char* problem) const;
  // Whether the host's thread-check (if any) agrees; reports when not.
  bool onMainThread(const char* call) const;
  bool onAudioThread(const char* call) const;

 private:
  // How long the chain's filters ring after the input stops: the curve
  // stage's 20 Hz high-pass, designed for 44100 Hz at every rate, reaches
  // zero within about 30200 frames (tests/clap measure it); the bands, whose
  // ring grows with the rate, within a second.
  static constexpr uint32_t kTailFrames = 32768;
  static constexpr double kTailSeconds = 1.0;

  // [audio side] An event of the input list applied now.
  void applyEvent(const clap::event_header* event);
  // [audio side] The events of `in` applied in order, frames ignored.
  void applyAll(const clap::input_events* in);
  // [audio side] The engine's and the bypass's take of parameter `index`.
  void pushToEngine(uint32_t index);
  // [audio side] A state loaded while active, taken up.
  void takeLoadedState();
  // [audio side] Frames [from, to) through the engine and the bypass.
  void render(const float* const* inputs, float* const* outputs, uint32_t from, uint32_t to);
  void renderEngine(const float* const* in, float* const* out, int32_t frames);
  // [main thread] Tells an observing host that the transfer curve changed,
  // while the curves are static (inactive); active, they are dynamic.
  void curveChanged() const;
  // [main thread] The host's range for a curve kind, else `fallback`.
  clap::mini_curve_display_curve_hints hints(int32_t kind,
                                             clap::mini_curve_display_curve_hints fallback) const;
  void renderTransferCurve(clap::mini_curve_display_curve_data* curve);
  void renderGainReduction(clap::mini_curve_display_curve_data* curve) const;

  const clap::host* host_;
  const clap::host_thread_check* threadCheck_ = nullptr;
  const clap::host_log* log_ = nullptr;
  const clap::host_params* hostParams_ = nullptr;
  const clap::host_mini_curve_display* hostCurve_ = nullptr;
  clap::plugin object_;

  bool active_ = false;  // [main thread]
  double sampleRate_ = kDefaultSampleRate;
  bool processing_ = false;

  Engine engine_;
  Bypass bypass_;

  static_assert(std::atomic<double>::is_always_lock_free);
  std::array<std::atomic<double>, kParameterCount> values_;
  std::atomic<uint32_t> loads_{0};
  mutable std::atomic<bool> metered_{false};

  // Audio side.
  std::array<double, kParameterCount> base_{};
  std::array<double, kParameterCount> modulation_{};
  uint32_t takenLoads_ = 0;
  float smallestGain_ = 1.0f;
  double gainDb_ = 0.0;
  GainHistory history_;

  // Main thread: the curves.
  bool observed_ = false;
  struct TransferCache {
    std::array<float, kNumParams> values{};
    float rate = 0.0f;
    double from = 0.0;
    double to = 0.0;
    std::vector<double> inputDb;
    std::vector<double> outputDb;
  };
  TransferCache transfer_;
};

}  // namespace skarnel::clap_binding
