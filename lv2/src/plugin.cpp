#include "plugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace skarnel::lv2 {

namespace {

float saneRate(double rate) {
  const auto r = static_cast<float>(rate);
  return std::isfinite(r) && r > 0.0f ? r : kDefaultSampleRate;
}

}  // namespace

// As a VST host does: the engine is built at its default rate, given the
// host's, and then every parameter is set so that everything derived from
// them is at the new rate. The defaults are those the ports announce.
Plugin::Plugin(double sampleRate) : bypass_(saneRate(sampleRate)) {
  taken_.fill(std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
  engine_.setSampleRate(saneRate(sampleRate));
  for (int32_t i = 0; i < kNumParams; ++i) engine_.setParameter(i, announcedDefault(i));
}

void Plugin::connectPort(uint32_t port, void* data) {
  if (port < kFirstControlPort + kNumControlPorts) {
    controls_[port - kFirstControlPort] = static_cast<const float*>(data);
    return;
  }
  switch (port) {
    case kGainReductionPort:
      gainReduction_ = static_cast<float*>(data);
      break;
    case kEnabledPort:
      enabled_ = static_cast<const float*>(data);
      break;
    case kInputLeftPort:
    case kInputRightPort:
      inputs_[port - kInputLeftPort] = static_cast<const float*>(data);
      break;
    case kOutputLeftPort:
    case kOutputRightPort:
      outputs_[port - kOutputLeftPort] = static_cast<float*>(data);
      break;
    default:
      break;
  }
}

void Plugin::activate() {
  engine_.reset();
  bypass_.settle();
}

// An unconnected control keeps the last value taken; a NaN is not taken.
void Plugin::applyControls() {
  if (enabled_ != nullptr && !std::isnan(*enabled_)) bypass_.set(*enabled_ < 0.5f);
  for (uint32_t i = 0; i < kNumControlPorts; ++i) {
    if (controls_[i] == nullptr) continue;
    const float value = *controls_[i];
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == taken_[i] || std::isnan(value)) continue;
    taken_[i] = bits;
    const auto index = static_cast<int32_t>(i);
    const float normalised = normalisedFor(index, value);
    if (normalised != engine_.getParameter(index)) engine_.setParameter(index, normalised);
  }
}

float Plugin::process(const float* const* inputs, float* const* outputs, int32_t frames,
                      bool metered) {
  float smallest = 1.0f;
  bypass_.run(inputs, outputs, frames, [&](const float* const* in, float* const* out, int32_t n) {
    if (!metered) {
      engine_.processReplacing(in, out, n);
      return;
    }
    float gain = 1.0f;
    engine_.processReplacing(in, out, n, gain);
    smallest = std::fmin(smallest, gain);
  });
  return smallest;
}

void Plugin::run(uint32_t frames) {
  applyControls();
  const bool metered = gainReduction_ != nullptr;
  float smallest = 1.0f;
  const bool connected = inputs_[0] != nullptr && inputs_[1] != nullptr && outputs_[0] != nullptr &&
                         outputs_[1] != nullptr;
  // Blocks longer than the engine takes at once go in parts; so do blocks
  // with a port left unconnected, in parts the stand-ins hold.
  const uint32_t part =
      connected ? static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) : kStandInFrames;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(part, frames - done);
    const float* in[2];
    float* out[2];
    for (int c = 0; c < 2; ++c) {
      in[c] = inputs_[c] != nullptr ? inputs_[c] + done : silence_.data();
      out[c] = outputs_[c] != nullptr ? outputs_[c] + done : sink_[c].data();
    }
    smallest = std::fmin(smallest, process(in, out, static_cast<int32_t>(n), metered));
    done += n;
  }
  if (metered) *gainReduction_ = gainReductionDb(smallest);
}

}  // namespace skarnel::lv2
