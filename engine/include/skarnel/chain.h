// The per-sample stages of the processing chain, in the order a frame passes
// them. Arithmetic in double, one rounding to float where a value is stored.
//
// Each stage exists twice: as a scalar function of one sample (the reference,
// written as the processing contract reads) and as a two-lane form that runs
// the left and the right channel of a frame at once (Double2, lane 0 left,
// lane 1 right). The lane forms perform, per lane, the same IEEE double
// operations in the same order and round to float at the same points, so
// they give the reference's bits; the chain in engine.cpp uses them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "skarnel/engine.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SKARNEL_LANES_SSE2 1
#endif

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
    return static_cast<float>(0.6366183f * std::atan((static_cast<double>(w) * 0.85f) * 2.0f));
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

// Centre frequencies of the band pairs (highs, mids, lows), the width that
// every band call passes, and the threshold level from which the compressor
// stage stands still.
constexpr std::array<float, 3> kBandCentreHz = {8000.0f, 1100.0f, 150.0f};
constexpr float kBandWidthArgument = 2.0f;
constexpr float kCompressorOffLevel = 3.1f;

// One frame through the whole chain, one sample after the other: the
// reference the lane form is held to, and the path the engine takes for a
// frame on which a band refreshes.
inline StereoFrame processFrame(ChainState& st, const ChainSettings& s, float rate, float left,
                                float right) {
  float workLeft = left;
  float workRight = right;
  if (s.thresholdLevel < kCompressorOffLevel) {
    if (s.stereoLinkMode > 0.0f) {
      const float m = static_cast<float>((static_cast<double>(st.gainLeft) + st.gainRight) * 0.5f);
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
  if (k < -0.03f || k > 0.03f) {
    const double m = k * static_cast<double>(-0.95f);
    const StereoFrame c = processHighPassPair(st.curveHighPass, shapeCurve(workLeft, m, k),
                                              shapeCurve(workRight, m, k));
    workLeft = c.left;
    workRight = c.right;
  }
  return {clipSample(workLeft, s.clipMode), clipSample(workRight, s.clipMode)};
}

// ---------------------------------------------------------------------------
// Mask2 and Double2: two doubles, lane 0 the left channel, lane 1 the right.
// SSE2 where the target has it (x86-64, and 32-bit x86 built with -msse2),
// else a pair of doubles with the same semantics.
#ifdef SKARNEL_LANES_SSE2

class Mask2 {
 public:
  explicit Mask2(__m128d bits) : bits_(bits) {}
  __m128d bits() const { return bits_; }
  bool any() const { return _mm_movemask_pd(bits_) != 0; }
  bool all() const { return _mm_movemask_pd(bits_) == 3; }
  bool left() const { return (_mm_movemask_pd(bits_) & 1) != 0; }
  bool right() const { return (_mm_movemask_pd(bits_) & 2) != 0; }
  Mask2 operator!() const { return Mask2(_mm_xor_pd(bits_, _mm_castsi128_pd(_mm_set1_epi32(-1)))); }
  friend Mask2 operator&(Mask2 a, Mask2 b) { return Mask2(_mm_and_pd(a.bits_, b.bits_)); }
  friend Mask2 operator|(Mask2 a, Mask2 b) { return Mask2(_mm_or_pd(a.bits_, b.bits_)); }

 private:
  __m128d bits_;
};

class Double2 {
 public:
  Double2() : v_(_mm_setzero_pd()) {}
  explicit Double2(__m128d v) : v_(v) {}
  static Double2 both(double v) { return Double2(_mm_set1_pd(v)); }
  static Double2 of(double left, double right) { return Double2(_mm_set_pd(right, left)); }
  // Float samples widened to double (a subnormal is read as zero while the
  // chain runs with denormals-are-zero, exactly as a scalar widening).
  static Double2 fromFloats(float left, float right) {
    return Double2(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right))));
  }
  __m128d v() const { return v_; }
  double left() const { return _mm_cvtsd_f64(v_); }
  double right() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v_, v_)); }
  float leftFloat() const { return _mm_cvtss_f32(_mm_cvtpd_ps(v_)); }
  float rightFloat() const { return _mm_cvtss_f32(_mm_cvtpd_ps(_mm_unpackhi_pd(v_, v_))); }
  // Each lane rounded to float and widened again: the value a float store keeps.
  Double2 roundedToFloat() const { return Double2(_mm_cvtps_pd(_mm_cvtpd_ps(v_))); }
  // Stores both lanes, rounded to float.
  void store(float& left, float& right) const {
    const __m128 f = _mm_cvtpd_ps(v_);
    left = _mm_cvtss_f32(f);
    right = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  }
  Double2 abs() const { return Double2(_mm_andnot_pd(_mm_set1_pd(-0.0), v_)); }
  // Lanes exchanged.
  Double2 swapped() const { return Double2(_mm_shuffle_pd(v_, v_, 1)); }

  friend Double2 operator+(Double2 a, Double2 b) { return Double2(_mm_add_pd(a.v_, b.v_)); }
  friend Double2 operator-(Double2 a, Double2 b) { return Double2(_mm_sub_pd(a.v_, b.v_)); }
  friend Double2 operator*(Double2 a, Double2 b) { return Double2(_mm_mul_pd(a.v_, b.v_)); }
  friend Double2 operator/(Double2 a, Double2 b) { return Double2(_mm_div_pd(a.v_, b.v_)); }
  // Ordered comparisons: false in a lane where either side is NaN.
  friend Mask2 operator<(Double2 a, Double2 b) { return Mask2(_mm_cmplt_pd(a.v_, b.v_)); }
  friend Mask2 operator>(Double2 a, Double2 b) { return Mask2(_mm_cmpgt_pd(a.v_, b.v_)); }
  // a where the mask is set, b elsewhere.
  friend Double2 select(Mask2 m, Double2 a, Double2 b) {
    return Double2(_mm_or_pd(_mm_and_pd(m.bits(), a.v_), _mm_andnot_pd(m.bits(), b.v_)));
  }
  // Lanes whose value is neither infinite nor NaN.
  friend Mask2 isFinite(Double2 a) {
    return Mask2(_mm_cmplt_pd(a.abs().v_, _mm_set1_pd(HUGE_VAL)));
  }

 private:
  __m128d v_;
};

