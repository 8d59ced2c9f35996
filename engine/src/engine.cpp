#include "skarnel/engine.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/texts.h"

namespace skarnel {

namespace {

constexpr float kCurveHighPassHz = 20.0f;

uint64_t packDesign(float cornerHz, float sampleRate) {
  return (static_cast<uint64_t>(std::bit_cast<uint32_t>(cornerHz)) << 32) |
         std::bit_cast<uint32_t>(sampleRate);
}

HighPassCoefficients designPacked(uint64_t design) {
  return designHighPass(std::bit_cast<float>(static_cast<uint32_t>(design >> 32)),
                        std::bit_cast<float>(static_cast<uint32_t>(design)));
}

}  // namespace

Engine::Engine() {
  for (int32_t i = 0; i < kNumParams; ++i) parameterValues_[i] = kDefaultValues[i];
  detectorDesign_ = packDesign(kCurveHighPassHz, sampleRate_);
  designHighPass(state_.curveHighPass, kCurveHighPassHz, sampleRate_);
  state_.gainLeft = state_.gainRight = 0.1f;
  for (int32_t i = 0; i < kNumParams; ++i) setParameter(i, parameterValues_[i]);
  state_.bandFilters.fill(PeakBand{});
  settings_ = exchange_.takeFresh();
  state_.detectorHighPass.left = state_.detectorHighPass.right = settings_.detector;
}

void Engine::setParameter(int32_t index, float value) {
  if (isParameterIndex(index)) {
    parameterValues_[index] = value;
    const float derived = mapParameter(index, value);
    derived_[index] = derived;
    if (index == kBigFreq) detectorDesign_ = packDesign(derived, sampleRate_);
  }
  refreshDerived();
}

float Engine::getParameter(int32_t index) const {
  return isParameterIndex(index) ? parameterValues_[index].load() : 0.0f;
}

void Engine::setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }

float Engine::sampleRate() const { return sampleRate_; }

void Engine::refreshDerived() {
  productRate_ = sampleRate_.load();
  // Writers combine: one that finds another publishing leaves its change to
  // that one, which rebuilds until no change is pending. Nobody waits.
  publishPending_ = true;
  while (publishPending_) {
    if (publishBusy_.exchange(true)) return;
    publishPending_.exchange(false);
    exchange_.back() = buildSettings();
    exchange_.publish();
    publishBusy_ = false;
  }
}

ChainSettings Engine::buildSettings() const {
  ChainSettings s;
  s.thresholdLevel = derived_[kThreshold];
  s.stereoLinkMode = derived_[kStereoLink];
  s.highsDb = derived_[kAffectHighs];
  s.midsDb = derived_[kAffectMids];
  s.lowsDb = derived_[kAffectLows];
  s.ratioRoot = derived_[kRatio];
  s.outputGain = derived_[kGain];
  s.clipMode = derived_[kClip];
  s.products = refreshProducts();
  s.detector = designPacked(detectorDesign_);
  return s;
}

RefreshProducts Engine::refreshProducts() const {
  const double rate = productRate_;
  RefreshProducts p;
  p.attackStep = static_cast<float>(34.0f / static_cast<double>(derived_[kAttack]) / rate);
  p.releaseStep = static_cast<float>(112.0f / static_cast<double>(derived_[kRelease]) / rate);
  p.ratioComplement = static_cast<float>(1.0f - static_cast<double>(derived_[kRatio]));
  p.curveAmount = static_cast<float>(static_cast<double>(derived_[kCurveShape]) * 0.01f);
  return p;
}

HighPassCoefficients Engine::detectorCoefficients() const { return designPacked(detectorDesign_); }

float Engine::derivedSetting(int32_t index) const {
  return isParameterIndex(index) ? derived_[index].load() : 0.0f;
}

float Engine::processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth) {
  return state_.bandFilters[band].process(peakBandRefreshLimit(band), x, gainDb, freqHz, bandwidth,
                                          sampleRate_.load(std::memory_order_relaxed));
}

