// Engine: the stereo compressor behind the plug-in. It knows nothing of any
// plug-in interface: it takes normalised parameter values, a sample rate and
// stereo float blocks, and answers the parameter texts.
//
// Threading contract
// - [any thread] setParameter, getParameter, setSampleRate, sampleRate,
//   refreshDerived, the text operations and the inspection of settings. They
//   may run while processReplacing runs on the audio thread, and several of
//   them may run at once; none of them blocks.
// - [audio thread] processReplacing, processPeakBand and chainState. One
//   thread at a time.
// The parameter side prepares a complete ChainSettings record and hands it to
// the audio thread through a wait-free triple buffer; the chain looks for a
// new record before every frame, so a completed change takes effect from the
// next frame and a frame never sees half of a change.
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

  // [any thread] Stores the value, derives its setting, redesigns the
  // detector high-pass for Big freq., then refreshes the per-sample factors.
  // An index outside 0 to 12 stores nothing but still refreshes.
  void setParameter(int32_t index, float value);
  // [any thread] The value last given for index, or 0 outside 0 to 12.
  float getParameter(int32_t index) const;
  // [any thread] Only stored; taken up by the next parameter change (attack,
  // release), the next Big freq. change (detector) and each band's refresh.
  void setSampleRate(float sampleRate);
  float sampleRate() const;
  // [any thread] Recomputes attackStep, releaseStep, ratioComplement and
  // curveAmount from the derived settings and the present sample rate, and
  // hands the chain its new settings.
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
  // [audio thread] One sample through band 0 to 5 at the present sample rate.
  float processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth);

  // [any thread] Host texts; an index outside 0 to 12 writes nothing, and so
  // does a null buffer.
  void getParameterName(int32_t index, char* text) const;
  void getParameterLabel(int32_t index, char* label) const;
  void getParameterDisplay(int32_t index, char* text) const;

  // [any thread] Inspection of the parameter side.
  float derivedSetting(int32_t index) const;
  RefreshProducts refreshProducts() const;
  HighPassCoefficients detectorCoefficients() const;

  // [audio thread] The chain's carried state, for tests and tools.
  ChainState& chainState() { return state_; }
  const ChainState& chainState() const { return state_; }

 private:
  // Wait-free single-producer, single-consumer hand-over of ChainSettings.
  class SettingsExchange {
   public:
    ChainSettings& back() { return slots_[back_]; }
    void publish() { back_ = middle_.exchange(back_ | kFresh) & kIndexMask; }
    bool hasFresh() const { return (middle_.load(std::memory_order_relaxed) & kFresh) != 0; }
    const ChainSettings& takeFresh() {
      front_ = middle_.exchange(front_) & kIndexMask;
      return slots_[front_];
    }

   private:
    static constexpr uint32_t kFresh = 4;
    static constexpr uint32_t kIndexMask = 3;
    std::array<ChainSettings, 3> slots_{};
    uint32_t back_ = 0;  // writer's
    std::atomic<uint32_t> middle_{1};
    uint32_t front_ = 2;  // reader's
  };

  // One consistent reading of the parameter side.
  struct ParameterSnapshot {
    std::array<float, kNumParams> derived{};
    HighPassCoefficients detector;
    float productRate = kDefaultSampleRate;
  };
  ParameterSnapshot snapshot() const;
  static RefreshProducts refreshProducts(const ParameterSnapshot& snap);
  ChainSettings buildSettings() const;
  // The block loop; with kMeter it answers the smallest applied gain factor.
  template <bool kMeter>
  double processBlock(const float* const* inputs, float* const* outputs, int32_t frames);

  // Parameter side.
  // Per parameter: value and sample rate at the set, as float bits.
  std::array<std::atomic<uint64_t>, kNumParams> parameterSlots_{};
  std::atomic<float> sampleRate_{kDefaultSampleRate};
  std::atomic<float> productRate_{kDefaultSampleRate};  // rate of the last refresh
  std::atomic<bool> publishPending_{false};
  std::atomic<bool> publishBusy_{false};
  SettingsExchange exchange_;

  // Audio side.
  ChainSettings settings_;
  ChainState state_;
};

}  // namespace skarnel