#else

class Mask2 {
 public:
  Mask2(bool left, bool right) : left_(left), right_(right) {}
  bool any() const { return left_ || right_; }
  bool all() const { return left_ && right_; }
  bool left() const { return left_; }
  bool right() const { return right_; }
  Mask2 operator!() const { return {!left_, !right_}; }
  friend Mask2 operator&(Mask2 a, Mask2 b) { return {a.left_ && b.left_, a.right_ && b.right_}; }
  friend Mask2 operator|(Mask2 a, Mask2 b) { return {a.left_ || b.left_, a.right_ || b.right_}; }

 private:
  bool left_, right_;
};

class Double2 {
 public:
  Double2() = default;
  static Double2 both(double v) { return of(v, v); }
  static Double2 of(double left, double right) {
    Double2 d;
    d.l_ = left;
    d.r_ = right;
    return d;
  }
  static Double2 fromFloats(float left, float right) { return of(left, right); }
  double left() const { return l_; }
  double right() const { return r_; }
  float leftFloat() const { return static_cast<float>(l_); }
  float rightFloat() const { return static_cast<float>(r_); }
  Double2 roundedToFloat() const { return of(leftFloat(), rightFloat()); }
  void store(float& left, float& right) const {
    left = leftFloat();
    right = rightFloat();
  }
  Double2 abs() const { return of(std::fabs(l_), std::fabs(r_)); }
  Double2 swapped() const { return of(r_, l_); }

