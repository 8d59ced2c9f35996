#include "skarnel/filters.h"

#include <cmath>

#include "skarnel/bit_cast.h"
#include "skarnel/exact_functions.h"

namespace skarnel {

HighPassCoefficients designHighPass(float cornerHz, float sampleRate) {
  const double c = 2.0 * sampleRate;
  const double w = static_cast<double>(kTwoPi) * cornerHz;
  const double d = 1.0 / (c + w);
  HighPassCoefficients coefficients;
  coefficients.b0 = static_cast<float>(c * d);
  coefficients.b1 = static_cast<float>(-(c * d));
  coefficients.a1 = static_cast<float>(d * (c - w));
  return coefficients;
}

// log(2) rounded to double.
constexpr double kLog2 = 0x1.62e42fefa39efp-1;

// pow(10, x), sin, sinh and cos are the engine's own, rounded to the nearest
// double (exact_functions.h), so every binary designs the same band.
PeakShape designPeakShape(float freqHz, float bandwidth, float sampleRate) {
  PeakShape shape;
  const double w0 = static_cast<double>(freqHz) * kTwoPi / sampleRate;
  if (w0 > 3.1f) return shape;
  const double s = exactSin(w0).value;
  shape.alpha = s * exactSinh(kLog2 / 2.0 * (2.0 * bandwidth) * w0 / s).value;
  if (shape.alpha > 1.5f) shape.alpha = 1.5f;
  shape.cosine = exactCos(w0).value;
  shape.valid = true;
  return shape;
}

double peakLevelFactor(float gainDb) {
  return exactExp10(static_cast<double>(gainDb) * 0.025f).value;
}

void PeakBand::setCoefficients(double a, const PeakShape& s) {
  b0 = static_cast<float>(1.0 + s.alpha * a);
  b1 = static_cast<float>(-2.0 * s.cosine);
  b2 = static_cast<float>(1.0 - s.alpha * a);
  a0 = static_cast<float>(1.0 + s.alpha / a);
  a1 = static_cast<float>(-2.0 * s.cosine);
  a2 = static_cast<float>(1.0 - s.alpha / a);
  const double divisor = a0;
  nb0 = b0 / divisor;
  nb1 = b1 / divisor;
  nb2 = b2 / divisor;
  na1 = a1 / divisor;
  na2 = a2 / divisor;
}

bool PeakBand::refresh(float gainDb, float freqHz, float bandwidth, float sampleRate) {
  const auto bits = [](float v) { return bitCast<uint32_t>(v); };
  const bool sameShape = shapeKnown && designInputs.freqHz == bits(freqHz) &&
                         designInputs.bandwidth == bits(bandwidth) &&
                         designInputs.sampleRate == bits(sampleRate);
  if (!sameShape) {
    shape = designPeakShape(freqHz, bandwidth, sampleRate);
    designInputs.freqHz = bits(freqHz);
    designInputs.bandwidth = bits(bandwidth);
    designInputs.sampleRate = bits(sampleRate);
    shapeKnown = true;
  }
  if (!shape.valid) return false;
  const bool sameLevel = levelKnown && designInputs.gainDb == bits(gainDb);
  if (!sameLevel) {
    level = peakLevelFactor(gainDb);
    designInputs.gainDb = bits(gainDb);
    levelKnown = true;
  }
  // The same inputs design the same coefficients: only a band that lost its
  // design (recover()) needs them set again.
  if (!sameShape || !sameLevel || !designed) setCoefficients(level, shape);
  designed = true;
  return true;
}

void PeakBand::recover(int32_t refreshLimit) {
  x0 = x1 = x2 = y1 = y2 = 0.0f;
  // Coefficients that are themselves not finite (a non-finite sample rate or
  // gain at the last refresh) would poison the next sample again: forget them
  // and redesign on the next call.
  if (!std::isfinite(nb0 + nb1 + nb2 + na1 + na2)) {
    designed = false;
    refreshCounter = refreshLimit;
  }
}

}  // namespace skarnel
