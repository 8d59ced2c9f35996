// The records that the parameter side and the chain share: the settings the
// chain reads and the state it carries from frame to frame.
#pragma once

#include <array>
#include <cstdint>

#include "skarnel/filters.h"

namespace skarnel {

constexpr float kDefaultSampleRate = 44100.0f;
constexpr int32_t kNumBands = 6;

// Per-sample factors recomputed after every parameter change.
struct RefreshProducts {
  float attackStep = 0.0f;
  float releaseStep = 0.0f;
  float ratioComplement = 0.0f;
  float curveAmount = 0.0f;
};

// Everything the chain reads, prepared by the parameter side.
struct ChainSettings {
  float thresholdLevel = 0.0f;
  float stereoLinkMode = 0.0f;
  float highsDb = 0.0f;
  float midsDb = 0.0f;
  float lowsDb = 0.0f;
  float ratioRoot = 0.0f;
  float outputGain = 0.0f;
  float clipMode = 0.0f;
  RefreshProducts products;
  HighPassCoefficients detector;
};

// What the audio thread carries from frame to frame and block to block.
struct ChainState {
  float gainLeft = 0.1f;
  float gainRight = 0.1f;
  HighPassPair detectorHighPass;
  HighPassPair curveHighPass;
  std::array<PeakBand, kNumBands> bandFilters;
};

}  // namespace skarnel
