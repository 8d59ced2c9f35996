// Effect: the audio processor. Parameter points split the block at their
// sample offsets, so that a block with automation gives the very bits a
// VST 2 host gets by sending the same values between blocks of those lengths.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect.h"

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

// Follows each parameter queue point by point. A host sends one queue per
// changed parameter; queues beyond kMaxQueues (only a host that sends many
// for the same IDs has them) are applied with their last point at once.
class QueueCursors {
 public:
  static constexpr int32 kMaxQueues = 64;

  template <typename Apply>
  QueueCursors(IParameterChanges* changes, int32 frames, Apply apply)
      : lastOffset_(std::max(frames - 1, 0)) {
    const int32 queues = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr || !isParameterId(queue->getParameterId())) continue;
      const int32 points = queue->getPointCount();
      if (points <= 0) continue;
      if (count_ < kMaxQueues) {
        cursors_[static_cast<size_t>(count_++)] = {queue, 0, points};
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

// The rate goes to the engine as the VST 2 plug-in's effSetSampleRate does;
// the block size bounds nothing, since the engine takes blocks of any
// length.
tresult Effect::setupProcessing(ProcessSetup* setup) {
  if (setup == nullptr) return kInvalidArgument;
  if (setup->symbolicSampleSize != kSample32) return kResultFalse;
  const auto rate = static_cast<float>(setup->sampleRate);
  if (!(rate > 0.0f) || !std::isfinite(rate) || setup->maxSamplesPerBlock < 0) {
    return kInvalidArgument;
  }
  engine_.setSampleRate(rate);
  return kResultOk;
}

tresult Effect::setProcessing(TBool /*state*/) { return kResultOk; }

void Effect::applyValue(ParamID id, ParamValue value) {
  ParamValue sane = 0.0;
  if (!isParameterId(id) || !sanitize(value, &sane)) return;
  processorValues_[static_cast<size_t>(id)].store(sane, std::memory_order_relaxed);
  engine_.setParameter(indexOf(id), engineValue(sane));
}

void Effect::processFrames(const float* const* inputs, float* const* outputs, int32 from,
                           int32 to) {
  const auto at = static_cast<size_t>(from);
  const float* in[kChannels] = {inputs[0] + at, inputs[1] + at};
  float* out[kChannels] = {outputs[0] + at, outputs[1] + at};
  engine_.processReplacing(in, out, to - from);
}

// Works in any state, as the VST 2 plug-in does: before setupProcessing at
// the engine's 44100 Hz. A call without usable output buffers (numSamples 0,
// no channels: a host flushing parameters) applies the changes and touches
// no audio. A missing input is silence.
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
    return kResultOk;
  }
  const Sample32* const* inputs = channelsOf(data->numInputs, data->inputs);
  if (inputs == nullptr) {
    for (int32 c = 0; c < kChannels; ++c) {
      std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    inputs = outputs;
  }
  for (int32 at = 0; at < frames;) {
    const int32 next = cursors.applyDue(at, frames, apply);
    processFrames(inputs, outputs, at, next);
    at = next;
  }
  data->outputs[0].silenceFlags = 0;
  return kResultOk;
}

}  // namespace skarnel::vst3