namespace {

#if defined(__GNUC__)
#define SKARNEL_INLINE inline __attribute__((always_inline))
#else
#define SKARNEL_INLINE inline
#endif

// The chain's carried state in lane form for the length of one block: loaded
// from ChainState when the block starts, written back when it ends (and
// around a frame that takes the scalar path), so that between blocks
// ChainState is the whole truth. A local of processReplacing whose address
// never escapes, so that the compiler may keep it in registers.
struct BlockLanes {
  Double2 gain;
  DetectorLanes detector;
  HighPassLanes curve;
  std::array<BandPairLanes, 3> bands;  // highs, mids, lows

  explicit BlockLanes(const ChainState& st) {
    gain = Double2::of(st.gainLeft, st.gainRight);
    detector.load(st.detectorHighPass);
    curve.load(st.curveHighPass);
    for (int32_t pair = 0; pair < 3; ++pair) {
      bands[pair].load(st.bandFilters[2 * pair], st.bandFilters[2 * pair + 1]);
    }
  }
  void store(ChainState& st) const {
    gain.store(st.gainLeft, st.gainRight);
    detector.store(st.detectorHighPass);
    curve.store(st.curveHighPass);
    for (int32_t pair = 0; pair < 3; ++pair) {
      bands[pair].store(st.bandFilters[2 * pair], st.bandFilters[2 * pair + 1]);
    }
  }

  // Frames from now on whose detector path needs no band refresh.
  int32_t fastFrames(const PreparedChain& p) const {
    int32_t n = INT32_MAX;
    if (!p.compressorOn) return n;
    for (int32_t pair = 0; pair < 3; ++pair) {
      if (!p.bandOn[pair]) continue;
      n = std::min(n, bands[pair].fastCalls(peakBandRefreshLimit(2 * pair),
                                            peakBandRefreshLimit(2 * pair + 1)));
    }
    return n;
  }
};

template <int32_t kPair>
SKARNEL_INLINE bool runBandPair(BandPairLanes& lanes, std::array<PeakBand, kNumBands>& records,
                                Double2& d) {
  constexpr int32_t kLeft = 2 * kPair;
  return lanes.filter(d, d, records[kLeft], records[kLeft + 1], peakBandRefreshLimit(kLeft),
                      peakBandRefreshLimit(kLeft + 1));
}

// The frames of one stretch with unchanging settings and no band refresh, in
// three stages that overlap from frame to frame: the detector (A) runs kLead
// frames ahead of the envelope and gain stage (B), and the curve and clip
// stage (C) kLag frames behind it. Within one step the three work on
// different frames and do not wait for one another, so the processor runs
// them side by side while the envelope's frame-to-frame dependency sets the
// pace. All stages of a frame use the stretch's settings: before frame t's
// first stage, `fresh()` asks whether new settings have arrived, and if so
// the stretch ends before frame t (the frames before it are completed first).
// It also ends after a frame on which a band was marked for redesign.
// Answers the first frame not processed.
template <int kLead, int kLag, typename Fresh>
SKARNEL_INLINE int32_t runStretch(BlockLanes& lanes, std::array<PeakBand, kNumBands>& records,
                                  const PreparedChain& p, const float* inLeft, const float* inRight,
                                  float* outLeft, float* outRight, int32_t begin, int32_t end,
                                  Fresh fresh) {
  constexpr int32_t kRing = 4;  // > kLead and > kLag
  static_assert(kLead < kRing && kLag < kRing);
  Double2 detected[kRing];
  Double2 gained[kRing];
  int32_t stop = end;
  bool bandsFine = true;
  for (int32_t t = begin;; ++t) {
    if (t < stop && t > begin && (!bandsFine || fresh())) stop = t;
    const int32_t a = t;
    const int32_t b = t - kLead;
    const int32_t c = b - kLag;
    if (c >= stop) break;
    if (a < stop && p.compressorOn) {
      const float rawLeft = inLeft[a];
      const float rawRight = inRight[a];
      Double2 d = lanes.detector.process(Double2::fromFloats(rawLeft, rawRight), rawLeft, rawRight);
      if (p.bandOn[0]) bandsFine &= runBandPair<0>(lanes.bands[0], records, d);
      if (p.bandOn[1]) bandsFine &= runBandPair<1>(lanes.bands[1], records, d);
      if (p.bandOn[2]) bandsFine &= runBandPair<2>(lanes.bands[2], records, d);
      detected[a % kRing] = d;
    }
    if (b >= begin && b < stop) {
      if (p.compressorOn) {
        if (p.linked) lanes.gain = linkLanes(lanes.gain);
        lanes.gain = envelopeLanes(lanes.gain, detected[b % kRing], p);
      } else {
        lanes.gain = Double2::both(1.0f);
      }
      gained[b % kRing] = gainLanes(lanes.gain, Double2::fromFloats(inLeft[b], inRight[b]), p);
    }
    if (c >= begin) {
      Double2 w = gained[c % kRing];
      if (p.curveOn) w = lanes.curve.process(shapeCurveLanes(w, p));
      w = clipLanes(w, p.clipCurve);
      w.store(outLeft[c], outRight[c]);
    }
  }
  return stop;
}

}  // namespace

