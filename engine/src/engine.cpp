#include "skarnel/engine.h"

#include <bit>
#include <cmath>

#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/texts.h"

namespace skarnel {

namespace {

// The compressor stage runs while the threshold level is below this.
constexpr float kCompressorLimit = 3.1f;
constexpr float kCurveHighPassHz = 20.0f;
constexpr float kBandwidth = 2.0f;
constexpr std::array<float, 3> kBandHz = {8000.0f, 1100.0f, 150.0f};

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

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames) {
  if (frames <= 0) return;
  const DenormalsOff denormalsOff;
  const float* inLeft = inputs[0];
  const float* inRight = inputs[1];
  float* outLeft = outputs[0];
  float* outRight = outputs[1];
  // A block runs at one sample rate: the one set when it starts.
  const float rate = sampleRate_.load(std::memory_order_relaxed);
  ChainState st = state_;

  for (int32_t i = 0; i < frames; ++i) {
    if (exchange_.hasFresh()) {
      settings_ = exchange_.takeFresh();
      st.detectorHighPass.left = st.detectorHighPass.right = settings_.detector;
    }
    const ChainSettings& s = settings_;
    // Both inputs are read before anything is written: in place is safe.
    float workLeft = inLeft[i];
    float workRight = inRight[i];

    if (s.thresholdLevel < kCompressorLimit) {
      if (s.stereoLinkMode > 0.0f) {
        const float m = static_cast<float>((static_cast<double>(st.gainLeft) + st.gainRight) * 0.5f);
        st.gainLeft = st.gainRight = m;
      }
      StereoFrame d = processHighPassPair(st.detectorHighPass, workLeft, workRight);
      const std::array<float, 3> bandDb = {s.highsDb, s.midsDb, s.lowsDb};
      for (int32_t pair = 0; pair < 3; ++pair) {
        if (!bandActive(bandDb[pair])) continue;
        const int32_t left = 2 * pair;
        d.left = st.bandFilters[left].process(peakBandRefreshLimit(left), d.left, bandDb[pair],
                                              kBandHz[pair], kBandwidth, rate);
        d.right = st.bandFilters[left + 1].process(peakBandRefreshLimit(left + 1), d.right,
                                                   bandDb[pair], kBandHz[pair], kBandwidth, rate);
      }
      st.gainLeft = updateEnvelope(st.gainLeft, d.left, s);
      st.gainRight = updateEnvelope(st.gainRight, d.right, s);
    } else {
      st.gainLeft = st.gainRight = 1.0f;
    }

    workLeft = applyGain(st.gainLeft, workLeft, s);
    workRight = applyGain(st.gainRight, workRight, s);

    const float k = s.products.curveAmount;
    if (k < -0.03f || k > 0.03f) {
      const double m = k * static_cast<double>(-0.95f);
      workLeft = shapeCurve(workLeft, m, k);
      workRight = shapeCurve(workRight, m, k);
      const StereoFrame c = processHighPassPair(st.curveHighPass, workLeft, workRight);
      workLeft = c.left;
      workRight = c.right;
    }

    workLeft = clipSample(workLeft, s.clipMode);
    workRight = clipSample(workRight, s.clipMode);

    outLeft[i] = workLeft;
    outRight[i] = workRight;
  }
  state_ = st;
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