  friend Double2 operator+(Double2 a, Double2 b) { return of(a.l_ + b.l_, a.r_ + b.r_); }
  friend Double2 operator-(Double2 a, Double2 b) { return of(a.l_ - b.l_, a.r_ - b.r_); }
  friend Double2 operator*(Double2 a, Double2 b) { return of(a.l_ * b.l_, a.r_ * b.r_); }
  friend Double2 operator/(Double2 a, Double2 b) { return of(a.l_ / b.l_, a.r_ / b.r_); }
  friend Mask2 operator<(Double2 a, Double2 b) { return {a.l_ < b.l_, a.r_ < b.r_}; }
  friend Mask2 operator>(Double2 a, Double2 b) { return {a.l_ > b.l_, a.r_ > b.r_}; }
  friend Double2 select(Mask2 m, Double2 a, Double2 b) {
    return of(m.left() ? a.l_ : b.l_, m.right() ? a.r_ : b.r_);
  }
  friend Mask2 isFinite(Double2 a) { return {std::isfinite(a.l_), std::isfinite(a.r_)}; }

 private:
  double l_ = 0.0, r_ = 0.0;
};

#endif

// Each lane limited to [-bound, bound]; NaN passes, as in limit().
inline Double2 limitLanes(Double2 w, Double2 bound, Double2 negativeBound) {
  w = select(w < negativeBound, negativeBound, w);
  return select(w > bound, bound, w);
}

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
  Double2 curveM;  // k * -0.95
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
      curveOn(s.products.curveAmount < -0.03f || s.products.curveAmount > 0.03f),
      clipCurve(skarnel::clipCurve(s.clipMode)),
      threshold(Double2::both(s.thresholdLevel)),
      attackStep(Double2::both(s.products.attackStep)),
      releaseStep(Double2::both(s.products.releaseStep)),
      ratioRoot(Double2::both(s.ratioRoot)),
      ratioComplement(Double2::both(s.products.ratioComplement)),
      outputGain(Double2::both(s.outputGain)),
      curveM(Double2::both(s.products.curveAmount * static_cast<double>(-0.95f))),
      curveK(Double2::both(s.products.curveAmount)) {}

// ---------------------------------------------------------------------------
// The stages in lane form. Every Double2 that stands for a stored value holds
// a float value exactly.

// Both envelopes become their mean (stereo link).
inline Double2 linkLanes(Double2 g) {
  return ((g + g.swapped()) * Double2::both(0.5f)).roundedToFloat();
}

// updateEnvelope for both channels. Both branches are computed and one is
// kept per lane, which costs less than a mispredicted branch on noise.
inline Double2 envelopeLanes(Double2 g, Double2 d, const PreparedChain& p) {
  const Double2 one = Double2::both(1.0f);
  const Mask2 attack = (g * d).abs() > p.threshold;
  const Double2 attacked = (g / ((d / p.threshold).abs() * p.attackStep + one)).roundedToFloat();
  Double2 released = ((one - g) * p.releaseStep + g).roundedToFloat();
  released = select(released > one, one, released);
  Double2 next = select(attack, attacked, released);
  const Mask2 finite = isFinite(next);
  if (!finite.all()) [[unlikely]]
    next = select(finite, next, one);
  return next;
}

inline Double2 gainLanes(Double2 g, Double2 w, const PreparedChain& p) {
  return (((g * p.ratioRoot + p.ratioComplement) * w) * p.outputGain).roundedToFloat();
}

inline Double2 shapeCurveLanes(Double2 w, const PreparedChain& p) {
  const Double2 floor = Double2::both(-0.95f);
  const Double2 one = Double2::both(1.0f);
  Double2 u = w * p.curveM;
  u = select(u < floor, floor, u);
  return ((one / (u + one) - one) / p.curveK).roundedToFloat();
}

// A C library function applied to each lane.
template <double (*F)(double)>
inline Double2 eachLane(Double2 x) {
  return Double2::of(F(x.left()), F(x.right()));
}

inline double libAtan(double x) { return std::atan(x); }
inline double libSin(double x) { return std::sin(x); }
inline double libTan(double x) { return std::tan(x); }

