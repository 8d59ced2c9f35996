// The VST 2.4 binary interface as this project uses it: the AEffect record,
// the call signatures, opcodes and constants. Written from the interface's
// published facts; shared by the plug-in shell and the test host.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__)
// Only 32-bit x86 has several calling conventions to confuse; 64-bit Windows has a single default
// one, so the macro can stay empty there.
#define VST2_CALL __cdecl
#else
#define VST2_CALL
#endif

namespace vst2 {

// Declares the record and call signatures that join a VST 2.4 plug-in and its host. The host calls
// the entry function with its own callback and gets back an AEffect, whose magic it can check
// before using the function pointers. Audio and parameter values go through dedicated pointers,
// and the other requests go through the dispatcher, where an opcode decides what index, value, ptr
// and opt mean. Every call passes the AEffect back, so the plug-in can find its instance.
struct AEffect;

using HostCallback = intptr_t(VST2_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t(VST2_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                            intptr_t value, void* ptr, float opt);
using ProcessProc = void(VST2_CALL*)(AEffect* effect, float** inputs, float** outputs,
                                     int32_t sampleFrames);
using ProcessDoubleProc = void(VST2_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                           int32_t sampleFrames);
using SetParameterProc = void(VST2_CALL*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(VST2_CALL*)(AEffect* effect, int32_t index);
using EntryProc = AEffect*(VST2_CALL*)(HostCallback host);

// Packs four characters with the first in the highest byte. Each goes through unsigned char first,
// so that a character above 127 isn't sign-extended over its neighbours, and the shifts are done
// unsigned to keep the top byte out of the sign bit until the final cast.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

// The bytes 0x56, 0x73, 0x74 and 0x50 give 0x56737450 as a number; in little-endian memory they
// lie in reverse order.
constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');
// The version times 1000: 2.4 becomes 2400.
constexpr int32_t kVstVersion = 2400;
// effIdentify's answer.
constexpr int32_t kEffectIdentify = fourCharCode('N', 'v', 'E', 'f');
// Bit 4, value 16, in AEffect::flags: it announces that processReplacing can be called.
constexpr int32_t effFlagsCanReplacing = 1 << 4;

// Text answers are written through the dispatcher's bare ptr, and the call has no dedicated
// capacity argument. The writer therefore has to keep within these limits by itself, terminator
// included.
constexpr int32_t kVstMaxParamStrLen = 8;
constexpr int32_t kVstMaxProgNameLen = 24;
constexpr int32_t kVstMaxEffectNameLen = 32;
constexpr int32_t kVstMaxVendorStrLen = 64;
constexpr int32_t kVstMaxProductStrLen = 64;

// Host opcodes the plug-in uses.
constexpr int32_t audioMasterVersion = 1;

// Effect opcodes (dispatcher).
enum EffectOpcode : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  // The numbers are part of the binary interface and have gaps, here at 9, so each is written out.
  // The dispatcher receives a plain int32_t, which means that a value outside this list can arrive
  // and needs a default answer.
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  // Tells the plug-in whether the host wants 32-bit or 64-bit samples, which correspond to
  // processReplacing and processDoubleReplacing.
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

constexpr int32_t kPlugCategUnknown = 0;

// Speaker arrangements are only ever handed over by pointer; the plug-in
// offers none, so the record stays opaque.
struct VstSpeakerArrangement;

// Filled in by the plug-in and read directly by the host, so the order and width of the fields
// matter, including those that go unused. On 64-bit, 4 bytes of padding follow magic and another 4
// follow flags, to align the pointer-sized fields after them.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1;
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  // Room for the plug-in's own pointer, from which its callbacks can get back to the instance.
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Reserved space that brings the record to its full size: 136 + 56 = 192 on 64-bit and 88 + 56 =
  // 144 on 32-bit.
  char future[56];
};

// The record's layout is fixed by the binary interface.
static_assert(offsetof(AEffect, dispatcher) == sizeof(void*));
// Magic with its padding takes one pointer's width and four function pointers follow, hence five.
static_assert(offsetof(AEffect, numPrograms) == 5 * sizeof(void*));
static_assert(offsetof(AEffect, uniqueID) == (sizeof(void*) == 8 ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (sizeof(void*) == 8 ? 120 : 80));
static_assert(offsetof(AEffect, future) == (sizeof(void*) == 8 ? 136 : 88));
static_assert(sizeof(AEffect) == (sizeof(void*) == 8 ? 192 : 144));

}  // namespace vst2
