// The audio path allocates nothing. This binary replaces operator new and the
// C allocation functions with counting versions; the count is armed around
// the calls under test only.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "skarnel/engine.h"
#include "support.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<int> allocations{0};

void count() {
  if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations made while it lives.
class AllocationCounter {
 public:
  AllocationCounter() {
    allocations = 0;
    armed = true;
  }
  ~AllocationCounter() { armed = false; }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  int count() const { return allocations.load(); }
};

}  // namespace

extern "C" {
void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* pointer, size_t size) {
  count();
  return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}

void* operator new(size_t size) {
  count();
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  count();
  if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }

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
