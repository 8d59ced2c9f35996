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
//   SKARNEL_FAULT_SUBNORMAL     an echo that decays through the subnormal numbers
//   SKARNEL_FAULT_FP_MODE       leaves flush-to-zero set for the host
//   SKARNEL_FAULT_FP_LOAD       sets flush-to-zero and denormals-are-zero when loaded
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
//   SKARNEL_FAULT_STUCK_INF     an infinite input stays in the smoother for good
//   SKARNEL_FAULT_HUGE_INPUT    a huge input drives the smoother far out, for long
//   SKARNEL_FAULT_NON_FINITE    a full-scale sample (exactly +-1) divides by zero
//   SKARNEL_FAULT_SECOND_PASS   a second pass reads the input after the output is
//                               written (wrong in place)
//   SKARNEL_FAULT_SHARED_SCRATCH all instances share one scratch buffer (wrong when
//                               two process at once)
//   SKARNEL_FAULT_LEAK          each instance keeps a block that effClose never frees
//   SKARNEL_FAULT_NO_RATE       the rate is 0 until effSetSampleRate, and the gain is
//                               normalised by it
//   SKARNEL_FAULT_NULL_HOST     the entry calls the host callback without a null check
//   SKARNEL_FAULT_PARAM_END     the gain at exactly 0 divides by zero
//   SKARNEL_FAULT_LEGACY        the accumulating process() writes NaN
//   SKARNEL_FAULT_UNKNOWN_OPCODE unknown opcodes restart the smoother
//   SKARNEL_FAULT_TWO_STEP_SET  setParameter stores a raw value before the final one
//   SKARNEL_FAULT_DEADLOCK      effGetParamDisplay waits for ever for parameter 1
//
// And two plug-ins without a fault that looked like one to earlier checks:
//   SKARNEL_FAULT_REALLOC       grows a buffer by realloc at creation, frees it at
//                               effClose
//   SKARNEL_FAULT_PASS_THROUGH  copies its input, subnormal numbers included
// And one whose runs cannot be compared at all:
//   SKARNEL_FAULT_RANDOM_OUTPUT adds faint noise of its own, another in each
//                               instance
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(SKARNEL_FAULT_FP_MODE) || defined(SKARNEL_FAULT_FP_LOAD)
#include <xmmintrin.h>
#endif
#if defined(SKARNEL_FAULT_DEADLOCK)
#include <thread>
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

#if defined(SKARNEL_FAULT_SHARED_SCRATCH)
// Atomic, so that the fault is a wrong answer, not a data race.
constexpr int32_t kScratch = 4096;
std::atomic<float> sharedScratch[kScratch];
#endif

#if defined(SKARNEL_FAULT_FP_LOAD)
// Set while the library loads, for the whole process's main thread.
[[maybe_unused]] const bool flushesAtLoad = [] {
  _mm_setcsr(_mm_getcsr() | 0x8040);
  return true;
}();
#endif

struct Plugin {
  vst2::AEffect effect{};
  std::atomic<float> values[kParams] = {0.5f, 0.5f};
  Smoother own;
#if defined(SKARNEL_FAULT_SUBNORMAL)
  float echo[2] = {0.0f, 0.0f};
#endif
#if defined(SKARNEL_FAULT_LEAK) || defined(SKARNEL_FAULT_REALLOC)
  void* block = nullptr;
#endif
#if defined(SKARNEL_FAULT_NO_RATE)
  double rate = 0.0;
#endif
#if defined(SKARNEL_FAULT_RANDOM_OUTPUT)
  uint32_t noise = 0;
#endif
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
#if defined(SKARNEL_FAULT_REALLOC)
      std::free(self->block);
#endif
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
#if defined(SKARNEL_FAULT_DEADLOCK)
      while (index == 1) std::this_thread::sleep_for(std::chrono::seconds(1));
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
    case vst2::effSetSampleRate:
#if defined(SKARNEL_FAULT_ABORT)
      if (opt > 200000.0f) std::abort();
#endif
#if defined(SKARNEL_FAULT_NO_RATE)
      self->rate = opt;
#endif
      return 0;
    case vst2::effMainsChanged:
#if defined(SKARNEL_FAULT_MAINS_RESET)
      self->smoother().level = 0.0;
#endif
      (void)value;
      return 0;
    case vst2::effOpen:
    case vst2::effSetBlockSize:
    case vst2::effCanDo:
      return 0;
    default:
#if defined(SKARNEL_FAULT_UNKNOWN_OPCODE)
      self->smoother().level = 0.0;
#endif
      return 0;
  }
}

