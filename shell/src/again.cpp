/*
 * Connects the host's plug-in interface to the engine. Audio, parameter values and parameter texts
 * are passed straight to engine_, which holds the parameter state, while the program name is kept
 * here and the effect, vendor and product names are constants. Texts are copied with
 * copyFixedText() and the VST 2 length limit for their kind. The sample rate is the one setting
 * given to both the base class and the engine.
 */
#include "again.h"

#include "skarnel/parameters.h"

namespace skarnel::shell {

namespace {
constexpr int32_t kNumPrograms = 1;
constexpr int32_t kNumChannels = 2;
}  // namespace

// The base comes first, so the engine is built at the base's 44100 Hz.
AGain::AGain(vst2::HostCallback hostCallback)
    : AudioEffectX(hostCallback, kNumPrograms, kNumAnnouncedParams) {
  setNumInputs(kNumChannels);
  setNumOutputs(kNumChannels);
  canProcessReplacing();
  setUniqueID(kUniqueId);
  // Gives the single program a name from the start, so a host may ask for it before it has set
  // one.
  copyFixedText(programName_, kDefaultProgramName, vst2::kVstMaxProgNameLen);
}

// Checks just the two channels announced in the constructor; `inputs` and `outputs` themselves
// must not be null. On the early return the output buffers keep what they held.
void AGain::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  // The host's arrays come unchecked; a missing channel means no block.
  if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr ||
      outputs[1] == nullptr) {
    return;
  }
  engine_.processReplacing(inputs, outputs, sampleFrames);
}

void AGain::setParameter(int32_t index, float value) { engine_.setParameter(index, value); }

float AGain::getParameter(int32_t index) const { return engine_.getParameter(index); }

void AGain::setProgramName(const char* name) {
  copyFixedText(programName_, name, vst2::kVstMaxProgNameLen);
}

// One name, whatever curProgram holds: there is one program.
void AGain::getProgramName(char* name) const {
  copyFixedText(name, programName_, vst2::kVstMaxProgNameLen);
}

void AGain::getParameterLabel(int32_t index, char* label) const {
  engine_.getParameterLabel(index, label);
}

void AGain::getParameterDisplay(int32_t index, char* text) const {
  engine_.getParameterDisplay(index, text);
}

void AGain::getParameterName(int32_t index, char* text) const {
  engine_.getParameterName(index, text);
}

bool AGain::getEffectName(char* name) const {
  copyFixedText(name, kEffectName, vst2::kVstMaxEffectNameLen);
  return true;
}

bool AGain::getVendorString(char* text) const {
  copyFixedText(text, kVendorString, vst2::kVstMaxVendorStrLen);
  return true;
}

bool AGain::getProductString(char* text) const {
  copyFixedText(text, kProductString, vst2::kVstMaxProductStrLen);
  return true;
}

void AGain::setSampleRate(float newRate) {
  // Both calls are needed: the base and the engine are told of the rate separately, and without
  // the second the engine would go on at its old one.
  AudioEffectX::setSampleRate(newRate);
  engine_.setSampleRate(newRate);
}

float AGain::processPeakBand(int32_t band, float x, float gainDb, float freqHz, float bandwidth) {
  return engine_.processPeakBand(band, x, gainDb, freqHz, bandwidth);
}

void AGain::refreshDerived() { engine_.refreshDerived(); }

}  // namespace skarnel::shell
