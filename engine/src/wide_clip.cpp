// Dispatch of the wide clip pass: the AVX2 form lives in a translation unit
// of its own (wide_clip_avx2.cpp), the only code built for AVX2, so that no
// AVX instruction reaches a processor without it and no legacy SSE
// instruction is mixed into the AVX loop.
#include "skarnel/wide_clip.h"

#include <atomic>

#include "skarnel/clip_functions.h"

namespace skarnel {

// In wide_clip_avx2.cpp. exact: the curve's exact form, defined here, so
// that the AVX2 unit compiles no copy of it.
void clipRunAvx2(float* samples, int32_t count, int curve, ExactClip (*exact)(double));

namespace {

bool processorHasAvx2() {
#if defined(SKARNEL_WIDE_CLIP) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

const bool kProcessorHasAvx2 = processorHasAvx2();
std::atomic<bool> wideClipEnabled{true};

#ifdef SKARNEL_WIDE_CLIP
ExactClip sinusExact(double w) { return sinusClipExact(w); }
ExactClip sharpExact(double w) { return sharpClipExact(w); }
#endif

}  // namespace

bool wideClipAvailable() {
  return kProcessorHasAvx2 && wideClipEnabled.load(std::memory_order_relaxed);
}

void enableWideClip(bool enabled) { wideClipEnabled.store(enabled, std::memory_order_relaxed); }

void clipRunWide(float* samples, int32_t count, int curve) {
#ifdef SKARNEL_WIDE_CLIP
  clipRunAvx2(samples, count, curve, curve == 3 ? sharpExact : sinusExact);
#else
  (void)samples;
  (void)count;
  (void)curve;
#endif
}

}  // namespace skarnel