void VST2_CALL setParameter(vst2::AEffect* effect, int32_t index, float value) {
#if defined(SKARNEL_FAULT_INDEX_CLAMP)
  if (index >= kParams) index = kParams - 1;
#endif
  if (index < 0 || index >= kParams) return;
#if defined(SKARNEL_FAULT_TWO_STEP_SET)
  // The raw value first, always outside 0..1, then a while later the one it
  // should have been: a window wide enough for a reader on another thread to
  // see it on a busy machine and under the sanitizers.
  plugin(effect)->values[index] = value + 2.0f;
  volatile double burn = 0.0;
  for (int k = 0; k < 5000; ++k) burn = burn + std::sqrt(static_cast<double>(k));
#endif
  plugin(effect)->values[index] = value;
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

#if defined(SKARNEL_FAULT_LEGACY)
void VST2_CALL processNothing(vst2::AEffect*, float**, float** outputs, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) outputs[0][i] += std::numeric_limits<float>::quiet_NaN();
}
#else
void VST2_CALL processNothing(vst2::AEffect*, float**, float**, int32_t) {}
#endif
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
#if defined(SKARNEL_FAULT_PASS_THROUGH)
  for (int32_t i = 0; i < frames; ++i) {
    outputs[0][i] = inputs[0][i];
    outputs[1][i] = inputs[1][i];
  }
  return;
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
    // Runaway levels, infinities and NaN start again from the target.
#if defined(SKARNEL_FAULT_STUCK_NAN)
    const bool wild = std::fabs(level) > 1e6;  // false for NaN
#elif defined(SKARNEL_FAULT_STUCK_INF)
    const bool wild = std::isnan(level);
#elif defined(SKARNEL_FAULT_HUGE_INPUT)
    const bool wild = !std::isfinite(level);  // a huge finite level decays slowly
#else
    const bool wild = !(std::fabs(level) <= 1e6);
#endif
    if (wild) level = target;
#if defined(SKARNEL_FAULT_SILENT)
    const double gain = 0.0;
#elif defined(SKARNEL_FAULT_NO_RATE)
    const double gain = level * (self->rate / self->rate);
#elif defined(SKARNEL_FAULT_PARAM_END)
    const double gain = level * (target / (2.0 * self->values[0].load()));
#else
    const double gain = level;
#endif
    float outLeft = static_cast<float>(left * gain);
    float outRight = static_cast<float>(right * gain);
#if defined(SKARNEL_FAULT_NON_FINITE)
    const double headroom = 1.0 - std::fabs(static_cast<double>(left));
    outLeft = static_cast<float>(outLeft / headroom * headroom);
#endif
#if defined(SKARNEL_FAULT_SUBNORMAL)
    // A faint echo that decays for ever, without a floor.
    self->echo[0] = 0.5f * self->echo[0] + 1e-3f * left;
    self->echo[1] = 0.5f * self->echo[1] + 1e-3f * right;
    outLeft += self->echo[0];
    outRight += self->echo[1];
#else
    if (std::fabs(outLeft) < 1e-30f) outLeft = 0.0f;
    if (std::fabs(outRight) < 1e-30f) outRight = 0.0f;
#endif
    outputs[0][i] = outLeft;
    outputs[1][i] = outRight;
  }
#if defined(SKARNEL_FAULT_SECOND_PASS)
  // A second pass that reads the input again, which in place is already the
  // output.
  for (int32_t i = 0; i < frames; ++i) outputs[0][i] += 1e-3f * inputs[0][i];
#endif
#if defined(SKARNEL_FAULT_RANDOM_OUTPUT)
  for (int32_t i = 0; i < frames; ++i) {
    self->noise = self->noise * 1664525u + 1013904223u;
    outputs[0][i] += static_cast<float>(self->noise >> 8) * 1e-10f;
  }
#endif
#if defined(SKARNEL_FAULT_SHARED_SCRATCH)
  // The block's left channel through the one scratch buffer of the library.
  for (int32_t start = 0; start < frames; start += kScratch) {
    const int32_t count = std::min(kScratch, frames - start);
    for (int32_t i = 0; i < count; ++i) {
      sharedScratch[i].store(outputs[0][start + i], std::memory_order_relaxed);
    }
    // Held a while, as a longer computation would: on a busy machine two
    // instances' threads rarely run in the same microsecond, but one that is
    // switched out inside this window lets the other write over it.
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < heldUntil) {
    }
    for (int32_t i = 0; i < count; ++i) {
      outputs[0][start + i] = sharedScratch[i].load(std::memory_order_relaxed);
    }
  }
#endif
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
#if defined(SKARNEL_FAULT_NULL_HOST)
  if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#else
  if (host == nullptr || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    return nullptr;
  }
#endif
  auto* self = new (std::nothrow) Plugin;
  if (self == nullptr) return nullptr;
#if defined(SKARNEL_FAULT_LEAK)
  self->block = std::malloc(256);
#endif
#if defined(SKARNEL_FAULT_RANDOM_OUTPUT)
  static std::atomic<uint32_t> instances{0};
  self->noise = 0x9E3779B9u * ++instances;
#endif
#if defined(SKARNEL_FAULT_REALLOC)
  for (size_t size = 16; size <= 65536; size *= 4) {
    void* grown = std::realloc(self->block, size);
    if (grown == nullptr) break;
    self->block = grown;
  }
#endif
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
