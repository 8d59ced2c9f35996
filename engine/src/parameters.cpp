#include "skarnel/parameters.h"

#include <cmath>

#include "skarnel/exact_functions.h"

namespace skarnel {

namespace {

// x^n by repeated multiplication in double.
double power(double x, int n) {
  double result = x;
  for (int i = 1; i < n; ++i) result *= x;
  return result;
}

double bandDb(double x) { return (0.5f - x) * 30.0f; }

// log(15) and log(500) rounded to double; e^x is the engine's own
// (exact_functions.h), so every binary maps to the same settings.
constexpr double kLog15 = 0x1.5aa16394d481fp+1;
constexpr double kLog500 = 0x1.8dbc239b0b862p+2;

// float(factor * RN(e^y)), with RN(e^y) the correctly rounded e^y that
// exactExp gives. The fast e^y lies within kApproximateExpBound of e^y, so
// RN(e^y) lies between the doubles below and above it by a wider margin;
// the result is monotonic in RN(e^y), so where both ends give the same float,
// so does RN(e^y). Else the exact path decides.
float scaledExp(double factor, double y) {
  constexpr double kMargin = 32 * kApproximateExpBound;
  const double e = approximateExp(y);
  const auto low = static_cast<float>(factor * (e * (1.0 - kMargin)));
  const auto high = static_cast<float>(factor * (e * (1.0 + kMargin)));
  if (low == high) return low;
  return static_cast<float>(factor * exactExp(y).value);
}

}  // namespace

float mapParameter(int32_t index, float value) {
  // Hosts send values a rounding step outside 0..1, and worse; every setting
  // is derived from the value clamped, NaN taken as 0.
  const double x = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  double derived = 0.0;
  switch (index) {
    case kBigFreq:
      return scaledExp(1.0, kLog15 + x * (kLog500 - kLog15));
    case kAffectHighs:
    case kAffectMids:
    case kAffectLows:
      derived = bandDb(x);
      break;
    case kThreshold:
      derived = 3.1623f * power(x, 5);
      break;
    case kRatio:
      derived = std::sqrt(x);
      break;
    case kAttack:
      return scaledExp(0.1f, 7.6009026f * x);
    case kRelease:
      return scaledExp(0.5f, 7.6009026f * x);
    case kGain:
      derived = 5.623413f * power(x, 3);
      break;
    case kCurveShape:
      derived = (x - 0.5f) * 200.0f;
      break;
    case kClip:
      derived = std::floor(4.99f * x);
      break;
    case kDrive:
      derived = x;
      break;
    case kStereoLink:
      derived = std::floor(1.99f * x);
      break;
    default:
      break;
  }
  return static_cast<float>(derived);
}

}  // namespace skarnel
