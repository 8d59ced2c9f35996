/*
 * Builds repeatable stereo noise, drives engines with it block by block, and compares samples and
 * carried state by bit pattern rather than by value. Each noise signal comes from one seeded
 * generator, so two engines can be given identical input. The block helpers advance through input
 * and output together and leave the engine's state where the last block put it, so a following
 * call continues the run. The comparisons stop at the first difference and name it, which points
 * at the stage to look into. The engine's settings can also be collected in the form the scalar
 * chain takes, for running that chain beside it.
 */
#include "support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>

namespace skarnel::testing {

// Both channels grow together because frames() reads the left one alone. `other` must be a
// different buffer, as insert may not take a range from the vector it grows.
void StereoBuffer::append(const StereoBuffer& other) {
  left.insert(left.end(), other.left.begin(), other.left.end());
  right.insert(right.end(), other.right.begin(), other.right.end());
}

// Zero would map to itself for ever, which is why the constructor replaces a zero seed. Seed 1
// gives 8193 after the first step, is unchanged by the second, and gives 270369 after the third.
uint32_t Random::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

// The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24; converting all 32 bits
// could round up to 1. The draw 270369 becomes 1056 / 2^24, about 0.000063.
float Random::unit() { return static_cast<float>(next() >> 8) * 0x1p-24f; }

StereoBuffer noise(size_t frames, float amplitude, uint32_t seed) {
  Random random(seed);
  StereoBuffer out(frames);
  for (size_t i = 0; i < frames; ++i) {
    // Left and right take alternate draws from one sequence, so swapping these lines would change
    // the signal of every seed.
    out.left[i] = amplitude * random.bipolar();
    out.right[i] = amplitude * random.bipolar();
  }
  return out;
}

StereoBuffer processSplit(Engine& engine, const StereoBuffer& input,
                          const std::vector<int32_t>& blockLengths) {
  StereoBuffer out(input.frames());
  size_t done = 0;
  size_t turn = 0;
  while (done < input.frames()) {
    // Ten frames with lengths {4, 3} run as 4, 3 and 3, the last cut from 4. The list must hold at
    // least one entry and its lengths must be positive, or the loop may not advance.
    const size_t length = std::min(static_cast<size_t>(blockLengths[turn++ % blockLengths.size()]),
                                   input.frames() - done);
    const float* in[2] = {input.left.data() + done, input.right.data() + done};
    float* outputs[2] = {out.left.data() + done, out.right.data() + done};
    engine.processReplacing(in, outputs, static_cast<int32_t>(length));
    done += length;
  }
  return out;
}

StereoBuffer process(Engine& engine, const StereoBuffer& input, int32_t blockFrames) {
  return processSplit(engine, input, {blockFrames});
}

void setAll(Engine& engine, const std::array<float, kNumParams>& values) {
  for (int32_t i = 0; i < kNumParams; ++i) engine.setParameter(i, values[i]);
}

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

::testing::AssertionResult sameSamples(const StereoBuffer& expected, const StereoBuffer& actual,
                                       size_t from) {
  // Checked first, since the loop bounds its index by the expected buffer alone. A `from` at or
  // past the end compares nothing and succeeds.
  if (expected.frames() != actual.frames()) {
    return ::testing::AssertionFailure()
           << "frame counts " << expected.frames() << " and " << actual.frames();
  }
  for (size_t i = from; i < expected.frames(); ++i) {
    if (bitsOf(expected.left[i]) != bitsOf(actual.left[i]) ||
        bitsOf(expected.right[i]) != bitsOf(actual.right[i])) {
      std::ostringstream message;
      // Nine significant digits tell any two different finite floats apart, so the message never
      // shows equal numbers for them.
      message.precision(9);
      message << "first difference at frame " << i << ": expected (" << expected.left[i] << ", "
              << expected.right[i] << "), got (" << actual.left[i] << ", " << actual.right[i]
              << ")";
      return ::testing::AssertionFailure() << message.str();
    }
  }
  return ::testing::AssertionSuccess();
}

namespace {

// The overloads compare at the field's own width; a double narrowed to float first could hide a
// difference in its low bits.
bool same(float a, float b) { return bitsOf(a) == bitsOf(b); }
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool sameCoefficients(const HighPassCoefficients& a, const HighPassCoefficients& b) {
  return same(a.b0, b.b0) && same(a.b1, b.b1) && same(a.a1, b.a1);
}

bool samePair(const HighPassPair& a, const HighPassPair& b) {
  return sameCoefficients(a.left, b.left) && sameCoefficients(a.right, b.right) &&
         sameHistory(a.historyLeft, b.historyLeft) && sameHistory(a.historyRight, b.historyRight);
}

}  // namespace

bool sameHistory(const HighPassChannel& a, const HighPassChannel& b) {
  return same(a.x0, b.x0) && same(a.x1, b.x1) && same(a.y1, b.y1);
}

// The counter and the `designed` flag count as state too: bands with equal coefficients and
// histories still differ when their counters do.
bool sameBand(const PeakBand& a, const PeakBand& b) {
  return same(a.b0, b.b0) && same(a.b1, b.b1) && same(a.b2, b.b2) && same(a.a0, b.a0) &&
         same(a.a1, b.a1) && same(a.a2, b.a2) && same(a.x0, b.x0) && same(a.x1, b.x1) &&
         same(a.x2, b.x2) && same(a.y1, b.y1) && same(a.y2, b.y2) &&
         a.refreshCounter == b.refreshCounter && a.designed == b.designed && same(a.nb0, b.nb0) &&
         same(a.nb1, b.nb1) && same(a.nb2, b.nb2) && same(a.na1, b.na1) && same(a.na2, b.na2);
}

::testing::AssertionResult sameState(const ChainState& expected, const ChainState& actual) {
  if (!same(expected.gainLeft, actual.gainLeft) || !same(expected.gainRight, actual.gainRight)) {
    return ::testing::AssertionFailure()
           << "envelopes (" << expected.gainLeft << ", " << expected.gainRight << ") and ("
           << actual.gainLeft << ", " << actual.gainRight << ")";
  }
  if (!samePair(expected.detectorHighPass, actual.detectorHighPass)) {
    return ::testing::AssertionFailure() << "detector high-pass differs";
  }
  if (!samePair(expected.curveHighPass, actual.curveHighPass)) {
    return ::testing::AssertionFailure() << "curve high-pass differs";
  }
  for (size_t band = 0; band < expected.bandFilters.size(); ++band) {
    if (!sameBand(expected.bandFilters[band], actual.bandFilters[band])) {
      return ::testing::AssertionFailure() << "band " << band << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

bool allFinite(const StereoBuffer& buffer, size_t from, size_t to) {
  // The clamp lets the default `to` mean the whole buffer; an empty range answers true.
  to = std::min(to, buffer.frames());
  for (size_t i = from; i < to; ++i) {
    if (!std::isfinite(buffer.left[i]) || !std::isfinite(buffer.right[i])) return false;
  }
  return true;
}

// Products and detector coefficients are read from the engine, not worked out again, so a scalar
// run uses the very values it holds. A field added to ChainSettings has to be filled here too.
ChainSettings settingsOf(const Engine& engine) {
  ChainSettings s;
  s.thresholdLevel = engine.derivedSetting(kThreshold);
  s.stereoLinkMode = engine.derivedSetting(kStereoLink);
  s.highsDb = engine.derivedSetting(kAffectHighs);
  s.midsDb = engine.derivedSetting(kAffectMids);
  s.lowsDb = engine.derivedSetting(kAffectLows);
  s.ratioRoot = engine.derivedSetting(kRatio);
  s.outputGain = engine.derivedSetting(kGain);
  s.clipMode = engine.derivedSetting(kClip);
  s.products = EngineProbe::refreshProducts(engine);
  s.detector = EngineProbe::detectorCoefficients(engine);
  return s;
}

}  // namespace skarnel::testing
