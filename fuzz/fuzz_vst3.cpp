// libFuzzer target: the VST 3 plug-in in process, through its factory, as
// a hostile host drives it. The bytes are a program of requests:
// - state streams for the component, the controller's copy of it and the
//   controller's own state, that read short, fail at any byte, lie about
//   their position and length, or end early;
// - getState into streams that take fewer bytes than given or fail;
// - process calls whose data a hostile host builds: any sample count,
//   missing or odd buses and channels, parameter queues with unknown IDs,
//   points out of order, offsets outside the block, values out of range or
//   NaN, point counts that claim more than the queue holds, more queues
//   than any host sends;
// - setupProcessing, setActive, setProcessing, bus arrangements and
//   activation in any order;
// - parameter texts both ways, with strings that fill the whole buffer.
// Under the address and undefined-behaviour sanitizers a crash, a memory
// error or undefined behaviour ends the run. Besides, the program aborts
// when a refused setState changed any parameter, or when a state the
// plug-in wrote, read back, is not written again byte for byte the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../vst3/src/extra_parameters.h"
#include "../vst3/src/factory.h"
#include "../vst3/src/parameters.h"
#include "bytes.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/processor.h"

using namespace ::vst3;
using skarnel::fuzz::Bytes;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_vst3: %s\n", what);
  std::abort();
}

// Host objects live on the stack of one input; their reference counts are
// kept but never free them.
template <typename Interface>
class HostObject : public Interface {
 public:
  tresult VST3_CALL queryInterface(const char* interfaceId, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    if (std::equal(Interface::kIid.begin(), Interface::kIid.end(), interfaceId) ||
        std::equal(FUnknown::kIid.begin(), FUnknown::kIid.end(), interfaceId)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 VST3_CALL addRef() override { return ++references_; }
  uint32 VST3_CALL release() override { return --references_; }

 private:
  uint32 references_ = 1;
};

// A stream over `bytes` that misbehaves as the program says.
class HostileStream final : public HostObject<IBStream> {
 public:
  HostileStream(std::string bytes, Bytes& in)
      : bytes_(std::move(bytes)),
        chunk_(in.u8()),         // 0: whole reads; else at most this many bytes a read
        failAt_(in.u16()),       // a read or write that reaches this byte fails
        failMode_(in.u8() % 4),  // 0: never fails; 1: kResultFalse; 2: short; 3: garbage count
        lie_(static_cast<int8_t>(in.u8())),  // added to what tell and seek answer
        writeLimit_(in.u16()) {}

  tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    size_t count = std::min<size_t>(static_cast<size_t>(numBytes), remaining());
    if (chunk_ != 0) count = std::min<size_t>(count, chunk_);
    if (failing(count)) {
      if (failMode_ == 1) return kResultFalse;
      count = failAt_ > position_ ? failAt_ - position_ : 0;
      if (failMode_ == 3 && numBytesRead != nullptr) {
        std::memcpy(buffer, bytes_.data() + position_, std::min(count, remaining()));
        *numBytesRead = numBytes + 7;  // claims more than asked
        position_ += std::min(count, remaining());
        return kResultOk;
      }
    }
    count = std::min(count, remaining());
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
    return kResultOk;
  }
  tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    size_t count = static_cast<size_t>(numBytes);
    if (written_.size() + count > writeLimit_) {
      if (failMode_ == 1) return kResultFalse;
      count = writeLimit_ > written_.size() ? writeLimit_ - written_.size() : 0;
    }
    written_.append(static_cast<const char*>(buffer), count);
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
  }
  tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) override {
    int64 base = mode == kIBSeekSet   ? 0
                 : mode == kIBSeekCur ? static_cast<int64>(position_)
                 : mode == kIBSeekEnd ? static_cast<int64>(bytes_.size())
                                      : -1;
    if (base < 0 || pos < -(int64{1} << 40) || pos > (int64{1} << 40)) return kInvalidArgument;
    const int64 target = std::clamp<int64>(base + pos, 0, static_cast<int64>(bytes_.size()));
    position_ = static_cast<size_t>(target);
    if (result != nullptr) *result = target + lie_;
    return lie_ > 100 ? kResultFalse : kResultOk;
  }
  tresult VST3_CALL tell(int64* pos) override {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position_) + lie_;
    return kResultOk;
  }
  // A stream that behaves: whole reads and writes, no failure, no lie.
  static HostileStream plain(std::string bytes) {
    Bytes none(nullptr, 0);
    HostileStream stream(std::move(bytes), none);
    stream.writeLimit_ = SIZE_MAX;
    return stream;
  }
  const std::string& written() const { return written_; }

 private:
  size_t remaining() const { return bytes_.size() - position_; }
  bool failing(size_t count) const { return failMode_ != 0 && position_ + count > failAt_; }

  std::string bytes_;
  size_t position_ = 0;
  size_t chunk_;
  size_t failAt_;
  int failMode_;
  int64 lie_;
  size_t writeLimit_;
  std::string written_;
};

