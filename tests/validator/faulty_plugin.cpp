// A tiny VST 2.4 effect for the validator's own tests: a stereo gain with a
// one-pole smoothing of its level, correct in every way the validator
// checks unless one SKARNEL_FAULT_* macro builds a single fault into it.
//
//   SKARNEL_FAULT_HEAP          new and delete inside processReplacing
//   SKARNEL_FAULT_MALLOC        malloc and free inside processReplacing
//   SKARNEL_FAULT_STUCK_NAN     a NaN input stays in the smoother for good
//   SKARNEL_FAULT_EXTRA_EXPORT  exports a third name
//   SKARNEL_FAULT_SHARED_STATE  all instances share one smoother
//   SKARNEL_FAULT_BLOCK_RESET   the smoother restarts at every block
//   SKARNEL_FAULT_MAINS_RESET   the smoother restarts at effMainsChanged
//   SKARNEL_FAULT_WRITE_PAST    writes one sample past the end of the block
//   SKARNEL_FAULT_SUBNORMAL     lets subnormal numbers through to the output
//   SKARNEL_FAULT_FP_MODE       leaves flush-to-zero set for the host
//   SKARNEL_FAULT_QUANTISE      getParameter answers a rounded value
//   SKARNEL_FAULT_INDEX_CLAMP   out-of-range parameter indices reach the last one
//   SKARNEL_FAULT_SLOW_SILENCE  exact silence costs far more than signal
//   SKARNEL_FAULT_CRASH         effGetParamLabel writes through a null pointer
//   SKARNEL_FAULT_HANG          effGetParamDisplay never returns for parameter 1
//   SKARNEL_FAULT_ABORT         a sample rate above 200 kHz aborts
//   SKARNEL_FAULT_SILENT        the output is silence, whatever comes in
//   SKARNEL_FAULT_ONE_ENTRY     exports VSTPluginMain only (hosts accept it)
//   SKARNEL_FAULT_NO_DOUBLE     a null processDoubleReplacing, not announced
//                               (hosts accept it)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(SKARNEL_FAULT_FP_MODE)
#include <xmmintrin.h>
#endif

#include "vst2/abi.h"

namespace {

constexpr int32_t kParams = 2;  // 0: gain (0..2 times), 1: smoothing amount

// Atomic so that the shared-state fault is a wrong answer, not a data race
// (the thread sanitizer build runs these tests too).
struct Smoother {
  std::atomic<double> level{0.0};
};

#if defined(SKARNEL_FAULT_SHARED_STATE)
Smoother sharedSmoother;
#endif

struct Plugin {
  vst2::AEffect effect{};
  std::atomic<float> values[kParams] = {0.5f, 0.5f};
  Smoother own;
  Smoother& smoother() {
#if defined(SKARNEL_FAULT_SHARED_STATE)
    return sharedSmoother;
#else
    return own;
#endif
  }
};

Plugin* plugin(vst2::AEffect* effect) { return static_cast<Plugin*>(effect->object); }

void copyText(void* ptr, const char* text, size_t limit) {
  if (ptr == nullptr) return;
  auto* out = static_cast<char*>(ptr);
  std::memset(out, 0, limit + 1);
  std::memcpy(out, text, std::min(std::strlen(text), limit));
}

intptr_t VST2_CALL dispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                              void* ptr, [[maybe_unused]] float opt) {
  Plugin* self = plugin(effect);
  const bool paramIndex = index >= 0 && index < kParams;
  switch (opcode) {
    case vst2::effClose:
      delete self;
      return 1;
    case vst2::effGetParamName:
      if (paramIndex) copyText(ptr, index == 0 ? "Gain" : "Smooth", 8);
      return 0;
    case vst2::effGetParamLabel:
#if defined(SKARNEL_FAULT_CRASH)
      ptr = *static_cast<void* volatile*>(nullptr);
#endif
      if (paramIndex) copyText(ptr, index == 0 ? "x" : "", 8);
      return 0;
    case vst2::effGetParamDisplay:
#if defined(SKARNEL_FAULT_HANG)
      for (volatile bool forever = index == 1; forever;) {
      }
#endif
      if (paramIndex && ptr != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(self->values[index].load()));
        copyText(ptr, text, 8);
      }
      return 0;
    case vst2::effGetProgramName:
      copyText(ptr, "Default", 24);
      return 0;
    case vst2::effGetEffectName:
      copyText(ptr, "Faulty", 32);
      return 1;
    case vst2::effGetVendorString:
      copyText(ptr, "Tests", 64);
      return 1;
    case vst2::effGetProductString:
      copyText(ptr, "Faulty", 64);
      return 1;
    case vst2::effGetVstVersion:
      return vst2::kVstVersion;
#if defined(SKARNEL_FAULT_ABORT)
    case vst2::effSetSampleRate:
      if (opt > 200000.0f) std::abort();
      return 0;
#endif
    case vst2::effMainsChanged:
#if defined(SKARNEL_FAULT_MAINS_RESET)
      self->smoother().level = 0.0;
#endif
      (void)value;
      return 0;
    default:
      return 0;
  }
}

