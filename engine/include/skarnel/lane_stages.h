// The chain's stages in lane form, both channels of a frame at once
// (Double2, lane 0 left, lane 1 right). Per lane they perform the same IEEE
// double operations in the same order as the scalar stages of chain.h and
// round to float at the same points, so they give the reference's bits; the
// engine's pipeline runs them. Two departures keep the bits all the same: the
// envelope rounds once after the choice of branch instead of in each branch
// (rounding per lane commutes with the choice), and the clip curves use the
// engine's own forms of atan, sin and tan, which an exhaustive test holds to
// the C library's results (clip_functions.h).
#pragma once

#include <array>

#include "skarnel/chain.h"
#include "skarnel/chain_constants.h"
#include "skarnel/clip_functions.h"
#include "skarnel/lanes.h"
#include "skarnel/settings.h"

namespace skarnel {

// ---------------------------------------------------------------------------
// PreparedChain: what the chain derives from one ChainSettings record, once
// per hand-over instead of once per frame: the stage switches, the clip curve
// as a number, the curve's factor m and every factor as a lane pair.
struct PreparedChain {
  explicit PreparedChain(const ChainSettings& s);

  bool compressorOn;
  bool linked;
  std::array<bool, 3> bandOn;  // highs, mids, lows
  std::array<float, 3> bandDb;
  bool curveOn;
  int clipCurve;  // 0 off, 1 Sinus, 2 Sinus wrap, 3 Sharp sinus, 4 Atan

  Double2 threshold;
  Double2 attackStep;
  Double2 releaseStep;
  Double2 ratioRoot;
  Double2 ratioComplement;
  Double2 outputGain;
  Double2 curveM;  // k * kCurveBend
  Double2 curveK;
};

// The clip curve that clipSample applies for `mode`.
inline int clipCurve(float mode) {
  if (mode >= 4.0f) return 4;
  if (mode >= 3.0f) return 3;
  if (mode >= 2.0f) return 2;
  if (mode >= 1.0f) return 1;
  return 0;
}

inline PreparedChain::PreparedChain(const ChainSettings& s)
    : compressorOn(s.thresholdLevel < kCompressorOffLevel),
      linked(s.stereoLinkMode > 0.0f),
      bandOn{bandActive(s.highsDb), bandActive(s.midsDb), bandActive(s.lowsDb)},
      bandDb{s.highsDb, s.midsDb, s.lowsDb},
      curveOn(s.products.curveAmount < -kCurveOnAmount || s.products.curveAmount > kCurveOnAmount),
      clipCurve(skarnel::clipCurve(s.clipMode)),
      threshold(Double2::both(s.thresholdLevel)),
      attackStep(Double2::both(s.products.attackStep)),
      releaseStep(Double2::both(s.products.releaseStep)),
      ratioRoot(Double2::both(s.ratioRoot)),
      ratioComplement(Double2::both(s.products.ratioComplement)),
      outputGain(Double2::both(s.outputGain)),
      curveM(Double2::both(s.products.curveAmount * static_cast<double>(kCurveBend))),
      curveK(Double2::both(s.products.curveAmount)) {}

// ---------------------------------------------------------------------------
// The stages in lane form. Every Double2 that stands for a stored value holds
// a float value exactly.

// Both envelopes become their mean (stereo link).
inline Double2 linkLanes(Double2 g) {
  return ((g + g.swapped()) * Double2::constant<bitsOf(kLinkWeight)>()).roundedToFloat();
}

// updateEnvelope for both channels. Both branches are computed and one is
// kept per lane, which costs less than a mispredicted branch on noise. The
// release limit is a min(), which answers 1 where the release value is NaN
// instead of NaN; the non-finite guard turns that NaN into 1 all the same.
// min(round(r), 1) = round(min(r, 1)) as rounding is monotonic and 1 a
// float, NaN included (both give 1).
inline Double2 envelopeStep(Double2 g, Double2 d, const PreparedChain& p) {
  const Double2 one = Double2::constant<bitsOf(1.0f)>();
  const Mask2 attack = (g * d).abs() > p.threshold;
  const Double2 attacked = g / ((d / p.threshold).abs() * p.attackStep + one);
  const Double2 released = min((one - g) * p.releaseStep + g, one);
  // Rounding to float commutes with the choice per lane, and with the
  // release limit at 1 (a float): one rounding serves both branches.
  return select(attack, attacked, released).roundedToFloat();
}
// The non-finite guard: such an envelope starts again from 1.
inline Double2 envelopeGuard(Double2 next) {
  return select(isFinite(next), next, Double2::constant<bitsOf(1.0f)>());
}
inline Double2 envelopeLanes(Double2 g, Double2 d, const PreparedChain& p) {
  const Double2 next = envelopeStep(g, d, p);
  if (!isFinite(next).all()) [[unlikely]]
    return envelopeGuard(next);
  return next;
}

inline Double2 gainLanes(Double2 g, Double2 w, const PreparedChain& p) {
  return (((g * p.ratioRoot + p.ratioComplement) * w) * p.outputGain).roundedToFloat();
}

// shapeCurve in two steps, 1 / (u + 1) and the rest, which the chain may run
// on different frames.
inline Double2 shapeCurveStart(Double2 w, const PreparedChain& p) {
  const Double2 floor = Double2::constant<bitsOf(kCurveBend)>();
  Double2 u = w * p.curveM;
  u = select(u < floor, floor, u);
  return Double2::constant<bitsOf(1.0)>() / (u + Double2::constant<bitsOf(1.0f)>());
}
inline Double2 shapeCurveEnd(Double2 q, const PreparedChain& p) {
  return ((q - Double2::constant<bitsOf(1.0f)>()) / p.curveK).roundedToFloat();
}

// The clip curve's argument: the input limited (and for Sharp sinus scaled
// first), or for Atan the argument t of atan.
inline Double2 clipArgument(Double2 w, int curve) {
  switch (curve) {
    case 4:
      return atanClipArgument(w);
    case 3:
      return limitLanes((w * Double2::constant<bitsOf(kSharpDrive)>()).roundedToFloat(),
                        Double2::constant<bitsOf(kSinusLimit)>(),
                        Double2::constant<bitsOf(-kSinusLimit)>());
    case 2:
      return limitLanes(w, Double2::constant<bitsOf(kSinusWrapLimit)>(),
                        Double2::constant<bitsOf(-kSinusWrapLimit)>());
    case 1:
      return limitLanes(w, Double2::constant<bitsOf(kSinusLimit)>(),
                        Double2::constant<bitsOf(-kSinusLimit)>());
    default:
      return w;
  }
}

// The fast approximation and the exact form of curve 1 to 4 on its argument.
inline Double2 clipApprox(Double2 x, int curve) {
  if (curve == 4) return atanClipApprox(x);
  if (curve == 3) return sharpClipApprox(x);
  return sinusClipApprox(x);
}
inline ExactClip clipExact(double x, int curve) {
  if (curve == 4) return atanClipExact(x);
  if (curve == 3) return sharpClipExact(x);
  return sinusClipExact(x);
}

// clipSample for both channels, the curve given as clipCurve() answers it.
inline Double2 clipLanes(Double2 w, int curve) {
  const Double2 x = clipArgument(w, curve);
  switch (curve) {
    case 4:
      return atanClipFinal(atanClipApprox(x), x).roundedToFloat();
    case 3:
      return sharpClipLanes(x);
    case 2:
    case 1:
      return sinusClipLanes(x);
    default:
      return w;
  }
}

}  // namespace skarnel
