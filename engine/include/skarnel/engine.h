// Engine: the stereo compressor behind the plug-in. It knows nothing of any
// plug-in interface: it takes normalised parameter values, a sample rate and
// stereo float blocks, and answers the parameter texts.
//
// Threading contract
// - [any thread] setParameter, getParameter, setSampleRate, sampleRate,
//   refreshDerived, the text operations and the inspection of settings. They
//   may run while processReplacing runs on the audio thread, and several of
//   them may run at once; none of them blocks.
// - [audio thread] processReplacing and processPeakBand (and the test
//   probe's access to the carried state). One thread at a time.
// - [control thread, never while the audio thread runs] reset.
// A parameter change stores its value in the parameter's slot and marks the
// settings changed: its work is bounded, whatever other threads do. The chain
// looks for the mark before every frame and takes the changed slots up (their
// mappings, the detector design, the refresh products), so a completed change
// takes effect from the next frame, each change is mapped once, and a frame
// never sees half of a change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "skarnel/filters.h"
#include "skarnel/parameters.h"
#include "skarnel/settings.h"

namespace skarnel {

class Engine {
 public:
  Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // [any thread] Stores the value and refreshes: the chain derives its
  // setting from the value clamped to 0..1 (NaN as 0), with the detector
  // high-pass designed at the present rate for Big freq. An index outside 0
  // to 12 stores nothing but still refreshes.
  void setParameter(int32_t index, float value);
  // [any thread] The value last given for index, or 0 outside 0 to 12.
  float getParameter(int32_t index) const;
  // [any thread] Only stored; taken up by the next parameter change (attack,
  // release), the next Big freq. change (detector) and each band's refresh.
  void setSampleRate(float sampleRate);
  float sampleRate() const;
  // [any thread] Takes the present sample rate up for attackStep and
  // releaseStep and marks the settings changed; the chain recomputes the
  // refresh products before its next frame.
  void refreshDerived();

  // [audio thread] Replaces outputs[0..1][0..frames) with the processed
  // inputs[0..1]; the buffers may be the same. Nothing happens for frames <= 0.
  void processReplacing(const float* const* inputs, float* const* outputs, int32_t frames);
  // [audio thread] The same, and answers in smallestGain the block's smallest
  // gain factor of the gain stage over both channels: the envelope as
  // applied, gain * ratioRoot + ratioComplement, before the make-up gain
  // (what a meter shows as gain reduction). 1 for frames <= 0. Only callers
  // of this form pay for the tracking.
  void processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                        float& smallestGain);
  // [control thread, never while processReplacing runs] Puts the chain's
  // running state (both envelopes, every filter history, the bands' refresh
  // counters and designs) back to a new engine's, so that what follows sounds
  // as it would from a new engine given the same parameters. Parameter
  // values, their settings and the sample rate stay. Allocates nothing.
  void reset();

  // [audio thread] One sample through band 0 to 5 at the present sample rate.
  float processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth);

  // [any thread] Host texts; an index outside 0 to 12 writes nothing, and so
  // does a null buffer.
  void getParameterName(int32_t index, char* text) const;
  void getParameterLabel(int32_t index, char* label) const;
  void getParameterDisplay(int32_t index, char* text) const;

  // [any thread] The derived setting of a parameter (mapParameter of its
  // value); 0 outside 0 to 12.
  float derivedSetting(int32_t index) const;

 private:
  // The tests' and tools' view of the inner records (engine_probe.h).
  friend class EngineProbe;

  // [any thread] What the parameter side would make now.
  RefreshProducts refreshProducts() const;
  HighPassCoefficients detectorCoefficients() const;

  // Audio side: whether a change came since the last take-up, and the
  // take-up, which maps the slots that changed (all of them when `all`).
  bool settingsChanged() const { return changes_.load(std::memory_order_acquire) != takenChanges_; }
  void takeUpSettings(bool all = false);
  // The block loop; with kMeter it answers the smallest applied gain factor.
  template <bool kMeter>
  double processBlock(const float* const* inputs, float* const* outputs, int32_t frames);
  // The chain on frames that need not be silent, and on frames of exact
  // silence (+0 in both channels).
  template <bool kMeter>
  double processSignal(const float* const* inputs, float* const* outputs, int32_t frames);
  template <bool kMeter>
  double processSilence(const float* const* inputs, float* const* outputs, int32_t frames);
  // One frame of silence through the chain, which then tells whether it
  // left the state as it was.
  template <bool kMeter>
  double processCheckedFrame(const float* const* inputs, float* const* outputs, int32_t frame);

  // Parameter side.
  // Per parameter: value and sample rate at the set, as float bits.
  std::array<std::atomic<uint64_t>, kNumParams> parameterSlots_{};
  // The sample rate's float bits, and above them the number of the
  // setSampleRate call that stored it.
  std::atomic<uint64_t> sampleRate_;
  // The rate word the refresh products use: the newest that a parameter
  // change has read, so that a change that read an older rate cannot
  // undo one that read a newer.
  std::atomic<uint64_t> productRate_;
  std::atomic<uint32_t> changes_{0};  // one more with every refresh

  // Audio side.
  uint32_t takenChanges_ = 0;
  std::array<uint64_t, kNumParams> takenSlots_{};
  std::array<float, kNumParams> takenDerived_{};
  ChainSettings settings_;
  ChainState state_;
  // Exact silence: once a frame of +0 in both channels has left state_ as
  // it found it (but for the band refresh counters), under settings that
  // have not changed since, every further such frame would give `left` and
  // `right` and change nothing but those counters. The chain skips them and
  // advances the counters by arithmetic, up to each band's next refresh.
  struct SilentFixedPoint {
    bool reached = false;
    float left = 0.0f;
    float right = 0.0f;
    int32_t framesUnchecked = 0;  // silent frames since the last check
  };
  SilentFixedPoint silence_;
};

}  // namespace skarnel