void VST2_CALL setParameter(vst2::AEffect* effect, int32_t index, float value) {
#if defined(SKARNEL_FAULT_INDEX_CLAMP)
  if (index >= kParams) index = kParams - 1;
#endif
  if (index >= 0 && index < kParams) plugin(effect)->values[index] = value;
}

float VST2_CALL getParameter(vst2::AEffect* effect, int32_t index) {
  if (index < 0 || index >= kParams) return 0.0f;
  const float value = plugin(effect)->values[index];
#if defined(SKARNEL_FAULT_QUANTISE)
  return std::round(value * 100.0f) / 100.0f;
#else
  return value;
#endif
}

void VST2_CALL processNothing(vst2::AEffect*, float**, float**, int32_t) {}
#if !defined(SKARNEL_FAULT_NO_DOUBLE)
void VST2_CALL processDoubleNothing(vst2::AEffect*, double**, double**, int32_t) {}
#endif

void VST2_CALL processReplacing(vst2::AEffect* effect, float** inputs, float** outputs,
                                int32_t frames) {
  if (frames <= 0) return;
  Plugin* self = plugin(effect);
#if defined(SKARNEL_FAULT_HEAP)
  float* volatile scratch = new float[static_cast<size_t>(frames)];
  delete[] scratch;
#endif
#if defined(SKARNEL_FAULT_MALLOC)
  void* volatile scratch = std::malloc(static_cast<size_t>(frames) * sizeof(float));
  std::free(scratch);
#endif
#if defined(SKARNEL_FAULT_FP_MODE)
  _mm_setcsr(_mm_getcsr() | 0x8000);
#endif
  Smoother& smoother = self->smoother();
#if defined(SKARNEL_FAULT_BLOCK_RESET)
  smoother.level = 0.0;
#endif
  const double target = 2.0 * self->values[0].load();
  const double keep = 0.999 * self->values[1].load();
  double level = smoother.level.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < frames; ++i) {
    const float left = inputs[0][i];
    const float right = inputs[1][i];
#if defined(SKARNEL_FAULT_SLOW_SILENCE)
    if (left == 0.0f && right == 0.0f) {
      volatile double burn = 0.0;
      for (int k = 0; k < 200; ++k) burn = burn + std::sqrt(static_cast<double>(k));
    }
#endif
    level = target + keep * (level - target);
    // The input's size steers the level a little, so a bad input reaches
    // the carried state.
    level += 1e-9 * (static_cast<double>(left) * left);
    if (std::fabs(level) > 1e6) level = target;
#if !defined(SKARNEL_FAULT_STUCK_NAN)
    if (!std::isfinite(level)) level = target;
#endif
#if defined(SKARNEL_FAULT_SILENT)
    const double gain = 0.0;
#else
    const double gain = level;
#endif
    float outLeft = static_cast<float>(left * gain);
    float outRight = static_cast<float>(right * gain);
#if !defined(SKARNEL_FAULT_SUBNORMAL)
    if (std::fabs(outLeft) < 1e-30f) outLeft = 0.0f;
    if (std::fabs(outRight) < 1e-30f) outRight = 0.0f;
#endif
    outputs[0][i] = outLeft;
    outputs[1][i] = outRight;
  }
#if defined(SKARNEL_FAULT_WRITE_PAST)
  outputs[0][frames] = 0.0f;
#endif
  smoother.level.store(level, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

#if defined(_WIN32)
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif

FAULTY_EXPORT vst2::AEffect* VST2_CALL VSTPluginMain(vst2::HostCallback host) {
  if (host == nullptr || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    return nullptr;
  }
  auto* self = new (std::nothrow) Plugin;
  if (self == nullptr) return nullptr;
  vst2::AEffect& e = self->effect;
  e.magic = vst2::kEffectMagic;
  e.dispatcher = dispatcher;
  e.process = processNothing;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numPrograms = 1;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = vst2::effFlagsCanReplacing;
  e.ioRatio = 1.0f;
  e.object = self;
  e.uniqueID = vst2::fourCharCode('F', 'l', 't', 'y');
  e.version = 1;
  e.processReplacing = processReplacing;
#if !defined(SKARNEL_FAULT_NO_DOUBLE)
  e.processDoubleReplacing = processDoubleNothing;
#endif
  return &e;
}

#if !defined(_WIN32) && !defined(SKARNEL_FAULT_ONE_ENTRY)
FAULTY_EXPORT vst2::AEffect* VST2_CALL faultyMain(vst2::HostCallback host) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif

#if defined(SKARNEL_FAULT_EXTRA_EXPORT)
FAULTY_EXPORT int faultyHelper() { return 42; }
#endif

}  // extern "C"
