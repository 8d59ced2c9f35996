// libFuzzer target: the LV2 plug-in's instance in process, driven as a
// hostile host drives it. The bytes are a program of requests: ports
// connected in any order, to new buffers, to the same buffer twice (in
// place), or disconnected (null) between runs; control values in range,
// just outside, at any bit pattern, NaN and the infinities; runs of any
// length up to the buffers' (0 included); activate and deactivate at any
// point; instances at odd sample rates.
// Under the address and undefined-behaviour sanitizers a crash, a memory
// error or undefined behaviour ends the run. Besides, the program aborts
// when a run of finite input no louder than full scale, with every
// connected control in its announced range and a usual sample rate, gives
// output that is not finite, or a gain reduction outside 0 to 60 dB.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "bytes.h"
#include "plugin.h"
#include "ports.h"

using skarnel::fuzz::Bytes;
namespace lv2 = skarnel::lv2;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_lv2: %s\n", what);
  std::abort();
}

// The longest run: audio buffers hold this many frames.
constexpr uint32_t kMaxFrames = 4096;

struct Host {
  std::unique_ptr<lv2::Plugin> plugin;
  bool usualRate = true;
  // Control values, each port's own cell; audio buffers, four of them.
  float controls[lv2::kNumControlPorts] = {};
  float gainReduction = 0.0f;
  std::vector<float> audio[4];
  // What each port is connected to now.
  void* connected[lv2::kNumPorts] = {};
  bool wild = false;  // a control value outside its range was ever set
};

float pickControl(Bytes& in, uint32_t port, bool& wild) {
  const lv2::PortRange range = lv2::portRange(static_cast<int32_t>(port));
  const uint8_t kind = in.u8();
  if (kind < 180) {
    const float t = static_cast<float>(in.u16()) / 65535.0f;
    return range.minimum + t * (range.maximum - range.minimum);
  }
  wild = true;
  switch (kind % 6) {
    case 0:
      return std::numeric_limits<float>::quiet_NaN();
    case 1:
      return std::numeric_limits<float>::infinity();
    case 2:
      return -std::numeric_limits<float>::infinity();
    case 3:
      return range.minimum - 1.0f;
    case 4:
      return range.maximum * 1.01f + 1.0f;
    default:
      return in.f32();
  }
}

void connect(Host& host, Bytes& in) {
  const uint32_t port = in.u8() % (lv2::kNumPorts + 2);  // two beyond the last
  void* target = nullptr;
  const uint8_t choice = in.u8() % 8;
  if (port < lv2::kNumControlPorts) {
    target = choice == 0 ? nullptr : &host.controls[port];
  } else if (port == lv2::kGainReductionPort) {
    target = choice == 0 ? nullptr : &host.gainReduction;
  } else if (choice != 0) {
    target = host.audio[choice % 4].data();
  }
  host.plugin->connectPort(port, target);
  if (port < lv2::kNumPorts) host.connected[port] = target;
}

void setControl(Host& host, Bytes& in) {
  const uint32_t port = in.u8() % lv2::kNumControlPorts;
  host.controls[port] = pickControl(in, port, host.wild);
}

void run(Host& host, Bytes& in) {
  const uint8_t size = in.u8();
  const uint32_t frames = size < 250 ? size : in.u16() % (kMaxFrames + 1);
  const uint8_t kind = in.u8();
  uint32_t noise = in.u32();
  bool moderate = kind % 4 != 1;
  // The inputs' buffers are filled; the outputs' are what the plug-in writes.
  for (uint32_t port : {lv2::kInputLeftPort, lv2::kInputRightPort}) {
    auto* buffer = static_cast<float*>(host.connected[port]);
    if (buffer == nullptr) continue;
    for (uint32_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float white = static_cast<float>(static_cast<int32_t>(noise)) * 0x1.0p-31f;
      buffer[i] = kind % 4 == 0 ? white
                  : kind % 4 == 1
                      ? (noise % 61 == 0 ? std::numeric_limits<float>::infinity() : white * 1e30f)
                  : kind % 4 == 2 ? white * 1e-38f
                                  : 0.0f;
    }
  }
  host.plugin->run(frames);
  if (!moderate || host.wild || !host.usualRate) return;
  for (uint32_t port : {lv2::kOutputLeftPort, lv2::kOutputRightPort}) {
    const auto* buffer = static_cast<const float*>(host.connected[port]);
    if (buffer == nullptr) continue;
    for (uint32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(buffer[i])) fail("non-finite output from finite input and settings");
    }
  }
  if (host.connected[lv2::kGainReductionPort] != nullptr && frames > 0 &&
      !(host.gainReduction >= 0.0f && host.gainReduction <= skarnel::kGainReductionMaxDb)) {
    fail("gain reduction outside 0 to 60 dB");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  static constexpr double kRates[] = {44100.0, 48000.0,  96000.0,
                                      8000.0,  384000.0, 0.0,
                                      -1.0,    1e9,      std::numeric_limits<double>::quiet_NaN()};
  const uint8_t rate = in.u8() % std::size(kRates);
  Host host;
  host.plugin = std::make_unique<lv2::Plugin>(kRates[rate]);
  host.usualRate = rate < 5;
  for (auto& buffer : host.audio) buffer.assign(kMaxFrames, 0.0f);
  for (uint32_t port = 0; port < lv2::kNumControlPorts; ++port) {
    host.controls[port] = lv2::portRange(static_cast<int32_t>(port)).defaultValue;
  }
  // The ports in the order the program gives, then the steps.
  const uint8_t order = in.u8();
  for (uint32_t k = 0; k < lv2::kNumPorts; ++k) {
    const uint32_t port = (k * (order | 1u) + order) % lv2::kNumPorts;
    void* target = port < lv2::kNumControlPorts      ? static_cast<void*>(&host.controls[port])
                   : port == lv2::kGainReductionPort ? static_cast<void*>(&host.gainReduction)
                   : port == lv2::kInputLeftPort     ? host.audio[0].data()
                   : port == lv2::kInputRightPort    ? host.audio[1].data()
                   : port == lv2::kOutputLeftPort    ? host.audio[2].data()
                                                     : host.audio[3].data();
    host.plugin->connectPort(port, target);
    host.connected[port] = target;
  }
  host.plugin->activate();
  for (int steps = 0; steps < 256 && !in.empty(); ++steps) {
    switch (in.u8() % 6) {
      case 0:
        connect(host, in);
        break;
      case 1:
      case 2:
        setControl(host, in);
        break;
      case 3:
        if (in.u8() & 1) {
          host.plugin->deactivate();
        } else {
          host.plugin->activate();
        }
        break;
      default:
        run(host, in);
        break;
    }
  }
  host.plugin->deactivate();
  return 0;
}
