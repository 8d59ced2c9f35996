// Bypass: switches a stereo effect's output between its processed signal and
// its input. Bypassed, the output is the input, bit for bit; switching either
// way fades over bypassFadeFrames(rate) frames with equal gains, wet * (1 - g)
// + dry * g, g rising or falling by one step a frame, so that nothing clicks.
// The effect keeps processing while bypassed, so that coming back continues
// where the signal is. Not bypassed and not fading, it costs nothing: the
// effect writes the output itself.
//
// Threading: set, run and settle on the audio thread (settle also on the
// control thread while the audio thread does not run); setSampleRate on the
// control thread while the audio thread does not run.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace skarnel {

// The fade's length: 10 ms, in whole frames, at least one. No latency: the
// dry signal is the input of the same frame.
constexpr double kBypassFadeSeconds = 0.010;
int32_t bypassFadeFrames(float sampleRate);

class Bypass {
 public:
  // Frames the dry copy holds; longer calls are run in parts.
  static constexpr int32_t kPartFrames = 256;

  explicit Bypass(float sampleRate = 44100.0f) : fadeFrames_(bypassFadeFrames(sampleRate)) {}

  // The fade length for the rate; a fade under way is finished.
  void setSampleRate(float sampleRate) {
    fadeFrames_ = bypassFadeFrames(sampleRate);
    settle();
  }
  // From the next frame run handles on, bypassed or not.
  void set(bool bypassed) { bypassed_ = bypassed; }
  bool bypassed() const { return bypassed_; }
  // Finishes a fade under way at once, as a new instance starts.
  void settle() { position_ = bypassed_ ? fadeFrames_ : 0; }
  // The dry share of the last frame run handled, 0 to fadeFrames().
  int32_t position() const { return position_; }
  int32_t fadeFrames() const { return fadeFrames_; }

  // Frames [0, frames) of the effect: process(in, out, n) writes n processed
  // frames of in[0..1] to out[0..1] (the same memory is allowed, as it is for
  // inputs and outputs here), and the fade mixes the input in.
  template <typename Process>
  void run(const float* const* inputs, float* const* outputs, int32_t frames, Process&& process) {
    if (!bypassed_ && position_ == 0) {
      process(inputs, outputs, frames);
      return;
    }
    for (int32_t done = 0; done < frames;) {
      const int32_t n = frames - done < kPartFrames ? frames - done : kPartFrames;
      const auto at = static_cast<size_t>(done);
      const float* in[2] = {inputs[0] + at, inputs[1] + at};
      float* out[2] = {outputs[0] + at, outputs[1] + at};
      for (int c = 0; c < 2; ++c) std::memcpy(dry_[c].data(), in[c], sizeof(float) * n);
      process(in, out, n);
      mix(out, n);
      done += n;
    }
  }

 private:
  // Mixes dry_ into out[0..1][0..n) frame by frame along the fade.
  void mix(float* const* out, int32_t n);

  int32_t fadeFrames_;
  int32_t position_ = 0;
  bool bypassed_ = false;
  std::array<std::array<float, kPartFrames>, 2> dry_{};
};

}  // namespace skarnel
