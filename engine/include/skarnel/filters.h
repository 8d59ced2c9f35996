// The two filters of the engine. Designs run in double; every stored
// coefficient and history value is a float, as the processing contract fixes.
// Each filter clears its history when its output is not finite, so that one
// NaN or infinite sample cannot poison it for good; on finite input that test
// never fires and the results are unchanged.
#pragma once

#include <cmath>
#include <cstdint>

#include "skarnel/bit_cast.h"
#include "skarnel/denormals.h"

namespace skarnel {

// 2 pi as the designs use it: one float step above the float nearest 2 pi.
constexpr float kTwoPi = 6.283186f;

// ---------------------------------------------------------------------------
// HighPassPair: first-order high-pass (bilinear, not prewarped) for both
// channels of a frame. The coefficients of the two channels are always equal;
// a1 is the pole and is added in the recursion.
struct HighPassCoefficients {
  float b0 = 0.0f;
  float b1 = 0.0f;
  float a1 = 0.0f;
};

HighPassCoefficients designHighPass(float cornerHz, float sampleRate);

struct HighPassChannel {
  float x1 = 0.0f;  // previous input
  float y1 = 0.0f;  // previous output
  float x0 = 0.0f;  // latest input

  // One sample through the channel; answers the float it stores.
  float process(const HighPassCoefficients& c, float x) {
    x1 = x0;
    x0 = x;
    const double out = static_cast<double>(c.b0) * readFloat(x) +
                       static_cast<double>(c.b1) * readFloat(x1) + static_cast<double>(c.a1) * y1;
    y1 = storedFloat(out);
    const float y = y1;
    if (!std::isfinite(y)) *this = HighPassChannel{};
    return y;
  }
};

struct HighPassPair {
  HighPassCoefficients left;
  HighPassCoefficients right;
  HighPassChannel historyLeft;
  HighPassChannel historyRight;
};

// Writes the coefficients of both channels; the history is left as it is, so
// a redesign while audio runs continues from the present state.
inline void designHighPass(HighPassPair& pair, float cornerHz, float sampleRate) {
  pair.left = pair.right = designHighPass(cornerHz, sampleRate);
}

struct StereoFrame {
  float left;
  float right;
};

inline StereoFrame processHighPassPair(HighPassPair& pair, float left, float right) {
  const float outLeft = pair.historyLeft.process(pair.left, left);
  const float outRight = pair.historyRight.process(pair.right, right);
  return {outLeft, outRight};
}

// ---------------------------------------------------------------------------
// PeakBand: peaking biquad for one channel (cookbook peaking EQ, bandwidth
// form, width parameter doubled, alpha limited to 1.5). It redesigns itself
// every `refreshLimit + 1` calls from the gain, centre frequency and sample
// rate of that call. The coefficients are kept unnormalised; their quotients
// by a0 are formed once per refresh in double, which gives the same products
// as dividing on every call.
//
// A design has two parts: the shape, from the centre frequency, the width and
// the sample rate, and the level factor 10^(gain / 40). Each part is kept
// with the inputs it came from, so that a refresh whose inputs have not
// changed costs nothing (the design is a function of them alone).
struct PeakShape {
  bool valid = false;  // the centre lies at or below 3.1 radians per sample
  double alpha = 0.0;
  double cosine = 0.0;
};

PeakShape designPeakShape(float freqHz, float bandwidth, float sampleRate);
double peakLevelFactor(float gainDb);

struct PeakBand {
  static constexpr int32_t kInitialCounter = 65535;

  // Unnormalised coefficients as stored floats; a0 divides all the others.
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x0 = 0.0f, x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  int32_t refreshCounter = kInitialCounter;
  bool designed = false;  // a refresh has completed since construction

  // b0/a0, b1/a0, b2/a0, a1/a0, a2/a0 in double.
  double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;

  // The parts of the last design and the inputs (as bits) they came from.
  struct DesignInputs {
    uint32_t freqHz, bandwidth, sampleRate, gainDb;
  };
  DesignInputs designInputs{};
  bool shapeKnown = false;
  bool levelKnown = false;
  PeakShape shape;
  double level = 0.0;

  // Recomputes the coefficients; false when the centre frequency lies above
  // 3.1 radians per sample, in which case nothing changes.
  bool refresh(float gainDb, float freqHz, float bandwidth, float sampleRate);
  // The coefficients for level factor a and a valid shape.
  void setCoefficients(double a, const PeakShape& s);

  float process(int32_t refreshLimit, float x, float gainDb, float freqHz, float bandwidth,
                float sampleRate) {
    ++refreshCounter;
    if (refreshCounter > refreshLimit) {
      refreshCounter = 0;
      if (!refresh(gainDb, freqHz, bandwidth, sampleRate)) return x;
    }
    if (!designed) return x;
    x0 = x;
    const double y = nb0 * x + nb1 * x1 + nb2 * x2 - na1 * y1 - na2 * y2;
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = storedFloat(y);
    const float out = y1;
    if (!std::isfinite(out)) recover(refreshLimit);
    return out;
  }

  // After a non-finite output: clears the histories, and forgets coefficients
  // that are themselves not finite so that the next call redesigns.
  void recover(int32_t refreshLimit);
};

// Refresh limit of band `index` (0 to 5): 971 + 7 * index.
constexpr int32_t peakBandRefreshLimit(int32_t index) { return 971 + 7 * index; }

}  // namespace skarnel
