// Mask2 and Double2: two doubles, lane 0 the left channel of a frame, lane 1
// the right. SSE2 where the target has it (x86-64, and 32-bit x86 built with
// -msse2), else a pair of doubles with the same semantics. Each operation is
// one IEEE double operation per lane, so a stage written on lanes gives the
// bits of the same stage written on doubles.
#pragma once

#include <cmath>
#include <cstdint>

#include "skarnel/bit_cast.h"
#include "skarnel/denormals.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SKARNEL_LANES_SSE2 1
#endif

namespace skarnel {

// The bits of a double, to name a constant as a template argument.
constexpr uint64_t bitsOf(double value) { return bitCast<uint64_t>(value); }

#ifdef SKARNEL_LANES_SSE2

class Mask2 {
 public:
  explicit Mask2(__m128d bits) : bits_(bits) {}
  __m128d bits() const { return bits_; }
  bool all() const { return _mm_movemask_pd(bits_) == 3; }
  bool left() const { return (_mm_movemask_pd(bits_) & 1) != 0; }
  bool right() const { return (_mm_movemask_pd(bits_) & 2) != 0; }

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
    alignas(16) static constexpr double kPair[2] = {bitCast<double>(kBits), bitCast<double>(kBits)};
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
  bool all() const { return left_ && right_; }
  bool left() const { return left_; }
  bool right() const { return right_; }

 private:
  bool left_, right_;
};

class Double2 {
 public:
  Double2() = default;
  static Double2 both(double v) { return of(v, v); }
  template <uint64_t kBits>
  static Double2 constant() {
    return both(bitCast<double>(kBits));
  }
  static Double2 of(double left, double right) {
    Double2 d;
    d.l_ = left;
    d.r_ = right;
    return d;
  }
  // The conversions flush as the SSE unit does while the chain runs
  // (denormals.h), so that both lane types give the same bits.
  static Double2 fromFloats(float left, float right) {
    return of(readFloat(left), readFloat(right));
  }
  double left() const { return l_; }
  double right() const { return r_; }
  float leftFloat() const { return storedFloat(l_); }
  float rightFloat() const { return storedFloat(r_); }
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

}  // namespace skarnel
