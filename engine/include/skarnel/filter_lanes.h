// The engine's filters in lane form, both channels at once, for the length
// of one block: loaded from their records when the block starts and written
// back when it ends. Each step gives the bits of the scalar filter's step.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "skarnel/filters.h"
#include "skarnel/lanes.h"

namespace skarnel {

// ---------------------------------------------------------------------------
// HighPassLanes: a HighPassPair in lane form, for the length of one block.
struct HighPassLanes {
  Double2 b0, b1, a1;
  Double2 x0, x1, y1;

  void load(const HighPassPair& pair) {
    b0 = Double2::of(pair.left.b0, pair.right.b0);
    b1 = Double2::of(pair.left.b1, pair.right.b1);
    a1 = Double2::of(pair.left.a1, pair.right.a1);
    x0 = Double2::fromFloats(pair.historyLeft.x0, pair.historyRight.x0);
    x1 = Double2::fromFloats(pair.historyLeft.x1, pair.historyRight.x1);
    y1 = Double2::of(pair.historyLeft.y1, pair.historyRight.y1);
  }
  void setCoefficients(const HighPassCoefficients& c) {
    b0 = Double2::both(c.b0);
    b1 = Double2::both(c.b1);
    a1 = Double2::both(c.a1);
  }
  // Writes the history back; the coefficients are not the lanes' to change.
  void store(HighPassPair& pair) const {
    x0.store(pair.historyLeft.x0, pair.historyRight.x0);
    x1.store(pair.historyLeft.x1, pair.historyRight.x1);
    y1.store(pair.historyLeft.y1, pair.historyRight.y1);
  }

  // processHighPassPair for samples that are float values.
  Double2 process(Double2 x) {
    const Double2 y = step(x);
    const Mask2 finite = isFinite(y);
    if (!finite.all()) [[unlikely]]
      clear(finite);
    return y;
  }

  // process() in two parts: the step, and the clearing of the lanes whose
  // output was not finite, which the caller owes before the next step.
  Double2 step(Double2 x) {
    x1 = x0;
    x0 = x;
    y1 = ((b0 * x + b1 * x1) + a1 * y1).roundedToFloat();
    return y1;
  }
  // Clears the history of the lanes that are not kept.
  void clear(Mask2 keep) {
    const Double2 zero;
    x0 = select(keep, x0, zero);
    x1 = select(keep, x1, zero);
    y1 = select(keep, y1, zero);
  }
};

// The detector's high-pass reads the host's samples directly, and a float
// copy keeps a subnormal input bit for bit although the arithmetic (with
// denormals-are-zero) reads it as zero. These lanes keep the inputs as they
// came, so that the stored history is the one the scalar filter leaves.
struct DetectorLanes : HighPassLanes {
  std::array<float, 2> rawX0, rawX1;

  void load(const HighPassPair& pair) {
    HighPassLanes::load(pair);
    rawX0 = {pair.historyLeft.x0, pair.historyRight.x0};
    rawX1 = {pair.historyLeft.x1, pair.historyRight.x1};
  }
  void store(HighPassPair& pair) const {
    HighPassLanes::store(pair);
    pair.historyLeft.x0 = rawX0[0];
    pair.historyRight.x0 = rawX0[1];
    pair.historyLeft.x1 = rawX1[0];
    pair.historyRight.x1 = rawX1[1];
  }

  // x: the input samples left and right as read, and widened.
  Double2 process(Double2 x, float left, float right) {
    const Double2 y = step(x, left, right);
    const Mask2 finite = isFinite(y);
    if (!finite.all()) [[unlikely]]
      clear(finite);
    return y;
  }
  Double2 step(Double2 x, float left, float right) {
    rawX1 = rawX0;
    rawX0 = {left, right};
    return HighPassLanes::step(x);
  }
  void clear(Mask2 keep) {
    HighPassLanes::clear(keep);
    if (!keep.left()) rawX0[0] = rawX1[0] = 0.0f;
    if (!keep.right()) rawX0[1] = rawX1[1] = 0.0f;
  }
};

// ---------------------------------------------------------------------------
// BandPairLanes: the left and right PeakBand of one band pair in lane form,
// for the length of one block. Its fast path is the filter step of two
// designed bands with no refresh due; a refresh, a band not yet designed and
// a non-finite output go through the scalar PeakBand on the records, with
// the lanes written back before and read again after.
struct BandPairLanes {
  Double2 nb0, nb1, nb2, na1, na2;
  Double2 x0, x1, x2, y1, y2;
  // Fast calls left before either band must refresh (0 also when a band is
  // not designed), and what the counters and that number were at loading.
  int32_t remaining;
  int32_t remainingAtLoad;
  std::array<int32_t, 2> counterAtLoad;

  void load(const PeakBand& left, const PeakBand& right, int32_t leftLimit, int32_t rightLimit) {
    nb0 = Double2::of(left.nb0, right.nb0);
    nb1 = Double2::of(left.nb1, right.nb1);
    nb2 = Double2::of(left.nb2, right.nb2);
    na1 = Double2::of(left.na1, right.na1);
    na2 = Double2::of(left.na2, right.na2);
    x0 = Double2::of(left.x0, right.x0);
    x1 = Double2::of(left.x1, right.x1);
    x2 = Double2::of(left.x2, right.x2);
    y1 = Double2::of(left.y1, right.y1);
    y2 = Double2::of(left.y2, right.y2);
    counterAtLoad = {left.refreshCounter, right.refreshCounter};
    const int32_t n = std::min(leftLimit - left.refreshCounter, rightLimit - right.refreshCounter);
    remaining = left.designed && right.designed && n > 0 ? n : 0;
    remainingAtLoad = remaining;
  }
  // Writes histories and counters back (the fast path changes nothing else).
  void store(PeakBand& left, PeakBand& right) const {
    x0.store(left.x0, right.x0);
    x1.store(left.x1, right.x1);
    x2.store(left.x2, right.x2);
    y1.store(left.y1, right.y1);
    y2.store(left.y2, right.y2);
    const int32_t calls = remainingAtLoad - remaining;
    left.refreshCounter = counterAtLoad[0] + calls;
    right.refreshCounter = counterAtLoad[1] + calls;
  }

  // The filter step of PeakBand::process for both lanes on d (one fast call).
  Double2 filter(Double2 d) {
    --remaining;
    const Double2 y = ((((nb0 * d + nb1 * x1) + nb2 * x2) - na1 * y1) - na2 * y2).roundedToFloat();
    x0 = d;
    x2 = x1;
    x1 = d;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace skarnel