#ifndef SKARNEL_LEAD
#define SKARNEL_LEAD 1
#endif
#ifndef SKARNEL_LAG
#define SKARNEL_LAG 1
#endif

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames) {
  if (frames <= 0) return;
  const DenormalsOff denormalsOff;
  // A block runs at one sample rate: the one set when it starts.
  const float rate = sampleRate_.load(std::memory_order_relaxed);
  const float* inLeft = inputs[0];
  const float* inRight = inputs[1];
  float* outLeft = outputs[0];
  float* outRight = outputs[1];
  BlockLanes lanes(state_);
  const auto fresh = [this] { return exchange_.hasFresh(); };
  int32_t frame = 0;
  while (frame < frames) {
    if (fresh()) {
      settings_ = exchange_.takeFresh();
      state_.detectorHighPass.left = state_.detectorHighPass.right = settings_.detector;
      lanes.detector.setCoefficients(settings_.detector);
    }
    const PreparedChain p(settings_);
    const int32_t fast = lanes.fastFrames(p);
    if (fast == 0) {
      // A band refreshes, or is not designed: this frame goes the scalar way.
      lanes.store(state_);
      const StereoFrame y = processFrame(state_, settings_, rate, inLeft[frame], inRight[frame]);
      outLeft[frame] = y.left;
      outRight[frame] = y.right;
      lanes = BlockLanes(state_);
      ++frame;
      continue;
    }
    // Both inputs of a frame are read before its outputs are written, and no
    // stage reads a frame after it has been written: in place is safe.
    const int32_t end = frames - frame > fast ? frame + fast : frames;
    frame = runStretch<SKARNEL_LEAD, SKARNEL_LAG>(lanes, state_.bandFilters, p, inLeft, inRight,
                                                  outLeft, outRight, frame, end, fresh);
  }
  lanes.store(state_);
}

void Engine::getParameterName(int32_t index, char* text) const {
  if (!isParameterIndex(index) || text == nullptr) return;
  writeText(text, kParameterNames[index]);
}

void Engine::getParameterLabel(int32_t index, char* label) const {
  if (!isParameterIndex(index) || label == nullptr) return;
  writeText(label, kParameterLabels[index]);
}

void Engine::getParameterDisplay(int32_t index, char* text) const {
  if (!isParameterIndex(index) || text == nullptr) return;
  const float value = derived_[index];
  switch (index) {
    case kThreshold:
    case kGain:
      writeLimitedText(text, formatDecibel(value), kValueTextLimit);
      break;
    case kRatio:
      writeText(text, formatRatio(value).c_str());
      break;
    case kClip:
      writeText(text, clipModeText(value));
      break;
    default:
      writeLimitedText(text, formatOneDecimal(value), kValueTextLimit);
      break;
  }
}

}  // namespace skarnel
