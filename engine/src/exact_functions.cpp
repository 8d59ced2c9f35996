// Error bounds. Every double-double operation below has a relative error
// under 16u^2 = 2^-102 (u = 2^-53; double_double.h). Each function is
// evaluated in at most about 60 such operations on well-conditioned values
// (no cancellation: every sum adds terms much smaller than the result, or
// of one sign), and its series is cut where the first omitted term is below
// 2^-106 of the result, so the relative error of each double-double result
// stays under 2^-95. The rounding to double is decided with a margin of
// 2^-90, 32 times that bound.
#include "skarnel/exact_functions.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "skarnel/bit_cast.h"

namespace skarnel {

namespace {

using dd::Rounded;

constexpr double kDecisionMargin = 0x1p-90;

// pi, pi/2, 2 pi and log(2) as double-doubles, with the third double of
// each where a reduction needs it.
constexpr DoubleDouble kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr double kPi2 = -0x1.f1976b7ed8fbcp-109;
constexpr DoubleDouble kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kHalfPi2 = -0x1.f1976b7ed8fbcp-110;
constexpr double kTwoPi0 = 0x1.921fb54442d18p+2;
constexpr double kTwoPi1 = 0x1.1a62633145c07p-52;
constexpr double kTwoPi2 = -0x1.f1976b7ed8fbcp-108;
constexpr double kInverseTwoPi = 0x1.45f306dc9c883p-3;
constexpr DoubleDouble kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kLn2Third = 0x1.7b57a079a1934p-111;
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
constexpr DoubleDouble kLn10 = {0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53};

// Below this magnitude atan, sin and tan round to their argument: their
// cubic term is under a third of the argument's half step.
constexpr double kTiny = 0x1p-27;

// Taylor coefficients rounded to double-double: (-1)^n / (2n + 1) for atan,
// (-1)^n / (2n + 1)! for sin, (-1)^n / (2n)! for cos.
constexpr std::array<DoubleDouble, 16> kAtanSeries = {{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {-0x1.af286bca1af28p-5, -0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {-0x1.642c8590b2164p-5, -0x1.642c8590b2164p-60},
    {0x1.47ae147ae147bp-5, -0x1.eb851eb851eb8p-61},
    {-0x1.2f684bda12f68p-5, -0x1.2f684bda12f68p-59},
    {0x1.1a7b9611a7b96p-5, 0x1.1a7b9611a7b96p-61},
    {-0x1.0842108421084p-5, -0x1.0842108421084p-60},
}};

constexpr std::array<DoubleDouble, 17> kSinSeries = {{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167},
    {0x1.3981254dd0d52p-123, -0x1.2b1f4c8015a2fp-177},
}};

constexpr std::array<DoubleDouble, 17> kCosSeries = {{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},
    {0x1.434d2e783f5bcp-118, 0x1.0b87b91be9affp-172},
}};

// 1 / n! for exp.
constexpr std::array<DoubleDouble, 15> kExpSeries = {{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
}};

// sum of c[n] z^n by Horner's rule.
template <size_t kTerms>
DoubleDouble series(const std::array<DoubleDouble, kTerms>& c, DoubleDouble z) {
  DoubleDouble acc = c[kTerms - 1];
  for (size_t n = kTerms - 1; n-- > 0;) acc = dd::add(dd::mul(acc, z), c[n]);
  return acc;
}

// sin(r) for |r| <= 1.66: the series' first omitted term, r^35 / 35!, is
// below 2^-106 of the result.
DoubleDouble sinSeries(DoubleDouble r) { return dd::mul(series(kSinSeries, dd::mul(r, r)), r); }

// cos(r) for |r| <= 0.8 (first omitted term r^34 / 34! < 2^-113).
DoubleDouble cosSeries(DoubleDouble r) { return series(kCosSeries, dd::mul(r, r)); }

// atan(u) for 0 <= u <= 1: three halvings, atan(u) = 2 atan(u / (1 +
// sqrt(1 + u^2))), bring u below tan(pi / 32) < 0.0985, where the series'
// first omitted term, u^33 / 33, is below 2^-106 of the result.
DoubleDouble atanUnit(DoubleDouble u) {
  const DoubleDouble one = {1.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    u = dd::div(u, dd::add(one, dd::sqrt(dd::add(one, dd::mul(u, u)))));
  }
  const DoubleDouble a = dd::mul(series(kAtanSeries, dd::mul(u, u)), u);
  return {a.hi * 8.0, a.lo * 8.0};
}

// The odd function's value at x from its value r at |x|.
DoubleDouble negateIf(bool negative, DoubleDouble v) { return negative ? dd::negate(v) : v; }

// sin(r) for |r| <= 4.8: sin(a) = sin(pi - a) beyond pi/2, which keeps the
// relative accuracy near the zero at pi.
DoubleDouble sinReduced(DoubleDouble r) {
  const bool negative = r.hi < 0.0;
  DoubleDouble a = negateIf(negative, r);
  if (a.hi > kHalfPi.hi) a = dd::add(dd::sub(kPi, a), {kPi2, 0.0});
  return negateIf(negative, sinSeries(a));
}

// cos(r) = sin(pi/2 - |r|) for |r| <= 4.8.
DoubleDouble cosReduced(DoubleDouble r) {
  const DoubleDouble a = r.hi < 0.0 ? dd::negate(r) : r;
  return sinReduced(dd::add(dd::sub(kHalfPi, a), {kHalfPi2, 0.0}));
}

// x - k 2 pi within [-pi, pi] (about) for 4.8 < |x| < 2^52, 2 pi in three
// parts of which the first two multiply exactly.
DoubleDouble reduceTwoPi(double x) {
  const double q = x * kInverseTwoPi;
  const double k = static_cast<double>(static_cast<int64_t>(q + (q < 0.0 ? -0.5 : 0.5)));
  DoubleDouble r = dd::sub({x, 0.0}, dd::twoProduct(k, kTwoPi0));
  r = dd::sub(r, dd::twoProduct(k, kTwoPi1));
  return dd::sub(r, {k * kTwoPi2, 0.0});
}

// x * 2^k, exact while the result is a normal double.
double scaleByPowerOfTwo(double x, int k) {
  const auto power = [](int e) { return bitCast<double>(static_cast<uint64_t>(e + 1023) << 52); };
  while (k > 1000) {
    x *= power(1000);
    k -= 1000;
  }
  while (k < -1000) {
    x *= power(-1000);
    k += 1000;
  }
  return x * power(k);
}

// exp(v) = e 2^k for a double-double v with |v| < 746: v = k log(2) + r,
// |r| <= 0.35, then exp(r) = exp(r / 16)^16 with the series on r / 16
// (first omitted term below 2^-120; the four squarings multiply the
// relative error by 16).
struct ScaledExp {
  DoubleDouble e;
  int k;
};

ScaledExp expScaled(DoubleDouble v) {
  const double q = v.hi * kInverseLn2;
  const auto k = static_cast<int>(q + (q < 0.0 ? -0.5 : 0.5));
  const double kd = k;
  DoubleDouble r = dd::sub(v, dd::twoProduct(kd, kLn2.hi));
  r = dd::sub(r, dd::twoProduct(kd, kLn2.lo));
  r = dd::sub(r, {kd * kLn2Third, 0.0});
  DoubleDouble e = series(kExpSeries, {r.hi * 0x1p-4, r.lo * 0x1p-4});
  for (int i = 0; i < 4; ++i) e = dd::mul(e, e);
  return {e, k};
}

// exp(v), rounded; beyond the double range infinity or zero (and NaN for NaN).
Rounded expRounded(DoubleDouble v) {
  if (v.hi != v.hi) return {v.hi, true};
  if (v.hi > 709.79) return {HUGE_VAL, true};
  if (v.hi < -746.0) return {0.0, true};
  const ScaledExp s = expScaled(v);
  const Rounded m = dd::round(s.e, kDecisionMargin);
  return {scaleByPowerOfTwo(m.value, s.k), m.decided};
}

Rounded oddAt(Rounded r, double x) { return {std::signbit(x) ? -r.value : r.value, r.decided}; }

}  // namespace

