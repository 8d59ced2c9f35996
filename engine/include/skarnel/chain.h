// The per-sample stages of the processing chain, in the order a frame passes
// them, one sample at a time: the reference, written as the processing
// contract reads. Arithmetic in double, one rounding to float where a value
// is stored. The engine runs the same stages in lane form (lane_stages.h),
// held to these bits by the golden test.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "skarnel/chain_constants.h"
#include "skarnel/denormals.h"
#include "skarnel/filters.h"
#include "skarnel/settings.h"

namespace skarnel {

// Whether a band pair with this gain runs.
inline bool bandActive(float gainDb) { return gainDb > kBandActiveDb || gainDb < -kBandActiveDb; }

// One step of a gain envelope g for detector sample d.
inline float updateEnvelope(float g, float d, const ChainSettings& s) {
  float next;
  if (std::fabs(static_cast<double>(g) * d) > s.thresholdLevel) {
    next = storedFloat(
        g / (std::fabs(static_cast<double>(d) / s.thresholdLevel) * s.products.attackStep + 1.0f));
  } else {
    next = storedFloat((1.0f - static_cast<double>(g)) * s.products.releaseStep + g);
    if (next > 1.0f) next = 1.0f;
  }
  // Only non-finite settings get here; unity lets the envelope work again
  // once they are finite.
  if (!std::isfinite(next)) next = 1.0f;
  return next;
}

inline float applyGain(float g, float w, const ChainSettings& s) {
  return storedFloat(
      ((static_cast<double>(g) * s.ratioRoot + s.products.ratioComplement) * readFloat(w)) *
      s.outputGain);
}

// Rational waveshaper of strength k, m = k * kCurveBend.
inline float shapeCurve(float w, double m, float k) {
  double u = w * m;
  if (u < static_cast<double>(kCurveBend)) u = kCurveBend;
  return storedFloat((1.0 / (u + 1.0f) - 1.0f) / k);
}

inline float limit(float w, float bound) {
  if (w < -bound) w = -bound;
  if (w > bound) w = bound;
  return w;
}

inline float clipSample(float w, float mode) {
  if (mode >= 4.0f) {  // Atan
    return storedFloat(kAtanScale *
                       std::atan((static_cast<double>(w) * kAtanDrive) * kAtanDoubling));
  }
  if (mode >= 3.0f) {  // Sharp sinus
    w = limit(storedFloat(static_cast<double>(w) * kSharpDrive), kSinusLimit);
    return storedFloat(kSineScale * std::tan(kSharpInnerScale * std::sin(static_cast<double>(w))));
  }
  if (mode >= 2.0f) {  // Sinus wrap
    w = limit(w, kSinusWrapLimit);
    return storedFloat(kSineScale * std::sin(static_cast<double>(w)));
  }
  if (mode >= 1.0f) {  // Sinus
    w = limit(w, kSinusLimit);
    return storedFloat(kSineScale * std::sin(static_cast<double>(w)));
  }
  return w;
}

// Centre frequencies of the band pairs (highs, mids, lows) and the width
// that every band call passes.
constexpr std::array<float, 3> kBandCentreHz = {8000.0f, 1100.0f, 150.0f};
constexpr float kBandWidthArgument = 2.0f;

// One frame through the whole chain, one sample after the other: the
// reference that the engine's lane form is held to (the golden test runs the
// two side by side).
inline StereoFrame processFrame(ChainState& st, const ChainSettings& s, float rate, float left,
                                float right) {
  float workLeft = left;
  float workRight = right;
  if (s.thresholdLevel < kCompressorOffLevel) {
    if (s.stereoLinkMode > 0.0f) {
      const float m = storedFloat((static_cast<double>(st.gainLeft) + st.gainRight) * kLinkWeight);
      st.gainLeft = st.gainRight = m;
    }
    StereoFrame d = processHighPassPair(st.detectorHighPass, workLeft, workRight);
    const std::array<float, 3> bandDb = {s.highsDb, s.midsDb, s.lowsDb};
    for (int32_t pair = 0; pair < 3; ++pair) {
      if (!bandActive(bandDb[pair])) continue;
      const int32_t l = 2 * pair;
      d.left = st.bandFilters[l].process(peakBandRefreshLimit(l), d.left, bandDb[pair],
                                         kBandCentreHz[pair], kBandWidthArgument, rate);
      d.right = st.bandFilters[l + 1].process(peakBandRefreshLimit(l + 1), d.right, bandDb[pair],
                                              kBandCentreHz[pair], kBandWidthArgument, rate);
    }
    st.gainLeft = updateEnvelope(st.gainLeft, d.left, s);
    st.gainRight = updateEnvelope(st.gainRight, d.right, s);
  } else {
    st.gainLeft = st.gainRight = 1.0f;
  }
  workLeft = applyGain(st.gainLeft, workLeft, s);
  workRight = applyGain(st.gainRight, workRight, s);
  const float k = s.products.curveAmount;
  if (k < -kCurveOnAmount || k > kCurveOnAmount) {
    const double m = k * static_cast<double>(kCurveBend);
    const StereoFrame c = processHighPassPair(st.curveHighPass, shapeCurve(workLeft, m, k),
                                              shapeCurve(workRight, m, k));
    workLeft = c.left;
    workRight = c.right;
  }
  return {clipSample(workLeft, s.clipMode), clipSample(workRight, s.clipMode)};
}

}  // namespace skarnel
