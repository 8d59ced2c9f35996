// The audio path allocates nothing. This binary links the validator's heap
// counter, which replaces operator new and the C allocation functions; the
// count is taken around the calls under test only.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "skarnel/alloc_count.h"
#include "skarnel/engine.h"
#include "support.h"

namespace {

// Counts the allocations this thread makes while it lives.
class AllocationCounter {
 public:
  AllocationCounter() : start_(skarnel::validate::alloc::counts().allocations) {}
  int count() const {
    return static_cast<int>(skarnel::validate::alloc::counts().allocations - start_);
  }

 private:
  skarnel::validate::alloc::Gate gate_;  // opened before the start is read
  uint64_t start_;
};

}  // namespace

namespace skarnel {
namespace {

using testing::StereoBuffer;

TEST(Allocations, TheCounterSeesAllocations) {
  int seen = 0;
  {
    const AllocationCounter counter;
    int* volatile object = new int(3);
    delete object;
    void* volatile block = std::malloc(16);
    std::free(block);
    seen = counter.count();
  }
  EXPECT_EQ(seen, 2);
}

TEST(Allocations, ProcessReplacingAllocatesNothing) {
  Engine engine;
  testing::setEveryStageOn(engine);
  StereoBuffer in = testing::noise(8192, 0.9f, 5);
  in.left[100] = std::numeric_limits<float>::quiet_NaN();
  in.right[200] = std::numeric_limits<float>::infinity();
  StereoBuffer out(in.frames());
  const float* inputs[2] = {in.left.data(), in.right.data()};
  float* outputs[2] = {out.left.data(), out.right.data()};

  int seen = 0;
  {
    const AllocationCounter counter;
    // Band refreshes, a NaN and an infinity, every block length, parameter
    // and sample-rate changes between blocks.
    for (const int32_t frames : {1, 32, 512, 4096, 8192}) {
      engine.processReplacing(inputs, outputs, frames);
    }
    for (int32_t i = 0; i < kNumParams; ++i) {
      engine.setParameter(i, testing::kEveryStageOn[i]);
      engine.processReplacing(inputs, outputs, 64);
    }
    engine.setSampleRate(96000.0f);
    engine.setParameter(kBigFreq, 0.2f);
    engine.processReplacing(inputs, outputs, 4096);
    engine.processReplacing(inputs, outputs, 0);
    seen = counter.count();
  }
  EXPECT_EQ(seen, 0);
}

TEST(Allocations, ParameterAndTextOperationsAllocateNothing) {
  Engine engine;
  std::array<char, 64> text{};
  constexpr float kValues[] = {0.0f, 0.25f, 0.5f,  0.9604f,
                               1.0f, -3.0f, 1e20f, std::numeric_limits<float>::max()};
  int seen = 0;
  {
    const AllocationCounter counter;
    for (const float value : kValues) {
      for (int32_t i = -1; i <= kNumParams; ++i) {
        engine.setParameter(i, value);
        engine.getParameterName(i, text.data());
        engine.getParameterLabel(i, text.data());
        engine.getParameterDisplay(i, text.data());
      }
    }
    seen = counter.count();
  }
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace skarnel