// clipSample for both channels, the curve given as clipCurve() answers it.
inline Double2 clipLanes(Double2 w, int curve) {
  switch (curve) {
    case 4: {
      const Double2 t = (w * Double2::both(0.85f)) * Double2::both(2.0f);
      return (Double2::both(0.6366183f) * eachLane<libAtan>(t)).roundedToFloat();
    }
    case 3: {
      const Double2 bound = Double2::both(1.5708f);
      const Double2 negativeBound = Double2::both(-1.5708f);
      w = limitLanes((w * Double2::both(1.3f)).roundedToFloat(), bound, negativeBound);
      const Double2 s = Double2::both(0.78125f) * eachLane<libSin>(w);
      return (Double2::both(0.9885f) * eachLane<libTan>(s)).roundedToFloat();
    }
    case 2:
      w = limitLanes(w, Double2::both(4.7123895f), Double2::both(-4.7123895f));
      return (Double2::both(0.9885f) * eachLane<libSin>(w)).roundedToFloat();
    case 1:
      w = limitLanes(w, Double2::both(1.5708f), Double2::both(-1.5708f));
      return (Double2::both(0.9885f) * eachLane<libSin>(w)).roundedToFloat();
    default:
      return w;
  }
}

// ---------------------------------------------------------------------------
// HighPassLanes: a HighPassPair in lane form, for the length of one block.
struct HighPassLanes {
  Double2 b0, b1, a1;
  Double2 x0, x1, y1;

  void load(const HighPassPair& pair) {
    b0 = Double2::of(pair.left.b0, pair.right.b0);
    b1 = Double2::of(pair.left.b1, pair.right.b1);
    a1 = Double2::of(pair.left.a1, pair.right.a1);
    x0 = Double2::fromFloats(pair.historyLeft.x0, pair.historyRight.x0);
    x1 = Double2::fromFloats(pair.historyLeft.x1, pair.historyRight.x1);
    y1 = Double2::of(pair.historyLeft.y1, pair.historyRight.y1);
  }
  void setCoefficients(const HighPassCoefficients& c) {
    b0 = Double2::both(c.b0);
    b1 = Double2::both(c.b1);
    a1 = Double2::both(c.a1);
  }
  // Writes the history back; the coefficients are not the lanes' to change.
  void store(HighPassPair& pair) const {
    x0.store(pair.historyLeft.x0, pair.historyRight.x0);
    x1.store(pair.historyLeft.x1, pair.historyRight.x1);
    y1.store(pair.historyLeft.y1, pair.historyRight.y1);
  }

  // processHighPassPair for samples that are float values.
  Double2 process(Double2 x) {
    const Double2 y = step(x);
    const Mask2 finite = isFinite(y);
    if (!finite.all()) [[unlikely]]
      clear(finite);
    return y;
  }

 protected:
  Double2 step(Double2 x) {
    x1 = x0;
    x0 = x;
    y1 = ((b0 * x + b1 * x1) + a1 * y1).roundedToFloat();
    return y1;
  }
  // Clears the history of the lanes that are not kept.
  void clear(Mask2 keep) {
    const Double2 zero;
    x0 = select(keep, x0, zero);
    x1 = select(keep, x1, zero);
    y1 = select(keep, y1, zero);
  }
};

// The detector's high-pass reads the host's samples directly, and a float
// copy keeps a subnormal input bit for bit although the arithmetic (with
// denormals-are-zero) reads it as zero. These lanes keep the inputs as they
// came, so that the stored history is the one the scalar filter leaves.
struct DetectorLanes : HighPassLanes {
  std::array<float, 2> rawX0, rawX1;

  void load(const HighPassPair& pair) {
    HighPassLanes::load(pair);
    rawX0 = {pair.historyLeft.x0, pair.historyRight.x0};
    rawX1 = {pair.historyLeft.x1, pair.historyRight.x1};
  }
  void store(HighPassPair& pair) const {
    HighPassLanes::store(pair);
    pair.historyLeft.x0 = rawX0[0];
    pair.historyRight.x0 = rawX0[1];
    pair.historyLeft.x1 = rawX1[0];
    pair.historyRight.x1 = rawX1[1];
  }

  // x: the input samples left and right as read, and widened.
  Double2 process(Double2 x, float left, float right) {
    rawX1 = rawX0;
    rawX0 = {left, right};
    const Double2 y = step(x);
    const Mask2 finite = isFinite(y);
    if (!finite.all()) [[unlikely]] {
      clear(finite);
      if (!finite.left()) rawX0[0] = rawX1[0] = 0.0f;
      if (!finite.right()) rawX0[1] = rawX1[1] = 0.0f;
    }
    return y;
  }
};

