// ReferenceChain: the compressor written out literally from its processing
// rules, step by step, for the engine to be held to bit for bit. It keeps one
// field per stored value, divides the band coefficients by a0 on every call,
// evaluates every mapping with the library's pow, and has no guard against
// non-finite values, so it is only fed finite signals and settings. Blocks run
// with flush-to-zero and denormals-are-zero, as the engine's do.
#pragma once

#include <array>
#include <cstdint>

namespace skarnel::testing {

class ReferenceChain {
 public:
  ReferenceChain();

  void setParameter(int32_t index, float value);
  void setSampleRate(float rate) { sampleRate_ = rate; }
  void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
               int32_t frames);

  float derived(int32_t index) const { return derived_[index]; }
  float attackStep() const { return attackStep_; }
  float releaseStep() const { return releaseStep_; }
  float ratioComplement() const { return ratioComplement_; }
  float curveAmount() const { return curveAmount_; }
  float gainLeft() const { return gainLeft_; }
  float gainRight() const { return gainRight_; }

 private:
  // Fields in the order of the high-pass record: coefficients per channel,
  // then x1, y1 per channel and x0 per channel.
  struct HighPass {
    float b0Left = 0, b0Right = 0, b1Left = 0, b1Right = 0, a1Left = 0, a1Right = 0;
    float x1Left = 0, y1Left = 0, x1Right = 0, y1Right = 0, x0Left = 0, x0Right = 0;
  };
  struct Band {
    float b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
    float x0 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int32_t counter = 65535;
    bool designed = false;
  };

  static void design(HighPass& pair, float cornerHz, float sampleRate);
  static void runPair(HighPass& pair, float left, float right, float& outLeft, float& outRight);
  float runBand(int32_t k, float x, float gainDb, float freqHz, float bandwidth);
  void refreshDerived();
  static float clip(float w, float mode);

  std::array<float, 13> values_{};
  std::array<float, 13> derived_{};
  float sampleRate_ = 44100.0f;
  float attackStep_ = 0, releaseStep_ = 0, ratioComplement_ = 0, curveAmount_ = 0;
  float gainLeft_ = 0, gainRight_ = 0;
  float workLeft_ = 0, workRight_ = 0;
  HighPass detector_;
  HighPass curve_;
  std::array<Band, 6> bands_{};
};

}  // namespace skarnel::testing
