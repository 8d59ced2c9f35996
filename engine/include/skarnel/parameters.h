// The compressor's thirteen parameters: indices, defaults, names, labels and
// the mapping from the host's normalised value (0 to 1) to the working value.
#pragma once

#include <array>
#include <cstdint>

namespace skarnel {

enum ParameterIndex : int32_t {
  kBigFreq = 0,
  kAffectHighs = 1,
  kAffectMids = 2,
  kAffectLows = 3,
  kThreshold = 4,
  kRatio = 5,
  kAttack = 6,
  kRelease = 7,
  kGain = 8,
  kCurveShape = 9,
  kClip = 10,
  kDrive = 11,
  kStereoLink = 12,
};

// Thirteen are defined; the host is told of the first eleven. The other two
// answer every request all the same.
constexpr int32_t kNumParams = 13;
constexpr int32_t kNumAnnouncedParams = 11;

constexpr bool isParameterIndex(int32_t index) { return index >= 0 && index < kNumParams; }

// Normalised defaults, by index.
constexpr std::array<float, kNumParams> kDefaultValues = {
    0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.25f, 0.562342f, 0.5f, 0.0f, 0.25f, 1.0f};

constexpr std::array<const char*, kNumParams> kParameterNames = {
    "Big freq.", "Affect highs", "Affect mids", "Affect lows", "Threshold", "Ratio",      "Attack",
    "Release",   "Gain",         "Curve shape", "0 dB clip",   "Drive",     "Stereo link"};

constexpr std::array<const char*, kNumParams> kParameterLabels = {
    "Hz", "dB", "dB", "dB", "dB", "", "ms", "ms", "dB", "%", "", "", ""};

// The derived setting of `index` for normalised value x: bigFreqHz, highsDb,
// midsDb, lowsDb, thresholdLevel, ratioRoot, attackMs, releaseMs, outputGain,
// curvePercent, clipMode, driveAmount or stereoLinkMode. Evaluated in double
// from the float value and rounded to float once. A value outside 0 to 1 is
// clamped to the nearer end first, and NaN is taken as 0, so that no value a
// host sends makes a setting outside the table's range. Answers 0 for an
// unknown index.
float mapParameter(int32_t index, float x);

// mapParameter's setting before the rounding to float, cheaply: for Big
// freq., Attack and Release from the fast e^x (within a relative 2^-48 of
// the setting in double), for every other parameter mapParameter itself.
// Monotonic in x as mapParameter is, up to that error. For searches that
// check their answer against mapParameter.
double approximateSetting(int32_t index, float x);

}  // namespace skarnel
