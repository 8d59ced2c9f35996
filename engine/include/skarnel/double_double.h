// Double-double arithmetic: a value as the unevaluated sum hi + lo of two
// doubles with |lo| <= ulp(hi) / 2, about 106 bits. Built from IEEE double
// operations alone (no fused multiply-add: the product's error comes from
// Dekker's splitting), so it gives the same bits on every target with SSE2
// doubles. The bounds quoted are relative, u = 2^-53, after Joldes, Muller
// and Popescu, "Tight and rigorous error bounds for basic building blocks of
// double-word arithmetic" (2017): sum 3u^2, product 7u^2, quotient 15u^2,
// square root 4u^2 (ours: a Newton step from the double root, within 5u^2).
// Valid while no intermediate overflows, underflows or turns subnormal,
// which the callers' argument ranges ensure.
#pragma once

#include <cmath>

namespace skarnel {

struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
};

namespace dd {

// a + b exactly, for |a| >= |b| or a == 0.
inline DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly.
inline DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly (|a|, |b| below 2^995).
inline DoubleDouble twoProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplitter * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = kSplitter * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = twoSum(a.hi, b.hi);
  const DoubleDouble t = twoSum(a.lo, b.lo);
  const DoubleDouble u = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(u.hi, u.lo + t.lo);
}

inline DoubleDouble negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

inline DoubleDouble sub(DoubleDouble a, DoubleDouble b) { return add(a, negate(b)); }

inline DoubleDouble mul(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = twoProduct(a.hi, b.hi);
  const double cross = a.hi * b.lo + a.lo * b.hi;
  return fastTwoSum(p.hi, p.lo + cross);
}

inline DoubleDouble mul(DoubleDouble a, double b) {
  const DoubleDouble p = twoProduct(a.hi, b);
  return fastTwoSum(p.hi, p.lo + a.lo * b);
}

inline DoubleDouble div(DoubleDouble a, DoubleDouble b) {
  const double q1 = a.hi / b.hi;
  DoubleDouble r = sub(a, mul(b, q1));
  const double q2 = r.hi / b.hi;
  r = sub(r, mul(b, q2));
  const double q3 = r.hi / b.hi;
  return add(fastTwoSum(q1, q2), DoubleDouble{q3, 0.0});
}

// sqrt(a) for a > 0: one Newton step from the double root.
inline DoubleDouble sqrt(DoubleDouble a) {
  const double x = std::sqrt(a.hi);
  const DoubleDouble residual = sub(a, twoProduct(x, x));
  return fastTwoSum(x, residual.hi / (2.0 * x));
}

// The double nearest to v, and whether it is surely the double nearest to
// every value within a relative `bound` of v (v normalised, as every
// operation above leaves it). The sign of a zero is v's.
struct Rounded {
  double value;
  bool decided;
};

inline Rounded round(DoubleDouble v, double bound) {
  const double e = std::fabs(v.hi) * bound;
  const bool decided = v.hi + (v.lo - e) == v.hi && v.hi + (v.lo + e) == v.hi;
  return {v.hi, decided};
}

}  // namespace dd
}  // namespace skarnel
