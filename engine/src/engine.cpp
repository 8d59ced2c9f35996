#include "skarnel/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "skarnel/bit_cast.h"
#include "skarnel/chain_constants.h"
#include "skarnel/parameter_info.h"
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
  return (static_cast<uint64_t>(bitCast<uint32_t>(value)) << 32) | bitCast<uint32_t>(sampleRate);
}

float slotValue(uint64_t slot) { return bitCast<float>(static_cast<uint32_t>(slot >> 32)); }

float slotRate(uint64_t slot) { return bitCast<float>(static_cast<uint32_t>(slot)); }

// A rate word: the rate's float bits below, the number of the setSampleRate
// call that stored it above.
uint64_t packRate(uint32_t number, float rate) {
  return (static_cast<uint64_t>(number) << 32) | bitCast<uint32_t>(rate);
}

float rateOf(uint64_t word) { return slotRate(word); }

// Whether rate word a was stored after b (the count may wrap).
bool newerRate(uint64_t a, uint64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a >> 32) - static_cast<uint32_t>(b >> 32)) > 0;
}

// The detector high-pass as designed when Big freq. was set, from the
// slot's value mapped to hertz.
HighPassCoefficients designDetector(float bigFreqHz, uint64_t bigFreqSlot) {
  return designHighPass(bigFreqHz, slotRate(bigFreqSlot));
}

RefreshProducts computeProducts(const std::array<float, kNumParams>& derived, double rate) {
  RefreshProducts p;
  p.attackStep = static_cast<float>(kAttackConstant / static_cast<double>(derived[kAttack]) / rate);
  p.releaseStep =
      static_cast<float>(kReleaseConstant / static_cast<double>(derived[kRelease]) / rate);
  p.ratioComplement = static_cast<float>(1.0f - static_cast<double>(derived[kRatio]));
  p.curveAmount =
      static_cast<float>(static_cast<double>(derived[kCurveShape]) * kCurvePercentToAmount);
  return p;
}

}  // namespace

Engine::Engine()
    : sampleRate_(packRate(0, kDefaultSampleRate)), productRate_(packRate(0, kDefaultSampleRate)) {
  designHighPass(state_.curveHighPass, kCurveHighPassHz, kDefaultSampleRate);
  state_.gainLeft = state_.gainRight = 0.1f;
  for (int32_t i = 0; i < kNumParams; ++i) setParameter(i, kDefaultValues[i]);
  state_.bandFilters.fill(PeakBand{});
  takeUpSettings(true);
  state_.detectorHighPass.left = state_.detectorHighPass.right = settings_.detector;
}

void Engine::reset() {
  ChainState fresh;
  fresh.curveHighPass.left = state_.curveHighPass.left;
  fresh.curveHighPass.right = state_.curveHighPass.right;
  fresh.detectorHighPass.left = fresh.detectorHighPass.right = settings_.detector;
  state_ = fresh;
  silence_ = SilentFixedPoint{};  // the fixed point was one of the old state's
}

void Engine::setParameter(int32_t index, float value) {
  if (isParameterIndex(index)) {
    parameterSlots_[index].store(packSlot(value, sampleRate()), std::memory_order_release);
  }
  refreshDerived();
}

float Engine::getParameter(int32_t index) const {
  return isParameterIndex(index) ? slotValue(parameterSlots_[index]) : 0.0f;
}

void Engine::setSampleRate(float sampleRate) {
  uint64_t word = sampleRate_.load();
  while (!sampleRate_.compare_exchange_weak(
      word, packRate(static_cast<uint32_t>(word >> 32) + 1, sampleRate))) {
  }
}

float Engine::sampleRate() const { return rateOf(sampleRate_.load(std::memory_order_relaxed)); }

void Engine::refreshDerived() {
  // The newest rate wins. The exchange fails only when another change took
  // up a rate meanwhile, and stops once that rate is as new as this one:
  // with no setSampleRate in between, at most once.
  const uint64_t rate = sampleRate_.load();
  uint64_t taken = productRate_.load();
  while (newerRate(rate, taken) && !productRate_.compare_exchange_weak(taken, rate)) {
  }
  changes_.fetch_add(1, std::memory_order_release);
}

void Engine::takeUpSettings(bool all) {
  silence_.reached = false;
  takenChanges_ = changes_.load(std::memory_order_acquire);
  for (int32_t i = 0; i < kNumParams; ++i) {
    const uint64_t slot = parameterSlots_[i].load(std::memory_order_acquire);
    if (!all && slot == takenSlots_[i]) continue;
    takenSlots_[i] = slot;
    takenDerived_[i] = mapParameter(i, slotValue(slot));
    if (i == kBigFreq) settings_.detector = designDetector(takenDerived_[i], slot);
  }
  const auto& derived = takenDerived_;
  settings_.thresholdLevel = derived[kThreshold];
  settings_.stereoLinkMode = derived[kStereoLink];
  settings_.highsDb = derived[kAffectHighs];
  settings_.midsDb = derived[kAffectMids];
  settings_.lowsDb = derived[kAffectLows];
  settings_.ratioRoot = derived[kRatio];
  settings_.outputGain = derived[kGain];
  settings_.clipMode = derived[kClip];
  settings_.products = computeProducts(derived, rateOf(productRate_.load()));
}

RefreshProducts Engine::refreshProducts() const {
  std::array<float, kNumParams> derived{};
  for (int32_t i = 0; i < kNumParams; ++i) derived[i] = derivedSetting(i);
  return computeProducts(derived, rateOf(productRate_.load()));
}

HighPassCoefficients Engine::detectorCoefficients() const {
  const uint64_t slot = parameterSlots_[kBigFreq];
  return designDetector(mapParameter(kBigFreq, slotValue(slot)), slot);
}

float Engine::derivedSetting(int32_t index) const {
  return isParameterIndex(index) ? mapParameter(index, slotValue(parameterSlots_[index])) : 0.0f;
}

float Engine::processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth) {
  silence_.reached = false;
  return state_.bandFilters[band].process(peakBandRefreshLimit(band), x, gainDb, freqHz, bandwidth,
                                          sampleRate());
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
  const ShortText shown = settingText(index, derivedSetting(index));
  switch (parameterDescription(index).kind) {
    case DisplayKind::kRatio:
    case DisplayKind::kChoice:
      writeText(text, shown.c_str());
      break;
    case DisplayKind::kDecibels:
    case DisplayKind::kNumber:
      writeLimitedText(text, shown, kValueTextLimit);
      break;
  }
}

}  // namespace skarnel
