/*
 * Turns the C calls a host makes on an AEffect record into virtual calls on the object behind it.
 * The constructor fills the record with the static entries and a pointer back to the object, which
 * the forwarding entries fetch through instanceOf. AudioEffectX answers a dispatcher request from
 * its own table first and hands an opcode it has no handler for to AudioEffect. The tables are
 * constants shared by all instances; whatever changes lives in the object. effClose deletes that
 * object and the record inside it, so it has to be the host's last call.
 */
#include "audio_effect.h"

#include <array>

#include "skarnel/texts.h"

namespace skarnel::shell {

namespace {

// Opcodes 0 to 79 have a table slot; every other one answers 0.
constexpr int32_t kOpcodeSlots = vst2::effGetNumMidiOutputChannels + 1;

// A table made with {} starts with null in each slot, and null is what marks an opcode without a
// handler.
template <typename Handler>
using HandlerTable = std::array<Handler, kOpcodeSlots>;

// The bare pointer carries no length, so the table passed in must have kOpcodeSlots entries.
template <typename Handler>
Handler lookUp(const Handler* table, int32_t opcode) {
  // The opcode comes from the host, so both ends are checked before indexing: -1 and 80 give null,
  // 79 reads the last slot.
  return opcode >= 0 && opcode < kOpcodeSlots ? table[opcode] : nullptr;
}

// The object behind a record, or null for a record that is not ours to
// touch (null, or not a VST 2.4 record).
AudioEffect* instanceOf(vst2::AEffect* effect) {
  if (effect == nullptr || effect->magic != vst2::kEffectMagic) return nullptr;
  // The constructor stored an AudioEffect pointer in object, so the cast back must name that same
  // class and not a derived one.
  return static_cast<AudioEffect*>(effect->object);
}

}  // namespace

// ---------------------------------------------------------------------------
// Record entries. Each recovers the object, checks it and forwards.

extern "C" {

static intptr_t VST2_CALL dispatcherEntry(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt) {
  AudioEffect* instance = instanceOf(effect);
  if (instance == nullptr) return 0;
  // A virtual call, so an AudioEffectX starts in its own table. After effClose the instance no
  // longer exists, so nothing may use it once this returns.
  return instance->dispatcher(opcode, Request{index, value, ptr, opt});
}

static void VST2_CALL processReplacingEntry(vst2::AEffect* effect, float** inputs, float** outputs,
                                            int32_t sampleFrames) {
  AudioEffect* instance = instanceOf(effect);
  // Only the two arrays are checked here. The channel pointers in them and sampleFrames reach the
  // override as the host sent them.
  if (instance == nullptr || inputs == nullptr || outputs == nullptr) return;
  instance->processReplacing(inputs, outputs, sampleFrames);
}

// The deprecated accumulating entry and the double-precision one: the
// plug-in offers neither, but hosts call them without looking at the flags,
// so they exist and leave the outputs as they are.
static void VST2_CALL processEntry(vst2::AEffect* /*effect*/, float** /*inputs*/,
                                   float** /*outputs*/, int32_t /*sampleFrames*/) {}

static void VST2_CALL processDoubleReplacingEntry(vst2::AEffect* /*effect*/, double** /*inputs*/,
                                                  double** /*outputs*/, int32_t /*sampleFrames*/) {}

// The index is forwarded without a range check, so an override has to cope with numbers outside 0
// to numParams - 1. The same holds for getParameter and the parameter texts.
static void VST2_CALL setParameterEntry(vst2::AEffect* effect, int32_t index, float value) {
  AudioEffect* instance = instanceOf(effect);
  if (instance != nullptr) instance->setParameter(index, value);
}

static float VST2_CALL getParameterEntry(vst2::AEffect* effect, int32_t index) {
  AudioEffect* instance = instanceOf(effect);
  return instance != nullptr ? instance->getParameter(index) : 0.0f;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// AudioEffect

AudioEffect::AudioEffect(vst2::HostCallback audioMasterCallback, int32_t programs,
                         int32_t parameters)
    : audioMaster(audioMasterCallback), numPrograms(programs), numParams(parameters) {
  // The record is zeroed before this body runs. Fields not set here, such as flags, numInputs and
  // uniqueID, stay 0 until the derived constructor calls the identity setters.
  cEffect.magic = vst2::kEffectMagic;
  cEffect.dispatcher = dispatcherEntry;
  cEffect.process = processEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  // The count is kept twice: the record's copy is for the host, the member is what effSetProgram
  // checks against.
  cEffect.numPrograms = programs;
  cEffect.numParams = parameters;
  cEffect.ioRatio = 1.0f;
  // This back pointer is why the class cannot be copied: a copied record would still lead to the
  // old object.
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

void AudioEffect::processReplacing(float** /*inputs*/, float** /*outputs*/,
                                   int32_t /*sampleFrames*/) {}
void AudioEffect::setParameter(int32_t /*index*/, float /*value*/) {}
float AudioEffect::getParameter(int32_t /*index*/) const { return 0.0f; }
void AudioEffect::setProgramName(const char* /*name*/) {}
void AudioEffect::getProgramName(char* /*name*/) const {}
void AudioEffect::getParameterLabel(int32_t /*index*/, char* /*label*/) const {}
void AudioEffect::getParameterDisplay(int32_t /*index*/, char* /*text*/) const {}
void AudioEffect::getParameterName(int32_t /*index*/, char* /*text*/) const {}

// A null text returns before anything is formatted. The limit leaves out the closing zero, so a
// limit of 8 needs 9 bytes.
void AudioEffect::float2string(float value, char* text, int32_t limit) {
  if (text != nullptr) writeLimitedText(text, formatOneDecimal(value, limit), limit);
}

void AudioEffect::dB2string(float value, char* text, int32_t limit) {
  if (text != nullptr) writeLimitedText(text, formatDecibel(value, limit), limit);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, const Request& request) {
  const Handler handler = lookUp(handlers(), opcode);
  return handler != nullptr ? handler(*this, request) : 0;
}

// The host may pass null for any pointer; every handler that writes or reads
// through request.ptr checks it first and then does nothing.
const AudioEffect::Handler* AudioEffect::handlers() {
  // The lambda builds the table at compile time, so no request pays for setting it up. The
  // handlers must capture nothing, or they would not convert to plain function pointers.
  static constexpr HandlerTable<Handler> table = [] {
    HandlerTable<Handler> t{};
    t[vst2::effOpen] = [](AudioEffect& e, const Request&) -> intptr_t {
      e.open();
      return 0;
    };
    // The record goes with the object: nothing may touch either afterwards.
    t[vst2::effClose] = [](AudioEffect& e, const Request&) -> intptr_t {
      // close runs while the derived object is still whole, so an override may use its members.
      e.close();
      // The virtual destructor lets this release the derived object too. The instance must have
      // come from new, as in VSTPluginMain.
      delete &e;
      return 1;
    };
    t[vst2::effSetProgram] = [](AudioEffect& e, const Request& r) -> intptr_t {
      // The range is checked on the full value before it is narrowed. On a 64-bit build 4294967296
      // would otherwise become 0 and select the first program.
      if (r.value >= 0 && r.value < e.numPrograms) e.setProgram(static_cast<int32_t>(r.value));
      return 0;
    };
    t[vst2::effGetProgram] = [](AudioEffect& e, const Request&) -> intptr_t {
      return e.getProgram();
    };
    t[vst2::effSetProgramName] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.ptr != nullptr) e.setProgramName(static_cast<const char*>(r.ptr));
      return 0;
    };
    // No buffer size comes with the request, so an override has to keep to the interface's length
    // for the text by itself.
    t[vst2::effGetProgramName] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.ptr != nullptr) e.getProgramName(static_cast<char*>(r.ptr));
      return 0;
    };
    t[vst2::effGetParamLabel] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.ptr != nullptr) e.getParameterLabel(r.index, static_cast<char*>(r.ptr));
      return 0;
    };
    t[vst2::effGetParamDisplay] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.ptr != nullptr) e.getParameterDisplay(r.index, static_cast<char*>(r.ptr));
      return 0;
    };
    t[vst2::effGetParamName] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.ptr != nullptr) e.getParameterName(r.index, static_cast<char*>(r.ptr));
      return 0;
    };
    t[vst2::effSetSampleRate] = [](AudioEffect& e, const Request& r) -> intptr_t {
      // The rate travels in opt, the one float among the arguments; the block size below comes in
      // value.
      e.setSampleRate(r.opt);
      return 0;
    };
    t[vst2::effSetBlockSize] = [](AudioEffect& e, const Request& r) -> intptr_t {
      e.setBlockSize(static_cast<int32_t>(r.value));
      return 0;
    };
    t[vst2::effMainsChanged] = [](AudioEffect& e, const Request& r) -> intptr_t {
      if (r.value != 0) {
        e.resume();
      } else {
        e.suspend();
      }
      return 0;
    };
    t[vst2::effIdentify] = [](AudioEffect&, const Request&) -> intptr_t {
      return vst2::kEffectIdentify;
    };
    return t;
  }();
  return table.data();
}

