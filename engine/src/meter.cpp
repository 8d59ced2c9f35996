/*
 * Converts a linear gain to decibels of reduction, capped at kGainReductionMaxDb.
 */
#include "skarnel/meter.h"

#include <cmath>

#include "skarnel/exact_functions.h"

namespace skarnel {

float gainReductionDb(float smallestGain) {
  if (std::isnan(smallestGain) || smallestGain >= 1.0f) return 0.0f;
  if (smallestGain <= 0.0f) return kGainReductionMaxDb;
  // Gain is below 1 here, so db is positive: 0.1 gives 20.
  const double db = -20.0 * exactLog10(static_cast<double>(smallestGain)).value;
  return db < kGainReductionMaxDb ? static_cast<float>(db) : kGainReductionMaxDb;
}

}  // namespace skarnel
