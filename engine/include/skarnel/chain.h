// The per-sample stages of the processing chain, in the order a frame passes
// them. Arithmetic in double, one rounding to float where a value is stored.
//
// Each stage exists twice: as a scalar function of one sample (the reference,
// written as the processing contract reads) and as a two-lane form that runs
// the left and the right channel of a frame at once (Double2, lane 0 left,
// lane 1 right). The lane forms perform, per lane, the same IEEE double
// operations in the same order and round to float at the same points, so
// they give the reference's bits; the chain in engine.cpp uses them. Two
// departures keep the bits all the same: the envelope rounds once after the
// choice of branch instead of in each branch (rounding per lane commutes
// with the choice), and the clip curves may use fast forms of atan, sin and
// tan that an exhaustive test holds to the C library's results (see
// kFastClipCurves).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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
// reference that the engine's lane form is held to (the golden test runs the
// two side by side).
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

// The bits of a double, to name a constant as a template argument.
constexpr uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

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
  // A constant in both lanes, read as one 16-byte pair. (Left to itself,
  // GCC builds such a constant from a scalar load and a shuffle, an extra
  // instruction on the vector unit for every constant of the chain.)
  template <uint64_t kBits>
  static Double2 constant() {
    alignas(16) static constexpr double kPair[2] = {std::bit_cast<double>(kBits),
                                                    std::bit_cast<double>(kBits)};
#if defined(__GNUC__)
    __m128d v;
    asm("movapd %1, %0" : "=x"(v) : "m"(kPair));
    return Double2(v);
#else
    return Double2(_mm_load_pd(kPair));
#endif
  }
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
  // a < b ? a : b in each lane (b where either is NaN).
  friend Double2 min(Double2 a, Double2 b) { return Double2(_mm_min_pd(a.v_, b.v_)); }
  // a where the mask is set, b elsewhere.
  friend Double2 select(Mask2 m, Double2 a, Double2 b) {
    return Double2(_mm_or_pd(_mm_and_pd(m.bits(), a.v_), _mm_andnot_pd(m.bits(), b.v_)));
  }
  // magnitude (not negative) with the sign of `sign`.
  friend Double2 withSignOf(Double2 magnitude, Double2 sign) {
    return Double2(_mm_or_pd(magnitude.v_, _mm_and_pd(_mm_set1_pd(-0.0), sign.v_)));
  }
  // value with its sign flipped where `sign` is negative.
  friend Double2 timesSignOf(Double2 value, Double2 sign) {
    return Double2(_mm_xor_pd(value.v_, _mm_and_pd(_mm_set1_pd(-0.0), sign.v_)));
  }
  // Lanes that round to the same float in a and b (false for NaN).
  friend Mask2 sameFloat(Double2 a, Double2 b) {
    const __m128 equal = _mm_cmpeq_ps(_mm_cvtpd_ps(a.v_), _mm_cvtpd_ps(b.v_));
    return Mask2(_mm_castps_pd(_mm_unpacklo_ps(equal, equal)));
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
  template <uint64_t kBits>
  static Double2 constant() {
    return both(std::bit_cast<double>(kBits));
  }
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
  friend Double2 min(Double2 a, Double2 b) {
    return of(a.l_ < b.l_ ? a.l_ : b.l_, a.r_ < b.r_ ? a.r_ : b.r_);
  }
  friend Double2 select(Mask2 m, Double2 a, Double2 b) {
    return of(m.left() ? a.l_ : b.l_, m.right() ? a.r_ : b.r_);
  }
  friend Double2 withSignOf(Double2 magnitude, Double2 sign) {
    return of(std::copysign(magnitude.l_, sign.l_), std::copysign(magnitude.r_, sign.r_));
  }
  friend Double2 timesSignOf(Double2 value, Double2 sign) {
    return of(std::signbit(sign.l_) ? -value.l_ : value.l_,
              std::signbit(sign.r_) ? -value.r_ : value.r_);
  }
  friend Mask2 sameFloat(Double2 a, Double2 b) {
    return {a.leftFloat() == b.leftFloat(), a.rightFloat() == b.rightFloat()};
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
  return ((g + g.swapped()) * Double2::constant<bitsOf(0.5f)>()).roundedToFloat();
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
  const Double2 floor = Double2::constant<bitsOf(-0.95f)>();
  Double2 u = w * p.curveM;
  u = select(u < floor, floor, u);
  return Double2::constant<bitsOf(1.0)>() / (u + Double2::constant<bitsOf(1.0f)>());
}
inline Double2 shapeCurveEnd(Double2 q, const PreparedChain& p) {
  return ((q - Double2::constant<bitsOf(1.0f)>()) / p.curveK).roundedToFloat();
}
inline Double2 shapeCurveLanes(Double2 w, const PreparedChain& p) {
  return shapeCurveEnd(shapeCurveStart(w, p), p);
}

// A C library function applied to each lane.
template <double (*F)(double)>
inline Double2 eachLane(Double2 x) {
  return Double2::of(F(x.left()), F(x.right()));
}

inline double libAtan(double x) { return std::atan(x); }
inline double libSin(double x) { return std::sin(x); }
inline double libTan(double x) { return std::tan(x); }

// ---------------------------------------------------------------------------
// Fast clip curves. A clip curve answers float(c * f(x)) for a library
// function f. The fast form evaluates f to a known relative error e, far
// below a float step, and answers float(c * f) only if every value within
// a relative 2^-40 of c * f rounds to the same float, the window covering e,
// the rounding of c * f and the library's own error of at most a few double
// steps: then the library's result rounds to that float too, as rounding is
// monotonic. Where the window holds a float boundary (about one input in
// 8000), or for NaN, the lane calls the library. An exhaustive test over all
// 2^32 float inputs holds each fast curve to the library's bits; it exists
// for glibc on x86-64, so elsewhere (the Windows builds' C runtime among
// them) the chain calls the library throughout.
#if defined(SKARNEL_LANES_SSE2) && defined(__GLIBC__) && defined(__x86_64__)
constexpr bool kFastClipCurves = true;
#else
constexpr bool kFastClipCurves = false;
#endif

// atan of each lane to a relative error below 1e-14. Reduction to
// |y| <= tan(pi/8) with one division: atan(a) = atan(a) for a <= tan(pi/8),
// pi/4 + atan((a - 1) / (a + 1)) up to tan(3 pi/8), pi/2 + atan(-1 / a)
// beyond; then atan(y) = y + y z P(z), z = y^2, P of degree 8 fitted to
// (atan(sqrt z) / sqrt z - 1) / z on [0, tan(pi/8)^2] by Chebyshev
// interpolation (worst relative error of atan(y) 3.8e-15 with these double
// coefficients, before the rounding of the evaluation).
struct AtanReduced {
  Double2 y;       // |y| <= tan(pi/8)
  Double2 offset;  // 0, pi/4 or pi/2
};

inline AtanReduced atanReduce(Double2 t) {
  const Double2 a = t.abs();
  const Double2 one = Double2::constant<bitsOf(1.0)>();
  const Mask2 middle = a > Double2::constant<bitsOf(0x1.a827999fcef32p-2)>();  // tan(pi/8)
  const Mask2 high = a > Double2::constant<bitsOf(0x1.3504f333f9de6p+1)>();    // tan(3 pi/8)
  // Below tan(3 pi/8): a - 1 over a + 1 in the middle, a - 0 over 0 + 1
  // below it (exact). Beyond: -1 over a. The offset counts pi/4 for each
  // boundary passed (pi/4 + pi/4 = pi/2 exactly).
  const Double2 m = select(middle, one, Double2());
  const Double2 num = select(high, Double2::constant<bitsOf(-1.0)>(), a - m);
  const Double2 den = select(high, a, select(middle, a, Double2()) + one);
  const Double2 quarter = Double2::constant<bitsOf(0x1.921fb54442d18p-1)>();
  const Double2 offset = select(middle, quarter, Double2()) + select(high, quarter, Double2());
  return {num / den, offset};
}

// atan(t) from its reduction.
inline Double2 atanFinish(AtanReduced r, Double2 t) {
  const Double2 y = r.y;
  const Double2 z = y * y;
  const Double2 z2 = z * z;
  const Double2 z4 = z2 * z2;
  // P(z) = k0 + k1 z + ... + k8 z^8 in Estrin's form: short dependency chains.
  const Double2 q0 = Double2::constant<bitsOf(-0x1.55555555553a4p-2)>() +
                     Double2::constant<bitsOf(0x1.99999998d17aap-3)>() * z;
  const Double2 q1 = Double2::constant<bitsOf(-0x1.249248aa7aa01p-3)>() +
                     Double2::constant<bitsOf(0x1.c71c382a9b0edp-4)>() * z;
  const Double2 q2 = Double2::constant<bitsOf(-0x1.74563e04a6f0cp-4)>() +
                     Double2::constant<bitsOf(0x1.3a9d98b72e3acp-4)>() * z;
  const Double2 q3 = Double2::constant<bitsOf(-0x1.0c533de737bdfp-4)>() +
                     Double2::constant<bitsOf(0x1.a76e53429f68dp-5)>() * z;
  const Double2 p = (q0 + q1 * z2) + (q2 + q3 * z2) * z4 +
                    Double2::constant<bitsOf(-0x1.be2efe9a9e93dp-6)>() * (z4 * z4);
  return withSignOf(r.offset + (y + (y * z) * p), t);
}

inline Double2 atanLanes(Double2 t) { return atanFinish(atanReduce(t), t); }

// The Atan clip curve, float(0.6366183 * atan((w * 0.85) * 2)), in three
// steps that the chain may run on different frames: the argument t and its
// reduction, the scaled approximation, and the checked rounding.
inline Double2 atanClipArgument(Double2 w) {
  return (w * Double2::constant<bitsOf(0.85f)>()) * Double2::constant<bitsOf(2.0f)>();
}
inline Double2 atanClipApprox(AtanReduced r, Double2 t) {
  return Double2::constant<bitsOf(0.6366183f)>() * atanFinish(r, t);
}
// The Atan curve's result from its approximation, in a form whose store()
// writes the right floats (the approximation itself where it rounds surely).
// The checked rounding of a clip curve: answers `approx` itself where it
// rounds surely (its store() writes the right floats), and elsewhere the
// float that `exact` gives for the lane's input x.
template <typename Exact>
inline Double2 clipFinal(Double2 approx, Double2 x, Exact exact) {
  const Double2 margin = approx.abs() * Double2::constant<bitsOf(0x1p-40)>();
  const Mask2 sure = sameFloat(approx - margin, approx + margin);
  if (sure.all()) [[likely]]
    return approx;
  return Double2::of(sure.left() ? approx.leftFloat() : exact(x.left()),
                     sure.right() ? approx.rightFloat() : exact(x.right()));
}

inline Double2 atanClipFinal(Double2 approx, Double2 t) {
  return clipFinal(approx, t, [](double x) {
    return static_cast<double>(static_cast<float>(0.6366183f * std::atan(x)));
  });
}

inline Double2 atanClipRound(Double2 approx, Double2 t) {
  return atanClipFinal(approx, t).roundedToFloat();
}

inline Double2 atanClipLanes(Double2 w) {
  const Double2 t = atanClipArgument(w);
  if constexpr (!kFastClipCurves) {
    return (Double2::constant<bitsOf(0.6366183f)>() * eachLane<libAtan>(t)).roundedToFloat();
  }
  return atanClipRound(atanClipApprox(atanReduce(t), t), t);
}

// sin of each lane for |x| <= 4.8 (the clip stage limits its input to
// 4.7123895 at most), to a relative error below 1e-14. Beyond pi/2,
// sin(a) = sin(pi - a), with pi - a exact (Sterbenz: pi/2 <= a <= 2 pi) and
// the low part of pi added; so the result keeps its relative accuracy near
// the zero at pi. Then sin(r) = r + r z P(z), z = r^2, P of degree 6 fitted
// to (sin(sqrt z) / sqrt z - 1) / z on [0, (pi/2 + 0.01)^2] by Chebyshev
// interpolation (worst relative error 8e-16 with these coefficients).
inline Double2 sinLanes(Double2 x) {
  const Double2 a = x.abs();
  const Mask2 far = a > Double2::constant<bitsOf(0x1.921fb54442d18p+0)>();  // pi/2
  const Double2 reflected = (Double2::constant<bitsOf(0x1.921fb54442d18p+1)>() - a) +
                            Double2::constant<bitsOf(0x1.1a62633145c07p-53)>();
  const Double2 r = select(far, reflected, a);
  const Double2 z = r * r;
  const Double2 z2 = z * z;
  const Double2 q0 = Double2::constant<bitsOf(-0x1.555555555554ep-3)>() +
                     Double2::constant<bitsOf(0x1.111111110ff17p-7)>() * z;
  const Double2 q1 = Double2::constant<bitsOf(-0x1.a01a019e4d670p-13)>() +
                     Double2::constant<bitsOf(0x1.71de3940bae25p-19)>() * z;
  const Double2 q2 = Double2::constant<bitsOf(-0x1.ae63b81af1642p-26)>() +
                     Double2::constant<bitsOf(0x1.60f5c8df945a4p-33)>() * z;
  const Double2 p =
      (q0 + q1 * z2) + (q2 + Double2::constant<bitsOf(-0x1.a0ddfcfb2d87bp-41)>() * z2) * (z2 * z2);
  return timesSignOf(r + (r * z) * p, x);
}

// tan of each lane for |y| <= 0.8 (the Sharp sinus curve's 0.78125 sin(w)),
// to a relative error below 1e-14: tan(y) = 2 t / (1 - t^2) with t =
// tan(y / 2) = h + h z P(z), h = y / 2, z = h^2, P of degree 7 fitted to
// (tan(sqrt z) / sqrt z - 1) / z on [0, 0.4^2] (worst relative error of t
// 7e-16).
inline Double2 tanLanes(Double2 y) {
  const Double2 h = y * Double2::constant<bitsOf(0.5)>();
  const Double2 z = h * h;
  const Double2 z2 = z * z;
  const Double2 q0 = Double2::constant<bitsOf(0x1.555555555550cp-2)>() +
                     Double2::constant<bitsOf(0x1.111111112dd3bp-3)>() * z;
  const Double2 q1 = Double2::constant<bitsOf(0x1.ba1ba17f4777fp-5)>() +
                     Double2::constant<bitsOf(0x1.664f5f6028835p-6)>() * z;
  const Double2 q2 = Double2::constant<bitsOf(0x1.2269dbed65a73p-7)>() +
                     Double2::constant<bitsOf(0x1.d7b897d717654p-9)>() * z;
  const Double2 q3 = Double2::constant<bitsOf(0x1.70c101c5c8a72p-10)>() +
                     Double2::constant<bitsOf(0x1.9395397798fd3p-11)>() * z;
  const Double2 p = (q0 + q1 * z2) + (q2 + q3 * z2) * (z2 * z2);
  const Double2 t = h + (h * z) * p;
  return (t + t) / (Double2::constant<bitsOf(1.0)>() - t * t);
}

// The Sinus and Sinus wrap curves on the limited input: float(0.9885 sin(w)).
inline Double2 sinusClipLanes(Double2 w) {
  const Double2 scale = Double2::constant<bitsOf(0.9885f)>();
  if constexpr (!kFastClipCurves) return (scale * eachLane<libSin>(w)).roundedToFloat();
  return clipFinal(scale * sinLanes(w), w,
                   [](double x) {
                     return static_cast<double>(static_cast<float>(0.9885f * std::sin(x)));
                   })
      .roundedToFloat();
}

// The Sharp sinus curve on the limited input:
// float(0.9885 tan(0.78125 sin(w))).
inline Double2 sharpClipLanes(Double2 w) {
  const Double2 inner = Double2::constant<bitsOf(0.78125f)>();
  const Double2 scale = Double2::constant<bitsOf(0.9885f)>();
  if constexpr (!kFastClipCurves) {
    return (scale * eachLane<libTan>(inner * eachLane<libSin>(w))).roundedToFloat();
  }
  return clipFinal(scale * tanLanes(inner * sinLanes(w)), w,
                   [](double x) {
                     return static_cast<double>(
                         static_cast<float>(0.9885f * std::tan(0.78125f * std::sin(x))));
                   })
      .roundedToFloat();
}

// clipSample for both channels, the curve given as clipCurve() answers it.
inline Double2 clipLanes(Double2 w, int curve) {
  switch (curve) {
    case 4:
      return atanClipLanes(w);
    case 3: {
      const Double2 bound = Double2::constant<bitsOf(1.5708f)>();
      const Double2 negativeBound = Double2::constant<bitsOf(-1.5708f)>();
      w = limitLanes((w * Double2::constant<bitsOf(1.3f)>()).roundedToFloat(), bound,
                     negativeBound);
      return sharpClipLanes(w);
    }
    case 2:
      return sinusClipLanes(limitLanes(w, Double2::constant<bitsOf(4.7123895f)>(),
                                       Double2::constant<bitsOf(-4.7123895f)>()));
    case 1:
      return sinusClipLanes(limitLanes(w, Double2::constant<bitsOf(1.5708f)>(),
                                       Double2::constant<bitsOf(-1.5708f)>()));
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

  // process() in two parts: the step, and the clearing of the lanes whose
  // output was not finite, which the caller owes before the next step.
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
    const Double2 y = step(x, left, right);
    const Mask2 finite = isFinite(y);
    if (!finite.all()) [[unlikely]]
      clear(finite);
    return y;
  }
  Double2 step(Double2 x, float left, float right) {
    rawX1 = rawX0;
    rawX0 = {left, right};
    return HighPassLanes::step(x);
  }
  void clear(Mask2 keep) {
    HighPassLanes::clear(keep);
    if (!keep.left()) rawX0[0] = rawX1[0] = 0.0f;
    if (!keep.right()) rawX0[1] = rawX1[1] = 0.0f;
  }
};

// ---------------------------------------------------------------------------
// BandPairLanes: the left and right PeakBand of one band pair in lane form,
// for the length of one block. Its fast path is the filter step of two
// designed bands with no refresh due; a refresh, a band not yet designed and
// a non-finite output go through the scalar PeakBand on the records, with
// the lanes written back before and read again after.
struct BandPairLanes {
  Double2 nb0, nb1, nb2, na1, na2;
  Double2 x0, x1, x2, y1, y2;
  // Fast calls left before either band must refresh (0 also when a band is
  // not designed), and what the counters and that number were at loading.
  int32_t remaining;
  int32_t remainingAtLoad;
  std::array<int32_t, 2> counterAtLoad;

  void load(const PeakBand& left, const PeakBand& right, int32_t leftLimit, int32_t rightLimit) {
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
    counterAtLoad = {left.refreshCounter, right.refreshCounter};
    const int32_t n = std::min(leftLimit - left.refreshCounter, rightLimit - right.refreshCounter);
    remaining = left.designed && right.designed && n > 0 ? n : 0;
    remainingAtLoad = remaining;
  }
  // Writes histories and counters back (the fast path changes nothing else).
  void store(PeakBand& left, PeakBand& right) const {
    x0.store(left.x0, right.x0);
    x1.store(left.x1, right.x1);
    x2.store(left.x2, right.x2);
    y1.store(left.y1, right.y1);
    y2.store(left.y2, right.y2);
    const int32_t calls = remainingAtLoad - remaining;
    left.refreshCounter = counterAtLoad[0] + calls;
    right.refreshCounter = counterAtLoad[1] + calls;
  }

  // The filter step of PeakBand::process for both lanes on d (one fast call).
  Double2 filter(Double2 d) {
    --remaining;
    const Double2 y = ((((nb0 * d + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2).roundedToFloat();
    x0 = d;
    x2 = x1;
    x1 = d;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace skarnel