// A parameter queue that may claim more points than it holds.
class Queue final : public HostObject<IParamValueQueue> {
 public:
  ParamID id = 0;
  std::vector<std::pair<int32, ParamValue>> points;
  int32 claimed = 0;

  ParamID VST3_CALL getParameterId() override { return id; }
  int32 VST3_CALL getPointCount() override { return claimed; }
  tresult VST3_CALL getPoint(int32 index, int32* sampleOffset, ParamValue* value) override {
    if (sampleOffset == nullptr || value == nullptr) return kInvalidArgument;
    if (index < 0 || static_cast<size_t>(index) >= points.size()) return kResultFalse;
    *sampleOffset = points[static_cast<size_t>(index)].first;
    *value = points[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult VST3_CALL addPoint(int32, ParamValue, int32* index) override {
    if (index != nullptr) *index = 0;
    return kResultFalse;
  }
};

class Changes final : public HostObject<IParameterChanges> {
 public:
  std::vector<Queue> queues;
  int32 claimed = 0;  // may be more than queues holds
  int32 VST3_CALL getParameterCount() override { return claimed; }
  IParamValueQueue* VST3_CALL getParameterData(int32 index) override {
    if (index < 0 || static_cast<size_t>(index) >= queues.size()) return nullptr;
    return &queues[static_cast<size_t>(index)];
  }
  IParamValueQueue* VST3_CALL addParameterData(const ParamID* id, int32* index) override {
    if (id == nullptr || index == nullptr || queues.size() >= 4096) return nullptr;
    *index = static_cast<int32>(queues.size());
    queues.emplace_back();
    queues.back().id = *id;
    claimed = static_cast<int32>(queues.size());
    return &queues.back();
  }
};

ParamID pickId(Bytes& in) {
  static constexpr ParamID kOdd[] = {
      kNoParamId,  11,         12, skarnel::vst3::kBypassId, skarnel::vst3::kGainReductionId, 1000,
      0x80000000u, 0x7FFFFFFFu};
  const uint8_t choice = in.u8();
  if (choice < 220) return choice % static_cast<ParamID>(skarnel::vst3::kParameterCount);
  return kOdd[choice % std::size(kOdd)];
}

ParamValue pickValue(Bytes& in) {
  const uint8_t kind = in.u8();
  if (kind < 160) return static_cast<ParamValue>(in.u16()) / 65535.0;
  switch (kind % 6) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -0.01;
    case 3:
      return 1.01;
    case 4:
      return std::nextafter(1.0, 2.0);
    default:
      return in.f64();
  }
}

int32 pickOffset(Bytes& in, int32 frames) {
  const uint8_t kind = in.u8();
  if (kind < 200) return frames > 0 ? static_cast<int32>(in.u16() % frames) : 0;
  static constexpr int32 kOdd[] = {-1, INT32_MIN, INT32_MAX, 0};
  return kind % 5 == 4 ? frames : kOdd[kind % 4];
}

struct Plugin {
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  int32 maxBlock = 1024;
};

std::vector<ParamValue> values(Plugin& plugin) {
  std::vector<ParamValue> list;
  for (int32 i = 0; i < skarnel::vst3::kParameterCount; ++i) {
    list.push_back(plugin.controller->getParamNormalized(static_cast<ParamID>(i)));
  }
  return list;
}

bool sameValues(const std::vector<ParamValue>& a, const std::vector<ParamValue>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A state of the plug-in's own format, well formed or bent: the bytes
// after the request say how many records, which IDs and values, and what
// the header claims.
std::string stateBytes(Bytes& in) {
  const uint8_t shape = in.u8();
  if (shape < 64) return in.take(in.u16() % 4096);  // any bytes at all
  std::string bytes = "SkV3";
  auto put32 = [&bytes](uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put32(shape < 200 ? 1u : in.u32());  // the version
  const uint32_t records = in.u8() % 24;
  put32(shape < 128 ? records : in.u32());  // a lying count, sometimes
  for (uint32_t r = 0; r < records && !in.empty(); ++r) {
    put32(pickId(in));
    const double value = pickValue(in);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32(static_cast<uint32_t>(bits));
    put32(static_cast<uint32_t>(bits >> 32));
  }
  if (shape % 3 == 0 && !bytes.empty()) bytes.resize(bytes.size() - (in.u8() % bytes.size()));
  return bytes;
}

void setState(Plugin& plugin, Bytes& in) {
  const uint8_t target = in.u8() % 3;
  HostileStream stream(stateBytes(in), in);
  const std::vector<ParamValue> before = values(plugin);
  const tresult result = target == 0   ? plugin.component->setState(&stream)
                         : target == 1 ? plugin.controller->setComponentState(&stream)
                                       : plugin.controller->setState(&stream);
  if (result != kResultOk && !sameValues(before, values(plugin))) {
    fail("a refused state changed parameters");
  }
}

void getState(Plugin& plugin, Bytes& in) {
  std::string none;
  HostileStream stream(none, in);
  const bool ofComponent = (in.u8() & 1) != 0;
  const tresult result =
      ofComponent ? plugin.component->getState(&stream) : plugin.controller->getState(&stream);
  if (result != kResultOk || !ofComponent) return;
  // What was written whole reads back, and is written again the same.
  HostileStream back = HostileStream::plain(stream.written());
  if (plugin.component->setState(&back) != kResultOk) fail("the plug-in refused its own state");
  HostileStream again = HostileStream::plain(none);
  if (plugin.component->getState(&again) != kResultOk) fail("no state the second time");
  if (again.written() != stream.written()) fail("the plug-in's own state read back differently");
}

void setup(Plugin& plugin, Bytes& in) {
  static constexpr double kRates[] = {
      44100.0, 48000.0, 8000.0, 384000.0,
      96000.0, 0.0,     -1.0,   std::numeric_limits<double>::quiet_NaN(),
      1e12};
  ProcessSetup setup{};
  setup.processMode = in.u8() % 4;
  setup.symbolicSampleSize = in.u8() % 3 == 2 ? kSample64 : kSample32;
  setup.maxSamplesPerBlock = static_cast<int32>(in.u16() % 8193) - 1;
  setup.sampleRate = kRates[in.u8() % std::size(kRates)];
  plugin.processor->setupProcessing(&setup);
  plugin.maxBlock = std::clamp(setup.maxSamplesPerBlock, 1, 8192);
}

void lifecycle(Plugin& plugin, Bytes& in) {
  switch (in.u8() % 5) {
    case 0:
      plugin.component->setActive(in.u8() & 1);
      break;
    case 1:
      plugin.processor->setProcessing(in.u8() & 1);
      break;
    case 2: {
      SpeakerArrangement arrangements[3] = {kStereo, kMono,
                                            static_cast<SpeakerArrangement>(in.u64())};
      SpeakerArrangement ins = arrangements[in.u8() % 3];
      SpeakerArrangement outs = arrangements[in.u8() % 3];
      const int32 numIns = in.u8() % 3;
      const int32 numOuts = in.u8() % 3;
      plugin.processor->setBusArrangements(numIns > 0 ? &ins : nullptr, numIns > 1 ? 1 : numIns,
                                           numOuts > 0 ? &outs : nullptr,
                                           numOuts > 1 ? 1 : numOuts);
      break;
    }
    case 3:
      plugin.component->activateBus(in.u8() % 3, in.u8() % 3, static_cast<int8_t>(in.u8()),
                                    in.u8() & 1);
      break;
    default: {
      SpeakerArrangement arrangement = 0;
      plugin.processor->getBusArrangement(in.u8() % 3, static_cast<int8_t>(in.u8()), &arrangement);
      BusInfo info{};
      plugin.component->getBusInfo(in.u8() % 3, in.u8() % 3, static_cast<int8_t>(in.u8()), &info);
      break;
    }
  }
}

void process(Plugin& plugin, Bytes& in) {
  const uint8_t size = in.u8();
  const int32 frames = size < 240    ? size
                       : size < 250  ? static_cast<int32>(in.u16() % 8192)
                       : size == 250 ? -1
                                     : plugin.maxBlock;
  const size_t length = static_cast<size_t>(std::max(frames, 0)) + 1;
  // Buffers as long as the block says: a host that lies about its buffers
  // is outside what a plug-in can defend against.
  std::vector<std::vector<float>> channels(6, std::vector<float>(length));
  uint32_t noise = in.u32();
  const uint8_t kind = in.u8();
  for (auto& channel : channels) {
    for (float& sample : channel) {
      noise = noise * 1664525u + 1013904223u;
      const float white = static_cast<float>(static_cast<int32_t>(noise)) * 0x1.0p-31f;
      sample = kind % 4 == 0   ? white
               : kind % 4 == 1 ? white * 1e30f
               : kind % 4 == 2 ? (noise % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : white)
                               : 0.0f;
    }
  }
  float* pointers[6];
  for (size_t c = 0; c < 6; ++c) pointers[c] = channels[c].data();
  const uint8_t layout = in.u8();
  AudioBusBuffers buses[4]{};
  buses[0].numChannels = layout & 0x10 ? 1 : 2;
  buses[0].channelBuffers32 = layout & 0x20 ? nullptr : pointers;
  buses[1].numChannels = layout & 0x40 ? 1 : 2;
  buses[1].channelBuffers32 =
      layout & 0x80 ? nullptr : pointers + (layout & 1 ? 0 : 2);  // in place
  buses[2].numChannels = 2;
  buses[2].channelBuffers32 = pointers + 4;
  buses[3] = buses[2];

  Changes changes;
  const uint8_t queues = in.u8();
  const int32 queueCount = queues < 200 ? queues % 12 : queues - 130;  // past 64 sometimes
  for (int32 q = 0; q < queueCount && !in.empty(); ++q) {
    Queue queue;
    queue.id = pickId(in);
    const int32 points = in.u8() % 9;
    for (int32 p = 0; p < points; ++p)
      queue.points.emplace_back(pickOffset(in, frames), pickValue(in));
    const uint8_t lie = in.u8();
    // Most queues tell the truth; some claim far more points, up to 2^16.
    queue.claimed = lie < 200   ? points
                    : lie < 250 ? points + lie
                                : static_cast<int32>(in.u32() % (1u << 16));
    changes.queues.push_back(queue);
  }
  changes.claimed = static_cast<int32>(changes.queues.size()) + (in.u8() == 255 ? 3 : 0);
  Changes outputChanges;

  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = in.u8() == 255 ? kSample64 : kSample32;
  data.numSamples = frames;
  data.numInputs = (layout >> 1) % 3;
  data.numOutputs = (layout >> 3) % 3;
  data.inputs = data.numInputs > 0 ? buses : nullptr;
  data.outputs = data.numOutputs > 0 ? buses + 1 : nullptr;
  if (data.numOutputs == 2) data.outputs = buses + 1;  // buses 1 and 2
  data.inputParameterChanges = (in.u8() & 7) == 7 ? nullptr : &changes;
  data.outputParameterChanges = (in.u8() & 1) ? &outputChanges : nullptr;
  plugin.processor->process(&data);
}

void texts(Plugin& plugin, Bytes& in) {
  const ParamID id = pickId(in);
  TChar text[129] = {};
  if ((in.u8() & 1) != 0) {
    plugin.controller->getParamStringByValue(id, pickValue(in), text);
    return;
  }
  // A string from the program, as long as the buffer (128 units) or shorter.
  const size_t length = in.u8() % 129;
  for (size_t i = 0; i < length && i < 128; ++i) {
    const uint8_t unit = in.u8();
    text[i] = unit < 128 ? static_cast<TChar>(unit) : static_cast<TChar>(0xD800 + unit);
  }
  text[128] = 0;
  ParamValue value = 0.0;
  plugin.controller->getParamValueByString(id, text, &value);
  if (in.u8() & 1) plugin.controller->setParamNormalized(id, pickValue(in));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  IPluginFactory* factory = skarnel::vst3::pluginFactory();
  PClassInfo info{};
  if (factory->getClassInfo(0, &info) != kResultOk) fail("no class");
  Plugin plugin;
  void* object = nullptr;
  if (factory->createInstance(info.cid, IComponent::kIid.data(), &object) != kResultOk) {
    fail("no component");
  }
  plugin.component = static_cast<IComponent*>(object);
  plugin.component->initialize(nullptr);
  plugin.component->queryInterface(IAudioProcessor::kIid.data(), &object);
  plugin.processor = static_cast<IAudioProcessor*>(object);
  plugin.component->queryInterface(IEditController::kIid.data(), &object);
  plugin.controller = static_cast<IEditController*>(object);
  if (plugin.processor == nullptr || plugin.controller == nullptr) fail("interfaces missing");
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    switch (in.u8() % 8) {
      case 0:
        setState(plugin, in);
        break;
      case 1:
        getState(plugin, in);
        break;
      case 2:
        setup(plugin, in);
        break;
      case 3:
        lifecycle(plugin, in);
        break;
      case 4:
      case 5:
        process(plugin, in);
        break;
      default:
        texts(plugin, in);
        break;
    }
  }
  plugin.component->setActive(0);
  plugin.component->terminate();
  plugin.controller->release();
  plugin.processor->release();
  plugin.component->release();
  factory->release();
  return 0;
}
