// AGain: the Skarnel plug-in object. One instance per host request to the
// entry; it carries the compressor engine, the single program's name and,
// through its bases, the AEffect record the host drives. All of its state is
// inside the object, so deleting it (at effClose) releases everything.
#pragma once

#include <cstdint>

#include "audio_effect.h"
#include "skarnel/engine.h"

namespace skarnel::shell {

#ifndef SKARNEL_EFFECT_NAME
#error "SKARNEL_EFFECT_NAME must give the effect name, which carries the version"
#endif

// Identity the host reads.
constexpr const char* kEffectName = SKARNEL_EFFECT_NAME;
constexpr const char* kVendorString = "Orvantis";
constexpr const char* kProductString = "Brenmark";
constexpr int32_t kVendorVersion = 1000;
constexpr int32_t kUniqueId = vst2::fourCharCode('S', 'k', 'r', 'l');
constexpr const char* kDefaultProgramName = "Default";

class AGain final : public AudioEffectX {
 public:
  explicit AGain(vst2::HostCallback hostCallback);

  // [audio thread]
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  // [any thread]
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) const override;
  // [control thread]
  void setProgramName(const char* name) override;
  void getProgramName(char* name) const override;
  // [any thread]
  void getParameterLabel(int32_t index, char* label) const override;
  void getParameterDisplay(int32_t index, char* text) const override;
  void getParameterName(int32_t index, char* text) const override;
  // [control thread]
  bool getEffectName(char* name) const override;
  bool getVendorString(char* text) const override;
  bool getProductString(char* text) const override;
  int32_t getVendorVersion() const override { return kVendorVersion; }
  // The engine keeps its own copy of the rate, the one its parameter side
  // and its bands read; the base's copy is kept in step.
  void setSampleRate(float newRate) override;

  // [audio thread] One sample through peaking band 0 to 5.
  virtual float processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth);
  // [any thread] Recomputes the per-sample factors from the derived settings.
  virtual void refreshDerived();

 private:
  Engine engine_;
  char programName_[vst2::kVstMaxProgNameLen + 1];
};

}  // namespace skarnel::shell
