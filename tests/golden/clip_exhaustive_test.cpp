// Every float through each clip curve: the lane form that the chain runs
// (with its fast curves where the build has them) against the scalar curve
// on the C library, bit for bit, with the chain's flush-to-zero and
// denormals-are-zero on. Each of the 2^32 bit patterns is taken once, half
// of them in the left lane and half in the right. Spread over all cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/lane_stages.h"

namespace skarnel {
namespace {

struct Mismatch {
  uint32_t bits;
  uint32_t expected;
  uint32_t actual;
};

// Sanitizer builds take every 4099th pattern only.
#ifdef SKARNEL_CLIP_SAMPLED
constexpr uint64_t kStride = 4099;
#else
constexpr uint64_t kStride = 1;
#endif

class ClipExhaustive : public testing::TestWithParam<int> {};

TEST_P(ClipExhaustive, LanesMatchTheLibraryForEveryFloat) {
  const int curve = GetParam();
  const float mode = static_cast<float>(curve);
  constexpr uint64_t kHalf = uint64_t{1} << 31;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<uint64_t> mismatches{0};
  std::vector<Mismatch> first(threads, Mismatch{0, 0, 0});
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const DenormalsOff denormalsOff;
      uint64_t found = 0;
      const uint64_t begin = kHalf * t / threads;
      const uint64_t end = kHalf * (t + 1) / threads;
      for (uint64_t i = begin; i < end; i += kStride) {
        // Lane 0 takes the pattern i, lane 1 the pattern i + 2^31, and every
        // other step they trade places.
        uint32_t bits[2] = {static_cast<uint32_t>(i), static_cast<uint32_t>(i + kHalf)};
        if (i & 1) std::swap(bits[0], bits[1]);
        const float w[2] = {std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1])};
        float lanes[2];
        clipLanes(Double2::fromFloats(w[0], w[1]), curve).store(lanes[0], lanes[1]);
        for (int lane = 0; lane < 2; ++lane) {
          const uint32_t expected = std::bit_cast<uint32_t>(clipSample(w[lane], mode));
          const uint32_t actual = std::bit_cast<uint32_t>(lanes[lane]);
          if (expected != actual) {
            if (found++ == 0) first[t] = {bits[lane], expected, actual};
          }
        }
      }
      mismatches += found;
    });
  }
  for (std::thread& thread : pool) thread.join();
  for (const Mismatch& m : first) {
    if (m.expected != m.actual) {
      ADD_FAILURE() << "curve " << curve << ": input bits 0x" << std::hex << m.bits << " library 0x"
                    << m.expected << " lanes 0x" << m.actual;
    }
  }
  EXPECT_EQ(mismatches.load(), 0u) << "curve " << curve;
  RecordProperty("fast_curves", kFastClipCurves ? 1 : 0);
}

std::string curveName(const testing::TestParamInfo<int>& info) {
  constexpr const char* kNames[] = {"Off", "Sinus", "SinusWrap", "SharpSinus", "Atan"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Curves, ClipExhaustive, testing::Values(1, 2, 3, 4), curveName);

}  // namespace
}  // namespace skarnel
