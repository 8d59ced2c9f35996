// Scoped flush-to-zero and denormals-are-zero for the SSE unit: filter tails
// that decay into subnormal numbers would otherwise stall the processor.
// Restores the caller's mode on leaving the scope.
//
// Where the processor has no such modes (WebAssembly), the chain flushes
// explicitly where a result depends on them: storedFloat and readFloat are
// the conversions the processor makes under these modes, and on a processor
// that has the modes they are the plain conversions.
#pragma once

#include <cmath>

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
  // Writing the register costs more than reading it: it is written only
  // where it differs (the caller's mode may flush already, as many hosts
  // run; its status flags, raised inside, are the caller's to keep as they
  // were).
  DenormalsOff() : saved_(_mm_getcsr()) {
    const unsigned wanted = saved_ | kFlushToZero | kDenormalsAreZero;
    if (wanted != saved_) _mm_setcsr(wanted);
  }
  ~DenormalsOff() {
    if (_mm_getcsr() != saved_) _mm_setcsr(saved_);
  }
#else
  DenormalsOff() {}  // nothing to set: see flushed() in lanes.h
#endif
  DenormalsOff(const DenormalsOff&) = delete;
  DenormalsOff& operator=(const DenormalsOff&) = delete;

 private:
#ifdef SKARNEL_HAS_MXCSR
  unsigned saved_;
#endif
};

#ifdef SKARNEL_HAS_MXCSR
// A double rounded to float, flushed by the processor while a block runs.
inline float storedFloat(double x) { return static_cast<float>(x); }
// A float widened to double, read as zero by the processor while a block runs
// if it is subnormal.
inline double readFloat(float x) { return x; }
#else
// Flush-to-zero judges tininess after rounding: a result flushes when,
// rounded to a float's precision with an unbounded exponent, it lies below
// the smallest normal float 2^-126, that is, below 2^-126 - 2^-151 (the
// midpoint rounds up, to the even 2^-126). The zero keeps the sign.
inline float storedFloat(double x) {
  if (std::fabs(x) < 0x1p-126 - 0x1p-151) return static_cast<float>(std::copysign(0.0, x));
  return static_cast<float>(x);
}
inline double readFloat(float x) {
  if (std::fabs(x) < 0x1p-126f) return std::copysign(0.0, static_cast<double>(x));
  return x;
}
#endif

}  // namespace skarnel
