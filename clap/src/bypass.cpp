/*
 * Crossfades dry and wet by moving position_ one step per frame towards target_, both counted in
 * the length that prepare sets.
 */
#include "bypass.h"

#include <algorithm>
#include <cmath>

namespace skarnel::clap_binding {

void Bypass::prepare(double sampleRate) {
  // Read before frames_ changes, as target_ holds the old length: 441 at 44100 Hz becomes 480 at
  // 48000.
  const bool bypassed = target_ != 0;
  // Any positive float rate: the length is bounded, not the rate.
  frames_ = static_cast<int32_t>(std::clamp(sampleRate * kFadeMs / 1000.0, 1.0, 1e9));
  target_ = bypassed ? frames_ : 0;
  position_ = target_;
}

void Bypass::mix(const float* const* dry, const float* const* wet, float* const* out,
                 int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    if (position_ < target_) ++position_;
    if (position_ > target_) --position_;
    for (int c = 0; c < 2; ++c) {
      const float d = dry[c][i];
      const float w = wet[c][i];
      // At rest the sample is copied, so a NaN in the other signal cannot leak in.
      if (position_ == 0) {
        out[c][i] = w;
      } else if (position_ == frames_) {
        out[c][i] = d;
      } else {
        const double g = static_cast<double>(position_) / frames_;
        out[c][i] = static_cast<float>(g * d + (1.0 - g) * w);
      }
    }
  }
}

}  // namespace skarnel::clap_binding
