// The VST 3 binary interface: IAudioProcessor, the process data and
// the parameter-change queues a host hands to process.
#pragma once

#include "vst3/base.h"

namespace vst3 {

using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using SampleRate = double;
using SpeakerArrangement = uint64;

constexpr ParamID kNoParamId = 0xFFFFFFFF;

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr uint32 kNoTail = 0;
constexpr SpeakerArrangement kStereo = 0x3;  // left | right
// One bit stands for one speaker, so the number of set bits is the channel count: kStereo sets
// bits 0 and 1, kMono only bit 19. Mono is therefore not a subset of stereo, and the two must be
// compared as whole values.
constexpr SpeakerArrangement kMono = 0x80000;

// Host and plug-in read this memory directly, so field order, widths and the padding between them
// are part of the interface.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // Build the masks in 64 bits, since shifting a plain int breaks down for high channels; both
  // channels of a stereo bus silent gives 0x3.
  uint64 silenceFlags;  // bit n: channel n is all zeros
  // ProcessData::symbolicSampleSize decides which member is valid: kSample32 the first, kSample64
  // the second.
  union {
    Sample32** channelBuffers32;
    double** channelBuffers64;
  };
};

// Calls go through the vtable by position, so adding, removing or reordering virtual methods
// breaks binary compatibility.
class IParamValueQueue : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID VST3_CALL getParameterId() = 0;
  virtual int32 VST3_CALL getPointCount() = 0;
  virtual tresult VST3_CALL getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
  virtual tresult VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;

 protected:
  // Not virtual, because a virtual destructor would add vtable entries; protected, so that nobody
  // deletes through the interface instead of releasing the reference.
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  virtual int32 VST3_CALL getParameterCount() = 0;
  virtual IParamValueQueue* VST3_CALL getParameterData(int32 index) = 0;
  // The id goes by address because the interface declares a reference here, which is passed as a
  // pointer.
  virtual IParamValueQueue* VST3_CALL addParameterData(const ParamID* id, int32* index) = 0;

 protected:
  ~IParameterChanges() = default;
};

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // May be 0 when the host only delivers parameter changes, with no audio to process.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  void* inputEvents;     // IEventList*, not used by an effect without event buses
  void* outputEvents;    // IEventList*
  void* processContext;  // ProcessContext*, never read here
};

class IAudioProcessor : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  virtual tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                               SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult VST3_CALL getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) = 0;
  virtual tresult VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 VST3_CALL getLatencySamples() = 0;
  virtual tresult VST3_CALL setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult VST3_CALL setProcessing(TBool state) = 0;
  virtual tresult VST3_CALL process(ProcessData* data) = 0;
  virtual uint32 VST3_CALL getTailSamples() = 0;

 protected:
  ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
  // Returns a bit mask of the ProcessContext fields wanted; 0 asks for none.
  virtual uint32 VST3_CALL getProcessContextRequirements() = 0;

 protected:
  ~IProcessContextRequirements() = default;
};

}  // namespace vst3
