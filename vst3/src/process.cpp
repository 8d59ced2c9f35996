// Effect: the audio processor. Parameter points split the block at their
// sample offsets, so that a block with automation gives the very bits a
// VST 2 host gets by sending the same values between blocks of those lengths;
// a bypass point switches the fade at its frame.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "effect.h"
#include "skarnel/meter.h"

namespace skarnel::vst3 {

namespace {

constexpr int32 kChannels = 2;

// The two channel pointers of a bus, or null when the bus cannot be used.
Sample32* const* channelsOf(int32 busCount, AudioBusBuffers* buses) {
  if (busCount < 1 || buses == nullptr || buses[0].numChannels < kChannels) return nullptr;
  Sample32** channels = buses[0].channelBuffers32;
  if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return nullptr;
  return channels;
}

// A parameter the processor takes points for: the eleven and the bypass.
bool isProcessedId(ParamID id) {
  const int32_t slot = slotOf(id);
  return slot >= 0 && slot < kSavedCount;
}

// Follows each parameter queue point by point. A host sends one queue per
// changed parameter; queues beyond kMaxQueues (only a host that sends many
// for the same IDs has them) are applied with their last point at once, and
// queues beyond kMaxExaminedQueues are not looked at. Whatever counts a host
// claims, a block reads at most about two points per frame and queue: a
// queue with more than two points per frame of the block (a host sends one,
// or two at a frame where a value jumps), and a point past the block's end,
// are read as the queue's last point only.
class QueueCursors {
 public:
  static constexpr int32 kMaxQueues = 64;
  static constexpr int32 kMaxExaminedQueues = 1024;

  template <typename Apply>
  QueueCursors(IParameterChanges* changes, int32 frames, Apply apply)
      : lastOffset_(std::max(frames - 1, 0)) {
    const int32 claimed = changes != nullptr ? changes->getParameterCount() : 0;
    const int32 queues = std::min(claimed, kMaxExaminedQueues);
    const int32 sanePoints = 2 * std::max(frames, 1);
    for (int32 q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr || !isProcessedId(queue->getParameterId())) continue;
      const int32 points = queue->getPointCount();
      if (points <= 0) continue;
      if (count_ < kMaxQueues) {
        cursors_[static_cast<size_t>(count_++)] = {queue, points > sanePoints ? points - 1 : 0,
                                                   points};
        continue;
      }
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(points - 1, &offset, &value) == kResultOk) {
        apply(queue->getParameterId(), value);
      }
    }
  }

  // Applies every point due at or before frame `at` through apply(id,
  // value); answers the frame of the next point, or `end` if none is left.
  // Offsets are clamped into the block.
  template <typename Apply>
  int32 applyDue(int32 at, int32 end, Apply apply) {
    int32 next = end;
    for (int32 i = 0; i < count_; ++i) {
      Cursor& c = cursors_[static_cast<size_t>(i)];
      for (; c.next < c.points; ++c.next) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (c.queue->getPoint(c.next, &offset, &value) != kResultOk) continue;
        if (offset > lastOffset_ && c.next < c.points - 1) {
          // Past the block's end: only the last point counts.
          c.next = c.points - 2;
          continue;
        }
        offset = std::clamp(offset, 0, lastOffset_);
        if (offset > at) {
          next = std::min(next, offset);
          break;
        }
        apply(c.queue->getParameterId(), value);
      }
    }
    return next;
  }

 private:
  struct Cursor {
    IParamValueQueue* queue = nullptr;
    int32 next = 0;
    int32 points = 0;
  };
  std::array<Cursor, kMaxQueues> cursors_{};
  int32 count_ = 0;
  int32 lastOffset_;
};

// Whether every sample of the channel is zero (either sign). Reads the
// whole block whatever it holds, so that silence costs what signal does.
bool allZero(const float* samples, int32 frames) {
  uint32_t bits = 0;
  for (int32 i = 0; i < frames; ++i) bits |= std::bit_cast<uint32_t>(samples[i]) & 0x7fffffffu;
  return bits == 0;
}

}  // namespace

tresult Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                   SpeakerArrangement* outputs, int32 numOuts) {
  const bool stereo = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                      inputs[0] == kStereo && outputs[0] == kStereo;
  return stereo ? kResultTrue : kResultFalse;
}

tresult Effect::getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) {
  if ((dir != kInput && dir != kOutput) || index != 0 || arr == nullptr) return kInvalidArgument;
  *arr = kStereo;
  return kResultOk;
}

tresult Effect::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