// ---------------------------------------------------------------------------
// BandPairLanes: the left and right PeakBand of one band pair in lane form,
// for the length of one block. Its fast path is the filter step of two
// designed bands with no refresh due; everything else (refreshes, bands not
// yet designed, recovery) goes through the scalar PeakBand on the records.
struct BandPairLanes {
  Double2 nb0, nb1, nb2, na1, na2;
  Double2 x0, x1, x2, y1, y2;
  std::array<int32_t, 2> counter;
  bool designed;  // both bands

  void load(const PeakBand& left, const PeakBand& right) {
    nb0 = Double2::of(left.nb0, right.nb0);
    nb1 = Double2::of(left.nb1, right.nb1);
    nb2 = Double2::of(left.nb2, right.nb2);
    na1 = Double2::of(left.na1, right.na1);
    na2 = Double2::of(left.na2, right.na2);
    x0 = Double2::of(left.x0, right.x0);
    x1 = Double2::of(left.x1, right.x1);
    x2 = Double2::of(left.x2, right.x2);
    y1 = Double2::of(left.y1, right.y1);
    y2 = Double2::of(left.y2, right.y2);
    counter = {left.refreshCounter, right.refreshCounter};
    designed = left.designed && right.designed;
  }
  // Writes histories and counters back (the fast path changes nothing else).
  void store(PeakBand& left, PeakBand& right) const {
    x0.store(left.x0, right.x0);
    x1.store(left.x1, right.x1);
    x2.store(left.x2, right.x2);
    y1.store(left.y1, right.y1);
    y2.store(left.y2, right.y2);
    left.refreshCounter = counter[0];
    right.refreshCounter = counter[1];
  }

  // Calls of the fast path left before either band must refresh (0 when a
  // band is not designed, or its next call refreshes).
  int32_t fastCalls(int32_t leftLimit, int32_t rightLimit) const {
    if (!designed) return 0;
    const int32_t n = std::min(leftLimit - counter[0], rightLimit - counter[1]);
    return n > 0 ? n : 0;
  }

  // PeakBand::process for two designed bands with no refresh due, on d as
  // the lanes' input; answers the outputs. A lane whose output is not finite
  // is recovered as PeakBand::recover does it; when its coefficients are not
  // finite either, the band is marked for redesign (records[band].designed
  // false, counter at its limit) and false is answered: the next call must
  // take the scalar path.
  bool filter(Double2 d, Double2& out, PeakBand& leftBand, PeakBand& rightBand, int32_t leftLimit,
              int32_t rightLimit) {
    ++counter[0];
    ++counter[1];
    const Double2 y = ((((nb0 * d + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2).roundedToFloat();
    x0 = d;
    x2 = x1;
    x1 = d;
    y2 = y1;
    y1 = y;
    out = y;
    const Mask2 finite = isFinite(y);
    if (finite.all()) [[likely]]
      return true;
    return recover(finite, leftBand, rightBand, leftLimit, rightLimit);
  }

 private:
  bool recover(Mask2 keep, PeakBand& leftBand, PeakBand& rightBand, int32_t leftLimit,
               int32_t rightLimit) {
    const Double2 zero;
    x0 = select(keep, x0, zero);
    x1 = select(keep, x1, zero);
    x2 = select(keep, x2, zero);
    y1 = select(keep, y1, zero);
    y2 = select(keep, y2, zero);
    const Mask2 usable = isFinite(nb0 + nb1 + nb2 + na1 + na2);
    bool fine = true;
    if (!keep.left() && !usable.left()) {
      leftBand.designed = false;
      counter[0] = leftLimit;
      fine = false;
    }
    if (!keep.right() && !usable.right()) {
      rightBand.designed = false;
      counter[1] = rightLimit;
      fine = false;
    }
    designed = designed && fine;
    return fine;
  }
};

}  // namespace skarnel
