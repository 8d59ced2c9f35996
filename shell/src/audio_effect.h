// AudioEffect and AudioEffectX: our binding of the VST 2.4 binary interface
// to a C++ object. The object owns the AEffect record that the host holds;
// the record's entries are extern "C" trampolines that recover the object
// from AEffect::object and forward each request to one virtual operation.
// The dispatcher looks its opcode up in a table of small handlers; opcodes
// without a handler answer 0 and change nothing.
//
// Threading contract (the host's, restated for the binding)
// - [audio thread] processReplacing.
// - [any thread] setParameter, getParameter and the parameter texts.
// - [control thread] every other dispatcher request, one at a time.
// Nothing here takes a lock, allocates, or calls the host after the entry.
#pragma once

#include <cstdint>

#include "vst2/abi.h"

namespace skarnel::shell {

// A dispatcher request's arguments, as the host sent them.
struct Request {
  int32_t index;
  intptr_t value;
  void* ptr;
  float opt;
};

// ---------------------------------------------------------------------------
// AudioEffect: the base binding. Holds the host callback, the rate and block
// size, the program count and number, and the record.
class AudioEffect {
 public:
  AudioEffect(vst2::HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect() = default;
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // The record the host drives; it lives as long as the object.
  vst2::AEffect* getAeffect() { return &cEffect; }

  // Host-facing operations. The base answers as a plug-in without any of
  // them would: nothing is processed, stored or written.
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
  virtual void setParameter(int32_t index, float value);
  virtual float getParameter(int32_t index) const;
  virtual void setProgramName(const char* name);
  virtual void getProgramName(char* name) const;
  virtual void getParameterLabel(int32_t index, char* label) const;
  virtual void getParameterDisplay(int32_t index, char* text) const;
  virtual void getParameterName(int32_t index, char* text) const;

  virtual void open() {}
  virtual void close() {}
  virtual void setProgram(int32_t program) { curProgram = program; }
  virtual int32_t getProgram() const { return curProgram; }
  virtual void setSampleRate(float newRate) { sampleRate = newRate; }
  virtual void setBlockSize(int32_t newSize) { blockSize = newSize; }
  virtual void suspend() {}
  virtual void resume() {}

  // One dispatcher request; the base knows the opcodes of the original
  // interface (below effGetEffectName).
  virtual intptr_t dispatcher(int32_t opcode, const Request& request);

  // The base's value texts, cut to `limit` characters: "%.1f" with exact
  // halves away from zero, and the level in dB with a sign ("-oo" for 0 and
  // below). `text` needs limit + 1 bytes.
  static void float2string(float value, char* text, int32_t limit);
  static void dB2string(float value, char* text, int32_t limit);

 protected:
  // Identity setters for the derived class's constructor.
  void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
  void canProcessReplacing() { cEffect.flags |= vst2::effFlagsCanReplacing; }
  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }

  vst2::HostCallback audioMaster;
  float sampleRate = 44100.0f;  // Hz
  int32_t blockSize = 1024;     // frames; stored, never read
  int32_t numPrograms;
  int32_t numParams;
  int32_t curProgram = 0;
  void* editor = nullptr;  // there is no editor
  vst2::AEffect cEffect{};

 private:
  using Handler = intptr_t (*)(AudioEffect& effect, const Request& request);
  static const Handler* handlers();
};

// ---------------------------------------------------------------------------
// AudioEffectX: the 2.x extensions: identity strings, versions, category,
// capabilities, speaker arrangements and the later host requests.
class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  virtual bool getEffectName(char* name) const;
  virtual bool getVendorString(char* text) const;
  virtual bool getProductString(char* text) const;
  virtual int32_t getVendorVersion() const { return 0; }

  virtual int32_t getVstVersion() const { return vst2::kVstVersion; }
  virtual int32_t getPlugCategory() const { return vst2::kPlugCategUnknown; }
  virtual int32_t getTailSize() const { return 0; }
  virtual bool canParameterBeAutomated(int32_t /*index*/) const { return true; }
  virtual int32_t canDo(const char* /*text*/) const { return 0; }
  // The plug-in offers no arrangement: both pointers the host passes the
  // addresses of are set to null.
  virtual bool getSpeakerArrangement(vst2::VstSpeakerArrangement** input,
                                     vst2::VstSpeakerArrangement** output) const;
  virtual int32_t getCurrentMidiProgram(int32_t /*channel*/) const { return -1; }

  intptr_t dispatcher(int32_t opcode, const Request& request) override;

 private:
  using Handler = intptr_t (*)(AudioEffectX& effect, const Request& request);
  static const Handler* handlers();
};

// Writes `text` with limit N: its first N characters, zeros up to N bytes
// and a zero at position N, so exactly N + 1 bytes whatever its length.
void copyFixedText(char* destination, const char* text, int32_t limit);

}  // namespace skarnel::shell
