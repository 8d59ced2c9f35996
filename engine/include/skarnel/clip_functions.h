// The clip curves, float(c * f(x)) for f = atan, sin or tan(0.78125 sin),
// evaluated by the engine's own code on every build.
//
// The fast form evaluates f on lanes to a known relative error e, far below
// a float step, and answers float(c * f) only if every value within a
// relative 2^-40 of c * f rounds to the same float, the window covering e
// and the rounding of c * f, and the few double steps by which any faithful
// evaluation of f (the C library's among them) may stray: then they all round
// to that float, as rounding is monotonic. Where the window holds a float
// boundary (about one input in 70 000), or for NaN, the lane takes the exact
// form: f correctly rounded to double (exact_functions.h), then multiplied by
// c and rounded to float, the operations that the scalar curve (clipSample)
// performs on the C library's result. An exhaustive test over all 2^32 float
// inputs holds each curve to the results of glibc's libm, recorded on Linux,
// on every binary.
#pragma once

#include <cmath>
#include <cstdint>

#include "skarnel/chain_constants.h"
#include "skarnel/denormals.h"
#include "skarnel/exact_functions.h"
#include "skarnel/lanes.h"

namespace skarnel {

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

// sin, tan and the curves built on them are written for any lane type V
// with Double2's operations (the wide pass instantiates them on four lanes).

// sin of each lane for |x| <= 4.8 (the clip stage limits its input to
// 4.7123895 at most), to a relative error below 1e-14. Beyond pi/2,
// sin(a) = sin(pi - a), with pi - a exact (Sterbenz: pi/2 <= a <= 2 pi) and
// the low part of pi added; so the result keeps its relative accuracy near
// the zero at pi. Then sin(r) = r + r z P(z), z = r^2, P of degree 6 fitted
// to (sin(sqrt z) / sqrt z - 1) / z on [0, (pi/2 + 0.01)^2] by Chebyshev
// interpolation (worst relative error 8e-16 with these coefficients).
template <typename V>
inline V sinLanes(V x) {
  const V a = x.abs();
  const auto far = a > V::template constant<bitsOf(0x1.921fb54442d18p+0)>();  // pi/2
  const V reflected = (V::template constant<bitsOf(0x1.921fb54442d18p+1)>() - a) +
                      V::template constant<bitsOf(0x1.1a62633145c07p-53)>();
  const V r = select(far, reflected, a);
  const V z = r * r;
  const V z2 = z * z;
  const V q0 = V::template constant<bitsOf(-0x1.555555555554ep-3)>() +
               V::template constant<bitsOf(0x1.111111110ff17p-7)>() * z;
  const V q1 = V::template constant<bitsOf(-0x1.a01a019e4d670p-13)>() +
               V::template constant<bitsOf(0x1.71de3940bae25p-19)>() * z;
  const V q2 = V::template constant<bitsOf(-0x1.ae63b81af1642p-26)>() +
               V::template constant<bitsOf(0x1.60f5c8df945a4p-33)>() * z;
  const V p = (q0 + q1 * z2) +
              (q2 + V::template constant<bitsOf(-0x1.a0ddfcfb2d87bp-41)>() * z2) * (z2 * z2);
  return timesSignOf(r + (r * z) * p, x);
}

// tan of each lane for |y| <= 0.8 (the Sharp sinus curve's 0.78125 sin(w)),
// to a relative error below 1e-14: tan(y) = 2 t / (1 - t^2) with t =
// tan(y / 2) = h + h z P(z), h = y / 2, z = h^2, P of degree 7 fitted to
// (tan(sqrt z) / sqrt z - 1) / z on [0, 0.4^2] (worst relative error of t
// 7e-16).
template <typename V>
inline V tanLanes(V y) {
  const V h = y * V::template constant<bitsOf(0.5)>();
  const V z = h * h;
  const V z2 = z * z;
  const V q0 = V::template constant<bitsOf(0x1.555555555550cp-2)>() +
               V::template constant<bitsOf(0x1.111111112dd3bp-3)>() * z;
  const V q1 = V::template constant<bitsOf(0x1.ba1ba17f4777fp-5)>() +
               V::template constant<bitsOf(0x1.664f5f6028835p-6)>() * z;
  const V q2 = V::template constant<bitsOf(0x1.2269dbed65a73p-7)>() +
               V::template constant<bitsOf(0x1.d7b897d717654p-9)>() * z;
  const V q3 = V::template constant<bitsOf(0x1.70c101c5c8a72p-10)>() +
               V::template constant<bitsOf(0x1.9395397798fd3p-11)>() * z;
  const V p = (q0 + q1 * z2) + (q2 + q3 * z2) * (z2 * z2);
  const V t = h + (h * z) * p;
  return (t + t) / (V::template constant<bitsOf(1.0)>() - t * t);
}

// Lanes whose approximation rounds surely: every value within a relative
// 2^-40 of it rounds to the same float.
template <typename V>
inline auto roundsSurely(V approx) {
  const V margin = approx.abs() * V::template constant<bitsOf(0x1p-40)>();
  return sameFloat(approx - margin, approx + margin);
}

// The exact form of a curve for one input: the float widened to double, and
// whether every rounding to double on the way was decided.
struct ExactClip {
  double value;
  bool decided;
};

// float(0.6366183 * atan(t)) for the Atan curve's argument t.
inline ExactClip atanClipExact(double t) {
  const dd::Rounded a = exactAtan(t);
  return {storedFloat(kAtanScale * a.value), a.decided};
}

// float(0.9885 * sin(w)) for the limited input w of Sinus and Sinus wrap.
inline ExactClip sinusClipExact(double w) {
  const dd::Rounded s = exactSin(w);
  return {storedFloat(kSineScale * s.value), s.decided};
}

// float(0.9885 * tan(0.78125 * sin(w))) for the limited input w of Sharp sinus.
inline ExactClip sharpClipExact(double w) {
  const dd::Rounded s = exactSin(w);
  const dd::Rounded t = exactTan(kSharpInnerScale * s.value);
  return {storedFloat(kSineScale * t.value), s.decided && t.decided};
}

// The checked rounding of a clip curve: answers `approx` itself where it
// rounds surely (its store() writes the right floats), and elsewhere the
// float that `exact` gives for the lane's input x.
// The slow path stays out of line, so that the loop around a curve keeps its
// registers for the fast one.
template <ExactClip (*kExact)(double)>
[[gnu::noinline, gnu::cold]] Double2 clipExactLanes(Double2 approx, Double2 x, Mask2 sure) {
  return Double2::of(sure.left() ? approx.leftFloat() : kExact(x.left()).value,
                     sure.right() ? approx.rightFloat() : kExact(x.right()).value);
}

template <ExactClip (*kExact)(double)>
inline Double2 clipFinal(Double2 approx, Double2 x) {
  const Mask2 sure = roundsSurely(approx);
  if (sure.all()) [[likely]]
    return approx;
  return clipExactLanes<kExact>(approx, x, sure);
}

// The Atan clip curve, float(0.6366183 * atan((w * 0.85) * 2)), in three
// steps that the chain may run on different frames: the argument t and its
// reduction, the scaled approximation, and the checked rounding.
inline Double2 atanClipArgument(Double2 w) {
  return (w * Double2::constant<bitsOf(kAtanDrive)>()) * Double2::constant<bitsOf(kAtanDoubling)>();
}
inline Double2 atanClipApprox(AtanReduced r, Double2 t) {
  return Double2::constant<bitsOf(kAtanScale)>() * atanFinish(r, t);
}
inline Double2 atanClipApprox(Double2 t) { return atanClipApprox(atanReduce(t), t); }
inline Double2 atanClipFinal(Double2 approx, Double2 t) {
  return clipFinal<atanClipExact>(approx, t);
}
inline Double2 atanClipLanes(Double2 w) {
  const Double2 t = atanClipArgument(w);
  return atanClipFinal(atanClipApprox(t), t).roundedToFloat();
}

// The Sinus and Sinus wrap curves on the limited input.
template <typename V>
inline V sinusClipApprox(V w) {
  return V::template constant<bitsOf(kSineScale)>() * sinLanes(w);
}
inline Double2 sinusClipLanes(Double2 w) {
  return clipFinal<sinusClipExact>(sinusClipApprox(w), w).roundedToFloat();
}

// The Sharp sinus curve on the limited input.
template <typename V>
inline V sharpClipApprox(V w) {
  return V::template constant<bitsOf(kSineScale)>() *
         tanLanes(V::template constant<bitsOf(kSharpInnerScale)>() * sinLanes(w));
}
inline Double2 sharpClipLanes(Double2 w) {
  return clipFinal<sharpClipExact>(sharpClipApprox(w), w).roundedToFloat();
}

}  // namespace skarnel
