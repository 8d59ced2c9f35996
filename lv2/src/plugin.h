// Plugin: one LV2 instance of the compressor. The host connects its ports,
// then calls run() for each block on its audio thread; the control inputs
// are read at the start of each block and reach the engine (and the enabled
// port the bypass) before the block's first frame.
#pragma once

#include <array>
#include <cstdint>

#include "ports.h"
#include "skarnel/bypass.h"
#include "skarnel/engine.h"

namespace skarnel::lv2 {

// Frames of the stand-in buffers for audio ports that a host left
// unconnected.
constexpr uint32_t kStandInFrames = 256;

class Plugin {
 public:
  // A rate that is not a positive finite number is taken as the engine's
  // default rate.
  explicit Plugin(double sampleRate);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // [control or audio thread, never during run()]
  void connectPort(uint32_t port, void* data);
  // [instantiation class: never during run()] A clean start, as the LV2 core
  // asks of activate(): the engine's running state as a new instance has it,
  // the bypass where the enabled port last put it, without a fade. Controls
  // and the rate stay. Allocates nothing.
  void activate();
  void deactivate() {}
  // [audio thread] Allocates nothing, takes no lock.
  void run(uint32_t frames);

  float sampleRate() const { return engine_.sampleRate(); }
  const Engine& engine() const { return engine_; }

 private:
  void applyControls();
  // frames <= kStandInFrames when a stand-in is used; answers the smallest
  // gain when `metered`.
  float process(const float* const* inputs, float* const* outputs, int32_t frames, bool metered);

  Engine engine_;
  Bypass bypass_;
  std::array<const float*, kNumControlPorts> controls_{};
  const float* enabled_ = nullptr;
  float* gainReduction_ = nullptr;
  std::array<const float*, 2> inputs_{};
  std::array<float*, 2> outputs_{};
  // The bits of the last control value taken, per port; a NaN at first,
  // which is never taken, so that the first number is.
  std::array<uint32_t, kNumControlPorts> taken_;
  // Silence for an unconnected input; a sink for an unconnected output.
  std::array<float, kStandInFrames> silence_{};
  std::array<std::array<float, kStandInFrames>, 2> sink_{};
};

}  // namespace skarnel::lv2