// ---------------------------------------------------------------------------
// AudioEffectX

bool AudioEffectX::getEffectName(char* /*name*/) const { return false; }
// The handler turns false into 0, so an override that has written its text must return true.
bool AudioEffectX::getVendorString(char* /*text*/) const { return false; }
bool AudioEffectX::getProductString(char* /*text*/) const { return false; }

bool AudioEffectX::getSpeakerArrangement(vst2::VstSpeakerArrangement** input,
                                         vst2::VstSpeakerArrangement** output) const {
  if (input != nullptr) *input = nullptr;
  if (output != nullptr) *output = nullptr;
  return false;
}

// A slot filled in both tables is answered here alone. The base call must stay qualified, because
// a plain dispatcher call would come back to this override without end.
intptr_t AudioEffectX::dispatcher(int32_t opcode, const Request& request) {
  const Handler handler = lookUp(handlers(), opcode);
  return handler != nullptr ? handler(*this, request) : AudioEffect::dispatcher(opcode, request);
}

// As for the base: a null request.ptr (or a null address in request.value)
// is never written through.
const AudioEffectX::Handler* AudioEffectX::handlers() {
  // A null slot here means that the base is asked, not that the answer is 0.
  static constexpr HandlerTable<Handler> table = [] {
    HandlerTable<Handler> t{};
    t[vst2::effCanBeAutomated] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      return e.canParameterBeAutomated(r.index) ? 1 : 0;
    };
    t[vst2::effGetPlugCategory] = [](AudioEffectX& e, const Request&) -> intptr_t {
      return e.getPlugCategory();
    };
    t[vst2::effGetEffectName] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      // The null test comes first and stops the call, so an override never gets a null buffer from
      // here. The answer is 1 only when the override returns true.
      return r.ptr != nullptr && e.getEffectName(static_cast<char*>(r.ptr)) ? 1 : 0;
    };
    t[vst2::effGetVendorString] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      return r.ptr != nullptr && e.getVendorString(static_cast<char*>(r.ptr)) ? 1 : 0;
    };
    t[vst2::effGetProductString] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      return r.ptr != nullptr && e.getProductString(static_cast<char*>(r.ptr)) ? 1 : 0;
    };
    t[vst2::effGetVendorVersion] = [](AudioEffectX& e, const Request&) -> intptr_t {
      return e.getVendorVersion();
    };
    t[vst2::effCanDo] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      return r.ptr != nullptr ? e.canDo(static_cast<const char*>(r.ptr)) : 0;
    };
    t[vst2::effGetTailSize] = [](AudioEffectX& e, const Request&) -> intptr_t {
      return e.getTailSize();
    };
    t[vst2::effGetVstVersion] = [](AudioEffectX& e, const Request&) -> intptr_t {
      return e.getVstVersion();
    };
    t[vst2::effGetCurrentMidiProgram] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      // index carries the channel. The default answer of -1 differs from the 0 an opcode without a
      // handler gives.
      return e.getCurrentMidiProgram(r.index);
    };
    // value and ptr carry the addresses of the input and output arrangement
    // pointers; either may be null.
    t[vst2::effGetSpeakerArrangement] = [](AudioEffectX& e, const Request& r) -> intptr_t {
      // The bool result is dropped: the host gets 0 either way and reads the outcome from the two
      // pointers.
      e.getSpeakerArrangement(reinterpret_cast<vst2::VstSpeakerArrangement**>(r.value),
                              static_cast<vst2::VstSpeakerArrangement**>(r.ptr));
      return 0;
    };
    t[vst2::effSetTotalSampleToProcess] = [](AudioEffectX&, const Request& r) -> intptr_t {
      return r.value;
    };
    return t;
  }();
  return table.data();
}

// ---------------------------------------------------------------------------

void copyFixedText(char* destination, const char* text, int32_t limit) {
  if (destination == nullptr) return;
  int32_t i = 0;
  // The limit is tested before text[i] is read, so a text of limit or more characters needs no
  // closing zero. A null text copies nothing.
  for (; text != nullptr && i < limit && text[i] != '\0'; ++i) destination[i] = text[i];
  // Goes on from where the copy stopped. With limit 4, "ab" gets zeros at 2, 3 and 4, and "abcdef"
  // gets one at 4.
  for (; i <= limit; ++i) destination[i] = '\0';
}

}  // namespace skarnel::shell
