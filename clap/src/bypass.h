// The bypass crossfade: while it moves, the output is the processed signal
// and the input mixed with gains that add up to one, the input's gain
// rising (or falling) by equal steps to 1 (or 0) over kFadeMs; at rest, the
// processed signal alone or the input alone, exactly.
#pragma once

#include <cstdint>

namespace skarnel::clap_binding {

class Bypass {
 public:
  static constexpr double kFadeMs = 10.0;

  // [main thread, inactive] The fade's length at this rate, at least one
  // frame; the position jumps to the present target.
  void prepare(double sampleRate);
  // [audio thread] Sets where the fade heads for.
  void setTarget(bool bypassed) { target_ = bypassed ? frames_ : 0; }
  // [audio thread] Whether the output is the processed signal alone.
  bool processedOnly() const { return position_ == 0 && target_ == 0; }
  // [audio thread] Whether the output is the input alone.
  bool bypassedOnly() const { return position_ == frames_ && target_ == frames_; }
  // [audio thread] Mixes frames [0, frames) of wet (the processed signal)
  // and dry into out (which may be either of them), moving the fade.
  void mix(const float* const* dry, const float* const* wet, float* const* out, int32_t frames);
  void jumpToTarget() { position_ = target_; }

 private:
  int32_t frames_ = 1;
  int32_t position_ = 0;  // 0: processed, frames_: bypassed
  int32_t target_ = 0;
};

}  // namespace skarnel::clap_binding