Rounded exactAtan(double x) {
  const double a = std::fabs(x);
  if (!(a >= kTiny)) return {x, true};  // tiny, or NaN
  if (a >= 0x1p54) {
    // pi/2 - 1/a: the next term, 1/(3 a^3), is below 2^-160 of the result.
    return oddAt(dd::round(dd::sub(kHalfPi, {1.0 / a, 0.0}), kDecisionMargin), x);
  }
  DoubleDouble v;
  if (a <= 1.0) {
    v = atanUnit({a, 0.0});
  } else {
    v = dd::sub(kHalfPi, atanUnit(dd::div({1.0, 0.0}, {a, 0.0})));
  }
  return oddAt(dd::round(v, kDecisionMargin), x);
}

Rounded exactSin(double x) {
  const double a = std::fabs(x);
  if (!(a >= kTiny)) return {x, true};  // tiny, or NaN
  if (a <= 4.8) return dd::round(sinReduced({x, 0.0}), kDecisionMargin);
  if (!(a < 0x1p52)) return {(x - x) / (x - x), true};  // NaN
  return dd::round(sinReduced(reduceTwoPi(x)), kDecisionMargin);
}

Rounded exactCos(double x) {
  const double a = std::fabs(x);
  if (!(a >= kTiny)) return {x == x ? 1.0 : x, true};  // 1 - x^2 / 2 rounds to 1; NaN
  if (a <= 4.8) return dd::round(cosReduced({a, 0.0}), kDecisionMargin);
  if (!(a < 0x1p52)) return {(x - x) / (x - x), true};
  return dd::round(cosReduced(reduceTwoPi(a)), kDecisionMargin);
}

