/*
 * Crossfades processed stereo output with the stored dry signal, one step per frame, so a mid-fade
 * switch turns back from the current mix.
 */
#include "skarnel/bypass.h"

#include <cmath>

namespace skarnel {

int32_t bypassFadeFrames(float sampleRate) {
  const double frames = std::floor(static_cast<double>(sampleRate) * kBypassFadeSeconds);
  // Negated so that NaN also gives 1.
  if (!(frames >= 1.0)) return 1;
  return frames < 1e6 ? static_cast<int32_t>(frames) : 1000000;
}

void Bypass::mix(float* const* out, int32_t n) {
  const double length = fadeFrames_;
  for (int32_t i = 0; i < n; ++i) {
    if (bypassed_ && position_ < fadeFrames_) ++position_;
    if (!bypassed_ && position_ > 0) --position_;
    for (int c = 0; c < 2; ++c) {
      const float dry = dry_[c][static_cast<size_t>(i)];
      float& sample = out[c][i];
      // Copied, not blended: an infinite or NaN processed sample times 0 would still be NaN.
      if (position_ == fadeFrames_) {
        sample = dry;
      } else if (position_ > 0) {
        // Switching on with four fade frames, g runs 0.25, 0.5, 0.75, then the copy takes over.
        const double g = position_ / length;
        sample = static_cast<float>(static_cast<double>(sample) * (1.0 - g) + dry * g);
      }
    }
  }
}

}  // namespace skarnel