// The rate goes to the engine, and every parameter is set again at it, so
// that everything derived from them (the detector's design, the envelope
// steps) is at the new rate, as a new instance loading the same state has
// it. The block size bounds nothing, since the engine takes blocks of any
// length.
tresult Effect::setupProcessing(ProcessSetup* setup) {
  if (setup == nullptr) return kInvalidArgument;
  if (setup->symbolicSampleSize != kSample32) return kResultFalse;
  const auto rate = static_cast<float>(setup->sampleRate);
  if (!(rate > 0.0f) || !std::isfinite(rate) || setup->maxSamplesPerBlock < 0) {
    return kInvalidArgument;
  }
  engine_.setSampleRate(rate);
  for (int32_t i = 0; i < kNumParams; ++i) engine_.setParameter(i, engine_.getParameter(i));
  bypass_.setSampleRate(rate);
  return kResultOk;
}

tresult Effect::setProcessing(TBool /*state*/) { return kResultOk; }

void Effect::applyValue(ParamID id, ParamValue value) {
  const int32_t slot = slotOf(id);
  ParamValue sane = 0.0;
  if (slot < 0 || slot >= kSavedCount || !sanitize(value, &sane)) return;
  savedValues_[static_cast<size_t>(slot)].store(sane, std::memory_order_relaxed);
  if (id == kBypassId) {
    bypassOn_.store(bypassOn(sane), std::memory_order_relaxed);
  } else {
    engine_.setParameter(indexOf(id), engineValue(sane));
  }
}

void Effect::reportMeter(IParameterChanges* changes, float smallestGain) {
  int32 index = 0;
  const ParamID id = kGainReductionId;
  IParamValueQueue* queue = changes->addParameterData(&id, &index);
  if (queue == nullptr) return;
  int32 point = 0;
  queue->addPoint(0, meterNormalized(gainReductionDb(smallestGain)), &point);
}

// Works in any state, as the VST 2 plug-in does: before setupProcessing at
// the engine's 44100 Hz. A call without frames (a host flushing parameters)
// applies the changes; so does a call whose output bus is missing, mono or
// without buffers, which touches no audio and answers kInvalidArgument. A
// missing input, and an input channel flagged silent, is taken as zeros.
// The output's silence flags say which channels came out all zeros; when the
// host takes output parameter changes, the meter's reading goes there.
tresult Effect::process(ProcessData* data) {
  if (data == nullptr || data->numSamples < 0) return kInvalidArgument;
  if (data->symbolicSampleSize != kSample32) return kInvalidArgument;
  const int32 frames = data->numSamples;
  auto apply = [this](ParamID id, ParamValue value) { applyValue(id, value); };
  QueueCursors cursors(data->inputParameterChanges, frames, apply);

  Sample32* const* outputs = frames > 0 ? channelsOf(data->numOutputs, data->outputs) : nullptr;
  if (outputs == nullptr) {
    const int32 end = std::max(frames, 1);
    for (int32 at = 0; at < end;) at = cursors.applyDue(at, end, apply);
    return frames == 0 ? kResultOk : kInvalidArgument;
  }
  Sample32* const* inputs = channelsOf(data->numInputs, data->inputs);
  const uint64 silentIn = inputs != nullptr ? data->inputs[0].silenceFlags : ~uint64{0};
  const float* in[kChannels];
  for (int32 c = 0; c < kChannels; ++c) {
    if ((silentIn >> c & 1) != 0) {
      std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
      in[c] = outputs[c];
    } else {
      in[c] = inputs[c];
    }
  }

  IParameterChanges* meter = data->outputParameterChanges;
  float smallest = 1.0f;
  auto engine = [this, meter, &smallest](const float* const* from, float* const* to, int32 n) {
    if (meter == nullptr) {
      engine_.processReplacing(from, to, n);
      return;
    }
    float gain = 1.0f;
    engine_.processReplacing(from, to, n, gain);
    smallest = std::fmin(smallest, gain);
  };
  for (int32 at = 0; at < frames;) {
    const int32 next = cursors.applyDue(at, frames, apply);
    bypass_.set(bypassOn_.load(std::memory_order_relaxed));
    const auto offset = static_cast<size_t>(at);
    const float* from[kChannels] = {in[0] + offset, in[1] + offset};
    float* to[kChannels] = {outputs[0] + offset, outputs[1] + offset};
    bypass_.run(from, to, next - at, engine);
    at = next;
  }
  uint64 silentOut = 0;
  for (int32 c = 0; c < kChannels; ++c) {
    if (allZero(outputs[c], frames)) silentOut |= uint64{1} << c;
  }
  data->outputs[0].silenceFlags = silentOut;
  if (meter != nullptr) reportMeter(meter, smallest);
  return kResultOk;
}

}  // namespace skarnel::vst3
