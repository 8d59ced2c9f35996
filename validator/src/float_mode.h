// The floating-point control state a plug-in can change for its host's
// thread: the SSE control word (MXCSR) and, on 32-bit x86, the x87 control
// word. Flush-to-zero, denormals-are-zero, rounding and the x87 precision
// all live there; a plug-in that leaves them changed changes the host's
// arithmetic.
#pragma once

#include <string>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define SKARNEL_HAS_MXCSR 1
#endif
#if defined(__i386__)
#define SKARNEL_HAS_X87 1
#endif

namespace skarnel::validate {

struct FloatMode {
  unsigned sse = 0;  // MXCSR
  unsigned x87 = 0;  // the x87 control word (32-bit x86 only)
};

// MXCSR's control bits: the exception flags below them are sticky status,
// which any arithmetic may set.
constexpr unsigned kSseControl = 0xFFC0;
// The x87 control word's defined bits: exception masks, precision, rounding.
constexpr unsigned kX87Control = 0x0F3F;

inline FloatMode floatMode() {
  FloatMode mode;
#if defined(SKARNEL_HAS_MXCSR)
  mode.sse = _mm_getcsr();
#endif
#if defined(SKARNEL_HAS_X87)
  unsigned short word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  mode.x87 = word;
#endif
  return mode;
}

inline void setFloatMode(const FloatMode& mode) {
#if defined(SKARNEL_HAS_MXCSR)
  _mm_setcsr(mode.sse);
#endif
#if defined(SKARNEL_HAS_X87)
  const unsigned short word = static_cast<unsigned short>(mode.x87);
  __asm__ __volatile__("fldcw %0" : : "m"(word));
#endif
  (void)mode;
}

inline bool sameControl(const FloatMode& a, const FloatMode& b) {
  return ((a.sse ^ b.sse) & kSseControl) == 0 && ((a.x87 ^ b.x87) & kX87Control) == 0;
}

// "SSE 0x1f80 -> 0x9fc0" and the x87 word where it changed.
std::string describeChange(const FloatMode& before, const FloatMode& after);

// The mode of the check's thread before the plug-in was loaded, after the
// load, and after the first instance was made and asked what it is: set by
// the check's process before the check runs.
struct StartupModes {
  FloatMode beforeLoad;
  FloatMode afterLoad;
  FloatMode afterFirstInstance;
};
void setStartupModes(const StartupModes& modes);
const StartupModes& startupModes();

}  // namespace skarnel::validate
