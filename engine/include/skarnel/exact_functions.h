// The elementary functions that the engine evaluates at run time, rounded to
// the nearest double by the engine's own double-double evaluation: atan, sin
// and tan for the slow path of the clip curves (the inputs whose fast form
// cannot decide the rounding to float), sin, cos, sinh and 10^x for the
// peaking band's refresh, exp for the parameter mappings, log10 for the
// decibel readings and texts. IEEE double
// operations alone, no C library, so every binary gives the same bits.
//
// Each answer comes with `decided`: whether the double-double value lies so
// far from the midpoint between two doubles that its error bound (a relative
// 2^-95, see exact_functions.cpp) cannot move the nearest double. Where it
// is decided, the answer is the correctly rounded result of the function.
#pragma once

#include "skarnel/double_double.h"

namespace skarnel {

// atan(x) for every double x (NaN answers x).
dd::Rounded exactAtan(double x);
// sin(x) and cos(x): accurate for |x| < 2^52 (beyond, and for infinities,
// NaN; NaN answers x).
dd::Rounded exactSin(double x);
dd::Rounded exactCos(double x);
// sinh(x), infinite beyond the double range.
dd::Rounded exactSinh(double x);
// e^x and 10^x, infinite or zero beyond the double range.
dd::Rounded exactExp(double x);
dd::Rounded exactExp10(double x);
// tan(x) for |x| <= 0.8 (NaN answers x).
dd::Rounded exactTan(double x);
// log10(x) for x > 0 (-infinity for 0, NaN below, infinity for infinity).
dd::Rounded exactLog10(double x);

// e^x in plain double arithmetic for |x| <= 20, within a relative 2^-49 of
// the true value (exp_bound below): the fast form that a caller checks
// against its rounding before it trusts it, as the clip curves do.
double approximateExp(double x);
constexpr double kApproximateExpBound = 0x1p-49;

}  // namespace skarnel
