// Scoped flush-to-zero and denormals-are-zero for the SSE unit: filter tails
// that decay into subnormal numbers would otherwise stall the processor.
// Restores the caller's mode on leaving the scope.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define SKARNEL_HAS_MXCSR 1
#endif

namespace skarnel {

class DenormalsOff {
 public:
#ifdef SKARNEL_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  DenormalsOff() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~DenormalsOff() { _mm_setcsr(saved_); }
#else
  DenormalsOff() = default;
#endif
  DenormalsOff(const DenormalsOff&) = delete;
  DenormalsOff& operator=(const DenormalsOff&) = delete;

 private:
#ifdef SKARNEL_HAS_MXCSR
  unsigned saved_;
#endif
};

}  // namespace skarnel
