// The wide clip pass on AVX2: Double4, four doubles in a 256-bit register,
// with the operations of Double2 that the curves use, each one IEEE double
// operation per lane, and the pass itself. Built with -mavx2 (never FMA), and
// only this file: everything here has internal linkage or is a template
// instantiated on Double4, so that no AVX code can stand in for an inline
// function that other units share.
#include <immintrin.h>

#include <cstdint>

#include "skarnel/bit_cast.h"
#include "skarnel/clip_functions.h"

namespace skarnel {
namespace {

// Lanes selected by a comparison, as a vector mask.
class Mask4 {
 public:
  explicit Mask4(__m256d bits) : bits_(bits) {}
  __m256d bits() const { return bits_; }

 private:
  __m256d bits_;
};

// Lanes as bits 0 to 3.
class LaneBits4 {
 public:
  explicit LaneBits4(int bits) : bits_(bits) {}
  bool all() const { return bits_ == 15; }
  bool lane(int i) const { return ((bits_ >> i) & 1) != 0; }

 private:
  int bits_;
};

class Double4 {
 public:
  explicit Double4(__m256d v) : v_(v) {}
  template <uint64_t kBits>
  static Double4 constant() {
    return Double4(_mm256_set1_pd(bitCast<double>(kBits)));
  }
  static Double4 fromFloats(const float* four) {
    return Double4(_mm256_cvtps_pd(_mm_loadu_ps(four)));
  }
  __m256d v() const { return v_; }
  __m128 floats() const { return _mm256_cvtpd_ps(v_); }
  Double4 roundedToFloat() const { return Double4(_mm256_cvtps_pd(floats())); }
  Double4 abs() const { return Double4(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v_)); }

  friend Double4 operator+(Double4 a, Double4 b) { return Double4(_mm256_add_pd(a.v_, b.v_)); }
  friend Double4 operator-(Double4 a, Double4 b) { return Double4(_mm256_sub_pd(a.v_, b.v_)); }
  friend Double4 operator*(Double4 a, Double4 b) { return Double4(_mm256_mul_pd(a.v_, b.v_)); }
  friend Double4 operator/(Double4 a, Double4 b) { return Double4(_mm256_div_pd(a.v_, b.v_)); }
  // Ordered comparisons: false in a lane where either side is NaN.
  friend Mask4 operator<(Double4 a, Double4 b) {
    return Mask4(_mm256_cmp_pd(a.v_, b.v_, _CMP_LT_OQ));
  }
  friend Mask4 operator>(Double4 a, Double4 b) {
    return Mask4(_mm256_cmp_pd(a.v_, b.v_, _CMP_GT_OQ));
  }
  friend Double4 select(Mask4 m, Double4 a, Double4 b) {
    return Double4(_mm256_blendv_pd(b.v_, a.v_, m.bits()));
  }
  friend Double4 timesSignOf(Double4 value, Double4 sign) {
    return Double4(_mm256_xor_pd(value.v_, _mm256_and_pd(_mm256_set1_pd(-0.0), sign.v_)));
  }
  friend LaneBits4 sameFloat(Double4 a, Double4 b) {
    return LaneBits4(_mm_movemask_ps(_mm_cmpeq_ps(a.floats(), b.floats())));
  }

 private:
  __m256d v_;
};

Double4 limit(Double4 w, Double4 bound, Double4 negativeBound) {
  w = select(w < negativeBound, negativeBound, w);
  return select(w > bound, bound, w);
}

// The curve's limited (Sharp sinus: scaled, then limited) input.
template <int kCurve>
Double4 argument(Double4 w) {
  if constexpr (kCurve == 3) {
    return limit((w * Double4::constant<bitsOf(kSharpDrive)>()).roundedToFloat(),
                 Double4::constant<bitsOf(kSinusLimit)>(),
                 Double4::constant<bitsOf(-kSinusLimit)>());
  } else if constexpr (kCurve == 2) {
    return limit(w, Double4::constant<bitsOf(kSinusWrapLimit)>(),
                 Double4::constant<bitsOf(-kSinusWrapLimit)>());
  } else {
    return limit(w, Double4::constant<bitsOf(kSinusLimit)>(),
                 Double4::constant<bitsOf(-kSinusLimit)>());
  }
}

// Four samples at p through the curve.
template <int kCurve>
void clipFour(float* p, ExactClip (*exact)(double)) {
  const Double4 x = argument<kCurve>(Double4::fromFloats(p));
  const Double4 approx = kCurve == 3 ? sharpClipApprox(x) : sinusClipApprox(x);
  const LaneBits4 sure = roundsSurely(approx);
  _mm_storeu_ps(p, approx.floats());
  if (sure.all()) [[likely]]
    return;
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, x.v());
  for (int i = 0; i < 4; ++i) {
    if (!sure.lane(i)) p[i] = static_cast<float>(exact(lanes[i]).value);
  }
}

template <int kCurve>
void clipRun(float* samples, int32_t count, ExactClip (*exact)(double)) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) clipFour<kCurve>(samples + i, exact);
  if (i < count) {
    // The last one to three samples, in a copy padded with zeros.
    float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; i + k < count; ++k) tail[k] = samples[i + k];
    clipFour<kCurve>(tail, exact);
    for (int32_t k = 0; i + k < count; ++k) samples[i + k] = tail[k];
  }
}

}  // namespace

void clipRunAvx2(float* samples, int32_t count, int curve, ExactClip (*exact)(double)) {
  if (curve == 3) {
    clipRun<3>(samples, count, exact);
  } else if (curve == 2) {
    clipRun<2>(samples, count, exact);
  } else {
    clipRun<1>(samples, count, exact);
  }
}

}  // namespace skarnel
