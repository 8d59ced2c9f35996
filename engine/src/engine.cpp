#include "skarnel/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "skarnel/texts.h"

namespace skarnel {

namespace {

constexpr float kCurveHighPassHz = 20.0f;

// A parameter's slot: its normalised value and the sample rate at the moment
// it was set, as float bits in one word, so that the two always belong to the
// same call even when several threads set the same parameter at once. Every
// derived setting is the mapping of the slot's value, so value and setting
// cannot disagree either.
uint64_t packSlot(float value, float sampleRate) {
  return (static_cast<uint64_t>(std::bit_cast<uint32_t>(value)) << 32) |
         std::bit_cast<uint32_t>(sampleRate);
}

float slotValue(uint64_t slot) { return std::bit_cast<float>(static_cast<uint32_t>(slot >> 32)); }

float slotRate(uint64_t slot) { return std::bit_cast<float>(static_cast<uint32_t>(slot)); }

// The detector high-pass as designed when Big freq. was set.
HighPassCoefficients designDetector(uint64_t bigFreqSlot) {
  return designHighPass(mapParameter(kBigFreq, slotValue(bigFreqSlot)), slotRate(bigFreqSlot));
}

}  // namespace

Engine::Engine() {
  designHighPass(state_.curveHighPass, kCurveHighPassHz, sampleRate_);
  state_.gainLeft = state_.gainRight = 0.1f;
  for (int32_t i = 0; i < kNumParams; ++i) setParameter(i, kDefaultValues[i]);
  state_.bandFilters.fill(PeakBand{});
  settings_ = exchange_.takeFresh();
  state_.detectorHighPass.left = state_.detectorHighPass.right = settings_.detector;
}

void Engine::setParameter(int32_t index, float value) {
  if (isParameterIndex(index)) {
    parameterSlots_[index] = packSlot(value, sampleRate_);
  }
  refreshDerived();
}

float Engine::getParameter(int32_t index) const {
  return isParameterIndex(index) ? slotValue(parameterSlots_[index]) : 0.0f;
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

Engine::ParameterSnapshot Engine::snapshot() const {
  ParameterSnapshot snap;
  for (int32_t i = 0; i < kNumParams; ++i) {
    const uint64_t slot = parameterSlots_[i];
    snap.derived[i] = mapParameter(i, slotValue(slot));
    if (i == kBigFreq) snap.detector = designDetector(slot);
  }
  snap.productRate = productRate_;
  return snap;
}

ChainSettings Engine::buildSettings() const {
  const ParameterSnapshot snap = snapshot();
  ChainSettings s;
  s.thresholdLevel = snap.derived[kThreshold];
  s.stereoLinkMode = snap.derived[kStereoLink];
  s.highsDb = snap.derived[kAffectHighs];
  s.midsDb = snap.derived[kAffectMids];
  s.lowsDb = snap.derived[kAffectLows];
  s.ratioRoot = snap.derived[kRatio];
  s.outputGain = snap.derived[kGain];
  s.clipMode = snap.derived[kClip];
  s.products = refreshProducts(snap);
  s.detector = snap.detector;
  return s;
}

RefreshProducts Engine::refreshProducts(const ParameterSnapshot& snap) {
  const double rate = snap.productRate;
  const auto& derived = snap.derived;
  RefreshProducts p;
  p.attackStep = static_cast<float>(34.0f / static_cast<double>(derived[kAttack]) / rate);
  p.releaseStep = static_cast<float>(112.0f / static_cast<double>(derived[kRelease]) / rate);
  p.ratioComplement = static_cast<float>(1.0f - static_cast<double>(derived[kRatio]));
  p.curveAmount = static_cast<float>(static_cast<double>(derived[kCurveShape]) * 0.01f);
  return p;
}

RefreshProducts Engine::refreshProducts() const { return refreshProducts(snapshot()); }

HighPassCoefficients Engine::detectorCoefficients() const {
  return designDetector(parameterSlots_[kBigFreq]);
}

float Engine::derivedSetting(int32_t index) const {
  return isParameterIndex(index) ? mapParameter(index, slotValue(parameterSlots_[index])) : 0.0f;
}

float Engine::processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth) {
  return state_.bandFilters[band].process(peakBandRefreshLimit(band), x, gainDb, freqHz, bandwidth,
                                          sampleRate_.load(std::memory_order_relaxed));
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
  const float value = derivedSetting(index);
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
