// run() allocates nothing, whatever the host does between blocks: controls
// changed, set to NaN or beyond their range, ports left unconnected, the
// meter on and off. This binary links the validator's heap counter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin.h"
#include "ports.h"
#include "skarnel/alloc_count.h"

namespace skarnel::lv2 {
namespace {

TEST(Lv2Allocations, RunAllocatesNothing) {
  auto plugin = std::make_unique<Plugin>(48000.0);
  std::array<float, kNumControlPorts> controls{};
  for (uint32_t i = 0; i < kNumControlPorts; ++i) {
    controls[i] = portRange(static_cast<int32_t>(i)).defaultValue;
    plugin->connectPort(i, &controls[i]);
  }
  float meter = 0.0f;
  std::vector<float> left(4096, 0.5f), right(4096, -0.25f);
  plugin->connectPort(kInputLeftPort, left.data());
  plugin->connectPort(kInputRightPort, right.data());
  plugin->connectPort(kOutputLeftPort, left.data());
  plugin->connectPort(kOutputRightPort, right.data());

  uint64_t allocations = 0;
  {
    const validate::alloc::Gate gate;
    const uint64_t start = validate::alloc::counts().allocations;
    for (int block = 0; block < 64; ++block) {
      for (uint32_t i = 0; i < kNumControlPorts; ++i) {
        const PortRange r = portRange(static_cast<int32_t>(i));
        const float t = static_cast<float>(block % 8) / 7.0f;
        controls[i] = block % 13 == 5 ? NAN : r.minimum + t * (r.maximum - r.minimum);
      }
      if (block % 16 == 9) controls[kThreshold] = 1e30f;
      plugin->connectPort(kGainReductionPort, block % 2 == 0 ? &meter : nullptr);
      plugin->connectPort(kInputRightPort, block % 5 == 3 ? nullptr : right.data());
      plugin->run(block % 3 == 0 ? 4096 : 1 + static_cast<uint32_t>(block) * 37);
    }
    allocations = validate::alloc::counts().allocations - start;
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(std::isfinite(left[100]) && std::isfinite(right[100]));
}

}  // namespace
}  // namespace skarnel::lv2
