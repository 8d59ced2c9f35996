// The per-sample stages of the processing chain, in the order a frame passes
// them. Arithmetic in double, one rounding to float where a value is stored.
#pragma once

#include <cmath>

#include "skarnel/engine.h"

namespace skarnel {

// A band pair runs while its gain lies more than 0.5 dB away from 0 dB.
inline bool bandActive(float gainDb) { return gainDb > 0.5f || gainDb < -0.5f; }

// One step of a gain envelope g for detector sample d.
inline float updateEnvelope(float g, float d, const ChainSettings& s) {
  float next;
  if (std::fabs(static_cast<double>(g) * d) > s.thresholdLevel) {
    next = static_cast<float>(
        g / (std::fabs(static_cast<double>(d) / s.thresholdLevel) * s.products.attackStep + 1.0f));
  } else {
    next = static_cast<float>((1.0f - static_cast<double>(g)) * s.products.releaseStep + g);
    if (next > 1.0f) next = 1.0f;
  }
  // Only non-finite settings get here; unity lets the envelope work again
  // once they are finite.
  if (!std::isfinite(next)) next = 1.0f;
  return next;
}

inline float applyGain(float g, float w, const ChainSettings& s) {
  return static_cast<float>(
      ((static_cast<double>(g) * s.ratioRoot + s.products.ratioComplement) * w) * s.outputGain);
}

// Rational waveshaper of strength k, m = k * -0.95.
inline float shapeCurve(float w, double m, float k) {
  double u = w * m;
  if (u < static_cast<double>(-0.95f)) u = -0.95f;
  return static_cast<float>((1.0 / (u + 1.0f) - 1.0f) / k);
}

inline float limit(float w, float bound) {
  if (w < -bound) w = -bound;
  if (w > bound) w = bound;
  return w;
}

inline float clipSample(float w, float mode) {
  if (mode >= 4.0f) {  // Atan
    return static_cast<float>(0.6366183f *
                              std::atan((static_cast<double>(w) * 0.85f) * 2.0f));
  }
  if (mode >= 3.0f) {  // Sharp sinus
    w = limit(static_cast<float>(static_cast<double>(w) * 1.3f), 1.5708f);
    return static_cast<float>(0.9885f * std::tan(0.78125f * std::sin(static_cast<double>(w))));
  }
  if (mode >= 2.0f) {  // Sinus wrap
    w = limit(w, 4.7123895f);
    return static_cast<float>(0.9885f * std::sin(static_cast<double>(w)));
  }
  if (mode >= 1.0f) {  // Sinus
    w = limit(w, 1.5708f);
    return static_cast<float>(0.9885f * std::sin(static_cast<double>(w)));
  }
  return w;
}

}  // namespace skarnel
