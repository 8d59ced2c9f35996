// atan, sin and tan rounded to the nearest double, by the engine's own
// double-double evaluation: the slow path of the clip curves for the inputs
// whose fast form cannot decide the rounding to float. IEEE double
// operations alone, so every binary gives the same bits.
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
// sin(x) for |x| <= 4.8 (NaN answers x).
dd::Rounded exactSin(double x);
// tan(x) for |x| <= 0.8 (NaN answers x).
dd::Rounded exactTan(double x);

}  // namespace skarnel