Rounded exactSinh(double x) {
  const double a = std::fabs(x);
  if (!(a >= kTiny)) return {x, true};
  DoubleDouble v;
  if (a < 1.0) {
    // sinh(a) = a S(-a^2), S the sine's series (first omitted term a^35 / 35!).
    v = dd::mul(series(kSinSeries, dd::negate(dd::twoProduct(a, a))), a);
  } else if (a <= 700.0) {
    // (e^a - e^-a) / 2; e^-a is at most 0.14 of e^a, no cancellation.
    const ScaledExp s = expScaled({a, 0.0});
    const DoubleDouble ea = {scaleByPowerOfTwo(s.e.hi, s.k), scaleByPowerOfTwo(s.e.lo, s.k)};
    v = dd::sub(ea, dd::div({1.0, 0.0}, ea));
    v = {v.hi * 0.5, v.lo * 0.5};
  } else if (a > 711.0) {
    return oddAt({HUGE_VAL, true}, x);
  } else {
    // e^a / 2 = e^(a - log 2); e^-a is below 2^-1000 of it.
    return oddAt(expRounded(dd::sub({a, 0.0}, kLn2)), x);
  }
  return oddAt(dd::round(v, kDecisionMargin), x);
}

Rounded exactExp(double x) { return expRounded({x, 0.0}); }

Rounded exactExp10(double x) {
  // Beyond 400 (and for infinities) 10^x is infinite or zero.
  if (x > 400.0) return {HUGE_VAL, true};
  if (x < -400.0) return {0.0, true};
  return expRounded(dd::mul(kLn10, x));
}

Rounded exactLog10(double x) {
  if (x != x || x < 0.0) return {(x - x) / (x - x), true};
  if (x == 0.0) return {-HUGE_VAL, true};
  if (x == HUGE_VAL) return {x, true};
  // x = m 2^k with m in [sqrt(1/2), sqrt(2)); subnormals are scaled up first.
  int k = 0;
  if (x < 0x1p-1000) {
    x *= 0x1p100;
    k = -100;
  }
  const auto bits = bitCast<uint64_t>(x);
  k += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  double m = bitCast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  if (m >= 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++k;
  }
  // log(m) = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.1716: the series
  // sum t^2n / (2n + 1) to n = 21 (first omitted term below 2^-112).
  const DoubleDouble t = dd::div({m - 1.0, 0.0}, dd::twoSum(m, 1.0));
  const DoubleDouble z = dd::mul(t, t);
  constexpr int kLastTerm = 21;
  DoubleDouble sum = dd::div({1.0, 0.0}, {2.0 * kLastTerm + 1.0, 0.0});
  for (int n = kLastTerm - 1; n >= 0; --n) {
    sum = dd::add(dd::mul(sum, z), dd::div({1.0, 0.0}, {2.0 * n + 1.0, 0.0}));
  }
  const DoubleDouble logM = dd::mul(dd::mul(sum, t), 2.0);
  const double kd = k;
  DoubleDouble logX = dd::add(dd::add(dd::twoProduct(kd, kLn2.hi), dd::twoProduct(kd, kLn2.lo)),
                              {kd * kLn2Third, 0.0});
  logX = dd::add(logX, logM);
  return dd::round(dd::div(logX, kLn10), kDecisionMargin);
}

Rounded exactTan(double x) {
  const double a = std::fabs(x);
  if (!(a >= kTiny)) return {x, true};
  const DoubleDouble r = {a, 0.0};
  return oddAt(dd::round(dd::div(sinSeries(r), cosSeries(r)), kDecisionMargin), x);
}

// e^x = 2^k e^r with k the nearest integer to x / log 2 and |r| <= 0.35;
// log 2 in two parts, the first with trailing zeros, so that k times it is
// exact and r carries an error below 2^-80. e^r by its Taylor series to the
// r^14 term (the rest lies below 2^-58 relative), by Horner from the
// smallest term; the coefficients 1/n! are each within a relative 2^-49 of
// their value (at most 15 roundings), so a relative 2^-58 of e^r for the
// terms of degree 5 and up, exactly 1, 1, 1/2 and within 2^-53 for 1/6 and
// 1/24, and the Horner steps' roundings, each a relative 2^-53 of a partial
// sum no larger than e^r, add below 2^-50 in all. 2^k scales exactly.
double approximateExp(double x) {
  constexpr double kLog2High = 0x1.62e42fee00000p-1;
  constexpr double kLog2Low = 0x1.a39ef35793c76p-33;
  constexpr double kInverseLog2 = 0x1.71547652b82fep+0;
  constexpr int kDegree = 14;
  constexpr std::array<double, kDegree + 1> kInverseFactorials = [] {
    std::array<double, kDegree + 1> c{};
    c[0] = 1.0;
    for (int n = 1; n <= kDegree; ++n) c[n] = c[n - 1] / n;
    return c;
  }();
  const double k = std::floor(x * kInverseLog2 + 0.5);
  const double r = (x - k * kLog2High) - k * kLog2Low;
  double sum = kInverseFactorials[kDegree];
  for (int n = kDegree - 1; n >= 0; --n) sum = sum * r + kInverseFactorials[n];
  const auto exponent = static_cast<uint64_t>(static_cast<int64_t>(k) + 1023);
  return sum * bitCast<double>(exponent << 52);
}

}  // namespace skarnel
