/*
 * Runs a stereo dynamics chain one frame at a time in scalar code. setParameter stores a raw
 * setting, maps it to a working value and refreshes the steps derived from it; process reads those
 * values once per block. In each frame a filtered copy of the input drives two gain envelopes, the
 * gains are applied to the input itself, then an optional curve with its own high-pass and a
 * clipper follow. Filter histories, gains and band counters carry over between blocks, so where a
 * signal is cut does not change the output. Changing the sample rate only stores it; later
 * setParameter calls and band redesigns pick it up.
 */
#include "reference_chain.h"

#include <xmmintrin.h>

#include <cmath>

namespace skarnel::testing {

namespace {

// Raw settings, before map. Index 4 at 1.0 becomes 3.1623, past the 3.1 limit in process, so
// compression starts switched off; index 8 becomes 5.623413 * 0.562342^3, about 1.
constexpr float kDefaults[13] = {0.5f,  0.5f,      0.5f, 0.5f, 1.0f,  1.0f, 0.5f,
                                 0.25f, 0.562342f, 0.5f, 0.0f, 0.25f, 1.0f};
constexpr float kTwoPiFloat = 6.283186f;

double map(int32_t index, double x) {
  switch (index) {
    case 0:
      return std::exp(std::log(15.0) + x * (std::log(500.0) - std::log(15.0)));
    case 1:
    case 2:
    case 3:
      return (0.5f - x) * 30.0f;
    case 4:
      return 3.1623f * std::pow(x, 5);
    case 5:
      return std::sqrt(x);
    case 6:
      return 0.1f * std::exp(7.6009026f * x);
    case 7:
      return 0.5f * std::exp(7.6009026f * x);
    case 8:
      return 5.623413f * std::pow(x, 3);
    case 9:
      return (x - 0.5f) * 200.0f;
    case 10:
      return std::floor(4.99f * x);
    case 11:
      return x;
    case 12:
      return std::floor(1.99f * x);
  }
  return 0.0;
}

class FlushDenormals {
 public:
  // 0x8000 is flush-to-zero and 0x0040 denormals-are-zero; the destructor puts the caller's whole
  // register back.
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

}  // namespace

ReferenceChain::ReferenceChain() {
  for (int32_t i = 0; i < 13; ++i) values_[i] = kDefaults[i];
  design(detector_, 20.0f, sampleRate_);
  design(curve_, 20.0f, sampleRate_);
  gainLeft_ = gainRight_ = 0.1f;
  // Each call also refreshes the steps, which divide by derived_[6] and derived_[7]; they are
  // infinite until those two have been mapped, and finite when the loop ends.
  for (int32_t i = 0; i < 13; ++i) setParameter(i, values_[i]);
  bands_.fill(Band{});
}

void ReferenceChain::setParameter(int32_t index, float value) {
  if (index >= 0 && index <= 12) {
    values_[index] = value;
    derived_[index] = static_cast<float>(map(index, value));
    if (index == 0) design(detector_, derived_[0], sampleRate_);
  }
  // Runs for a rejected index too, so even such a call brings the attack and release steps to a
  // newly set sample rate. The detector follows the rate only through index 0.
  refreshDerived();
}

void ReferenceChain::refreshDerived() {
  attackStep_ = static_cast<float>(34.0f / static_cast<double>(derived_[6]) / sampleRate_);
  releaseStep_ = static_cast<float>(112.0f / static_cast<double>(derived_[7]) / sampleRate_);
  ratioComplement_ = static_cast<float>(1.0 - derived_[5]);
  curveAmount_ = static_cast<float>(derived_[9] * static_cast<double>(0.01f));
}

void ReferenceChain::design(HighPass& pair, float cornerHz, float sampleRate) {
  const double c = 2.0 * sampleRate;
  const double w = static_cast<double>(kTwoPiFloat) * cornerHz;
  const double d = 1.0 / (c + w);
  // Bilinear first-order high-pass. For 20 Hz at 44100, c is 88200 and w about 125.66, so b0 is
  // about 0.99858 and a1 about 0.99716. The histories are left alone, so a redesign does not
  // restart the filter.
  pair.b0Left = pair.b0Right = static_cast<float>(c * d);
  pair.b1Left = pair.b1Right = static_cast<float>(-(c * d));
  pair.a1Left = pair.a1Right = static_cast<float>(d * (c - w));
}

// Inputs come by value, so process may pass the same variables as input and output.
void ReferenceChain::runPair(HighPass& p, float l, float r, float& outLeft, float& outRight) {
  p.x1Left = p.x0Left;
  p.x1Right = p.x0Right;
  p.x0Left = l;
  p.x0Right = r;
  const double left = static_cast<double>(p.b0Left) * l + static_cast<double>(p.b1Left) * p.x1Left +
                      static_cast<double>(p.a1Left) * p.y1Left;
  const double right = static_cast<double>(p.b0Right) * r +
                       static_cast<double>(p.b1Right) * p.x1Right +
                       static_cast<double>(p.a1Right) * p.y1Right;
  p.y1Left = static_cast<float>(left);
  p.y1Right = static_cast<float>(right);
  outLeft = p.y1Left;
  outRight = p.y1Right;
}

float ReferenceChain::runBand(int32_t k, float x, float gainDb, float freqHz, float bandwidth) {
  Band& b = bands_[k];
  b.counter += 1;
  // The counter starts at 65535, so the first call designs the band. After that band 0 is
  // redesigned every 972 calls and band 5 every 1007; a new gain or sample rate waits until then.
  if (b.counter > 971 + 7 * k) {
    b.counter = 0;
    const double a = std::pow(10.0, gainDb * static_cast<double>(0.025f));
    const double w0 = freqHz * static_cast<double>(kTwoPiFloat) / sampleRate_;
    // 8000 Hz at a rate of 16000 gives about 3.14 and leaves here. The counter is already reset,
    // so the next try is a full period away; until then a band never designed passes its input
    // through, and an earlier design stays in use.
    if (w0 > 3.1f) return x;
    const double s = std::sin(w0);
    double alpha = s * std::sinh(std::log(2.0) / 2.0 * (2.0 * bandwidth) * w0 / s);
    if (alpha > 1.5f) alpha = 1.5f;
    b.b0 = static_cast<float>(1.0 + alpha * a);
    b.b1 = static_cast<float>(-2.0 * std::cos(w0));
    b.b2 = static_cast<float>(1.0 - alpha * a);
    b.a0 = static_cast<float>(1.0 + alpha / a);
    b.a1 = static_cast<float>(-2.0 * std::cos(w0));
    b.a2 = static_cast<float>(1.0 - alpha / a);
    b.designed = true;
  }
  if (!b.designed) return x;
  b.x0 = x;
  const double a0 = b.a0;
  const double y = (b.b0 / a0) * x + (b.b1 / a0) * b.x1 + (b.b2 / a0) * b.x2 - (b.a1 / a0) * b.y1 -
                   (b.a2 / a0) * b.y2;
  b.x2 = b.x1;
  b.x1 = b.x0;
  b.y2 = b.y1;
  b.y1 = static_cast<float>(y);
  return b.y1;
}

float ReferenceChain::clip(float w, float mode) {
  if (mode >= 4.0f) {
    return static_cast<float>(0.6366183f * std::atan((static_cast<double>(w) * 0.85f) * 2.0f));
  }
  if (mode >= 3.0f) {
    w = static_cast<float>(w * static_cast<double>(1.3f));
    if (w < -1.5708f) w = -1.5708f;
    if (w > 1.5708f) w = 1.5708f;
    return static_cast<float>(0.9885f * std::tan(0.78125f * std::sin(static_cast<double>(w))));
  }
  if (mode >= 2.0f) {
    // The limit is three half-turns of pi, so the sine folds back: the output peaks at 0.9885 near
    // w = 1.57 and ends at -0.9885 for w of 4.71 and above.
    if (w < -4.7123895f) w = -4.7123895f;
    if (w > 4.7123895f) w = 4.7123895f;
    return static_cast<float>(0.9885f * std::sin(static_cast<double>(w)));
  }
  if (mode >= 1.0f) {
    if (w < -1.5708f) w = -1.5708f;
    if (w > 1.5708f) w = 1.5708f;
    return static_cast<float>(0.9885f * std::sin(static_cast<double>(w)));
  }
  return w;
}

void ReferenceChain::process(const float* inLeft, const float* inRight, float* outLeft,
                             float* outRight, int32_t frames) {
  if (frames <= 0) return;
  const FlushDenormals flush;
  const float thresholdLevel = derived_[4];
  const float stereoLinkMode = derived_[12];
  const float highsDb = derived_[1], midsDb = derived_[2], lowsDb = derived_[3];
  const float ratioRoot = derived_[5];
  const float outputGain = derived_[8];
  const float clipMode = derived_[10];

  for (int32_t i = 0; i < frames; ++i) {
    workLeft_ = inLeft[i];
    workRight_ = inRight[i];

    if (thresholdLevel < 3.1f) {
      // The gains are averaged before this frame's update, so the two channels can still be given
      // slightly different gains within the frame.
      if (stereoLinkMode > 0.0f) {
        const double m = (static_cast<double>(gainLeft_) + gainRight_) * 0.5f;
        gainLeft_ = gainRight_ = static_cast<float>(m);
      }
      float dL, dR;
      runPair(detector_, workLeft_, workRight_, dL, dR);
      if (highsDb > 0.5f || highsDb < -0.5f) {
        dL = runBand(0, dL, highsDb, 8000.0f, 2.0f);
        dR = runBand(1, dR, highsDb, 8000.0f, 2.0f);
      }
      if (midsDb > 0.5f || midsDb < -0.5f) {
        dL = runBand(2, dL, midsDb, 1100.0f, 2.0f);
        dR = runBand(3, dR, midsDb, 1100.0f, 2.0f);
      }
      if (lowsDb > 0.5f || lowsDb < -0.5f) {
        dL = runBand(4, dL, lowsDb, 150.0f, 2.0f);
        dR = runBand(5, dR, lowsDb, 150.0f, 2.0f);
      }
      float* const gains[2] = {&gainLeft_, &gainRight_};
      const float detector[2] = {dL, dR};
      for (int c = 0; c < 2; ++c) {
        const float g = *gains[c];
        const float d = detector[c];
        // The test uses the detector after the current gain, but the drop scales with the detector
        // before it: at twice the threshold and a step of 0.001, g is divided by 1.002. Otherwise
        // g moves towards 1 by releaseStep_ of the remaining distance. A zero threshold makes the
        // quotient infinite and g zero, and the next frame then releases from zero.
        if (std::fabs(static_cast<double>(g) * d) > thresholdLevel) {
          *gains[c] = static_cast<float>(
              g / (std::fabs(static_cast<double>(d) / thresholdLevel) * attackStep_ + 1.0f));
        } else {
          *gains[c] = static_cast<float>((1.0f - static_cast<double>(g)) * releaseStep_ + g);
          if (*gains[c] > 1.0f) *gains[c] = 1.0f;
        }
      }
    } else {
      gainLeft_ = gainRight_ = 1.0f;
    }

    workLeft_ = static_cast<float>(
        ((static_cast<double>(gainLeft_) * ratioRoot + ratioComplement_) * workLeft_) * outputGain);
    workRight_ = static_cast<float>(
        ((static_cast<double>(gainRight_) * ratioRoot + ratioComplement_) * workRight_) *
        outputGain);

    const float k = curveAmount_;
    // The result is divided by k, so a curve amount near zero skips the stage.
    if (k < -0.03f || k > 0.03f) {
      const double m = k * static_cast<double>(-0.95f);
      double uL = workLeft_ * m;
      double uR = workRight_ * m;
      // Keeps the divisor below at 0.05 or more. With k = 0.5, an input of 1 gives about 1.81 and
      // -1 about -0.64.
      if (uL < -0.95f) uL = -0.95f;
      if (uR < -0.95f) uR = -0.95f;
      workLeft_ = static_cast<float>((1.0 / (uL + 1.0f) - 1.0f) / k);
      workRight_ = static_cast<float>((1.0 / (uR + 1.0f) - 1.0f) / k);
      // The curve treats the two signs differently, which adds an offset; this removes it.
      runPair(curve_, workLeft_, workRight_, workLeft_, workRight_);
    }

    workLeft_ = clip(workLeft_, clipMode);
    workRight_ = clip(workRight_, clipMode);
    outLeft[i] = workLeft_;
    outRight[i] = workRight_;
  }
}

}  // namespace skarnel::testing
