// Bad input (NaN, infinities, huge values), the silence tail after a burst
// (subnormal output and its cost), and the floating-point mode the plug-in
// hands back to the host.
#include <chrono>
#include <cmath>
#include <limits>

#if defined(__linux__)
#include <time.h>
#endif

#include "checks.h"
#include "float_mode.h"

namespace skarnel::validate {

namespace {

constexpr int32_t kBadBlock = 256;

// Seconds of work on the calling thread. On Linux its CPU time, which leaves
// out the time the thread waited for a core, so that a busy machine does not
// pass for a slow plug-in; elsewhere (thread times there count in scheduler
// ticks) the monotonic clock.
double threadSeconds() {
#if defined(__linux__)
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// Frames until the output is finite again after a block of `value`,
// worst over several settings and over a block that is bad on both channels
// and one sample that is bad on the first channel only.
Outcome badInput(Session& session, float value, const char* name) {
  Rng rng = session.rng(name);
  std::vector<Settings> settingsList = {session.defaults(), session.busy()};
  for (int i = 0; i < session.scaled(2, 16); ++i) {
    settingsList.push_back(randomSettings(rng, session.params()));
  }
  const int warmUp = 4096;
  const int after = 44100;
  int worst = 0;
  int runs = 0;
  size_t duringBad = 0;
  for (const Settings& settings : settingsList) {
    for (bool wholeBlock : {true, false}) {
      auto instance = session.open();
      applySettings(*instance, settings);
      Signal input = noise(rng, session.inputs(), warmUp + kBadBlock + after, 0.7f);
      if (wholeBlock) {
        for (auto& channel : input) {
          for (int i = warmUp; i < warmUp + kBadBlock; ++i) channel[static_cast<size_t>(i)] = value;
        }
      } else if (!input.empty()) {
        input[0][static_cast<size_t>(warmUp + kBadBlock - 1)] = value;
      }
      const Signal output = render(*instance, input, {kBadBlock}, session.outputs());
      Signal bad = makeSignal(session.outputs(), kBadBlock);
      for (size_t c = 0; c < output.size(); ++c) {
        std::copy(output[c].begin() + warmUp, output[c].begin() + warmUp + kBadBlock,
                  bad[c].begin());
      }
      duringBad += countNonFinite(bad);
      worst = std::max(worst, framesUntilFinite(output, warmUp + kBadBlock));
      ++runs;
    }
  }
  std::string figure =
      strf("%d runs (a %d-frame block, a single sample), then noise: ", runs, kBadBlock);
  if (worst == 0) {
    figure += "finite from the next frame in every run";
  } else if (worst >= after) {
    figure += strf("not finite again within %d frames", after);
  } else {
    figure += strf("finite again after %d frames at worst (expected: the next frame)", worst);
  }
  figure += strf("; %zu non-finite samples during the bad block", duringBad);
  return {worst == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

// The host's floating-point mode: flush-to-zero and denormals-are-zero off
// while a check runs, restored afterwards.
class HostFloatMode {
 public:
  HostFloatMode() {
#if defined(SKARNEL_HAS_MXCSR)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ & ~(kFlushToZero | kDenormalsAreZero));
#endif
  }
  ~HostFloatMode() {
#if defined(SKARNEL_HAS_MXCSR)
    _mm_setcsr(saved_);
#endif
  }
  HostFloatMode(const HostFloatMode&) = delete;
  HostFloatMode& operator=(const HostFloatMode&) = delete;

#if defined(SKARNEL_HAS_MXCSR)
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;

 private:
  unsigned saved_ = 0;
#endif
};

// A loud burst to set every filter and envelope moving.
void burst(const host::Instance& instance, Rng& rng, int inputs, int outputs) {
  render(instance, noise(rng, inputs, 8192, 1.0f), {512}, outputs);
}

struct TailInput {
  const char* name;
  float value;
};
const TailInput kTailInputs[] = {{"zeros", 0.0f},
                                 {"1e-38", 1e-38f},
                                 {"smallest float", std::numeric_limits<float>::denorm_min()}};

constexpr int kTailBlocks = 256;
// How much more a block of silence may cost than a block of noise.
constexpr double kTailTimeLimit = 1.5;
constexpr int kTailBlock = 512;

}  // namespace

Outcome checkNan(Session& session) {
  return badInput(session, std::numeric_limits<float>::quiet_NaN(), "input.nan");
}

Outcome checkPlusInf(Session& session) {
  return badInput(session, std::numeric_limits<float>::infinity(), "input.+inf");
}

Outcome checkMinusInf(Session& session) {
  return badInput(session, -std::numeric_limits<float>::infinity(), "input.-inf");
}

Outcome checkHuge(Session& session) { return badInput(session, 1e30f, "input.1e30"); }

Outcome checkTailSubnormal(Session& session) {
  HostFloatMode mode;
  Rng rng = session.rng("tail.subnormal");
  // Subnormal output after exact zeros is the plug-in's making. After the
  // host's own subnormal input it may be that input, passed through or
  // scaled: counted for the figure, not judged (tail.time judges the cost).
  std::string afterZeros;
  std::string afterSubnormal;
  size_t made = 0;
  for (const bool busy : {true, false}) {
    const Settings settings = busy ? session.busy() : session.defaults();
    afterZeros += busy ? "busy settings " : ", defaults ";
    afterSubnormal += busy ? "busy settings: " : "; defaults: ";
    for (const TailInput& input : kTailInputs) {
      auto instance = session.open();
      applySettings(*instance, settings);
      burst(*instance, rng, session.inputs(), session.outputs());
      const Signal tail =
          render(*instance, makeSignal(session.inputs(), kTailBlocks * kTailBlock, input.value),
                 {kTailBlock}, session.outputs());
      const size_t subnormal = countSubnormal(tail);
      if (input.value == 0.0f) {
        made += subnormal;
        afterZeros += strf("%zu", subnormal);
      } else {
        const size_t same = countSubnormal(tail, input.value);
        afterSubnormal += strf("%s%s %zu (%zu unchanged)", &input == &kTailInputs[1] ? "" : ", ",
                               input.name, subnormal, same);
      }
    }
  }
  const std::string figure =
      strf("host FTZ/DAZ off, a burst then %d blocks of %d; subnormal output samples after zeros: ",
           kTailBlocks, kTailBlock) +
      afterZeros + "; after subnormal input, not judged: " + afterSubnormal;
  return {made == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

Outcome checkTailTime(Session& session) {
  HostFloatMode mode;
  Rng rng = session.rng("tail.time");
  const int repetitions = session.scaled(3, 9);
  auto instance = session.open();
  applySettings(*instance, session.busy());
  const Signal noiseBlocks = noise(rng, session.inputs(), kTailBlocks * kTailBlock, 1.0f);
  auto timed = [&](const Signal& input) {
    const double start = threadSeconds();
    render(*instance, input, {kTailBlock}, session.outputs());
    return threadSeconds() - start;
  };
  // One measurement of every input against noise timed alongside it.
  struct Round {
    double worst = 0.0;
    double noiseBest = 1e30;
    std::string figure;
  };
  auto measure = [&] {
    Round round;
    for (const TailInput& input : kTailInputs) {
      const Signal quiet = makeSignal(session.inputs(), kTailBlocks * kTailBlock, input.value);
      double quietBest = 1e30;
      double noiseBest = 1e30;
      for (int r = 0; r < repetitions; ++r) {
        // Alternating, so that a busy machine slows both alike; the minimum
        // of each is the figure least disturbed by it.
        burst(*instance, rng, session.inputs(), session.outputs());
        quietBest = std::min(quietBest, timed(quiet));
        noiseBest = std::min(noiseBest, timed(noiseBlocks));
      }
      const double ratio = quietBest / noiseBest;
      round.worst = std::max(round.worst, ratio);
      round.noiseBest = std::min(round.noiseBest, noiseBest);
      round.figure += strf("%s%s %.2f", round.figure.empty() ? "" : ", ", input.name, ratio);
    }
    return round;
  };
  // A busy machine can still spoil one round; a plug-in whose silence costs
  // more spoils every one.
  constexpr int kRounds = 3;
  Round best = measure();
  int rounds = 1;
  for (; rounds < kRounds && best.worst > kTailTimeLimit; ++rounds) {
    Round again = measure();
    if (again.worst < best.worst) best = again;
  }
  const double nsPerFrame = best.noiseBest * 1e9 / (kTailBlocks * kTailBlock);
  const std::string figure =
      strf("time per block after a burst against noise (best of %d, every stage on", repetitions) +
      (rounds > 1 ? strf(", best of %d rounds", rounds) : std::string()) + "): " + best.figure +
      strf("; noise %.1f ns per frame; limit %.1f", nsPerFrame, kTailTimeLimit);
  return {best.worst <= kTailTimeLimit ? Verdict::kPass : Verdict::kFail, figure};
}

Outcome checkFpMode(Session& session) {
#if defined(SKARNEL_HAS_MXCSR)
  const FloatMode saved = floatMode();
  // What the load and the first instance (made before any check runs) did
  // to the mode the process started with.
  const StartupModes& startup = startupModes();
  int changed = 0;
  std::string first;
  if (!sameControl(startup.beforeLoad, startup.afterLoad)) {
    ++changed;
    first =
        "loading the plug-in changed the " + describeChange(startup.beforeLoad, startup.afterLoad);
  } else if (!sameControl(startup.afterLoad, startup.afterFirstInstance)) {
    ++changed;
    first = "the first instance changed the " +
            describeChange(startup.afterLoad, startup.afterFirstInstance);
  }
  // Then every call a host makes, from the entry to effClose, each in four
  // host modes, on this thread.
  FloatMode modes[] = {saved, saved, saved, saved};
  modes[0].sse = 0x1F80;  // the default: round to nearest, nothing flushed
  modes[1].sse = 0x9FC0;  // flush-to-zero and denormals-are-zero
  modes[2].sse = 0x7F80;  // round toward zero
  modes[3].sse = 0x3F80;  // round down
  Rng rng = session.rng("fp.mode");
  Signal block = padded(noise(rng, session.inputs(), 512, 1.0f));
  Signal out = padded(makeSignal(session.outputs(), 512));
  std::vector<float*> in, outPointers;
  for (auto& channel : block) in.push_back(channel.data());
  for (auto& channel : out) outPointers.push_back(channel.data());
  int calls = 0;
  char text[512];
  for (const FloatMode& mode : modes) {
    auto probe = [&](const char* what, auto call) {
      setFloatMode(mode);
      call();
      const FloatMode now = floatMode();
      setFloatMode(saved);
      ++calls;
      if (!sameControl(mode, now) && changed++ == 0) {
        first = std::string(what) + " changed the " + describeChange(mode, now);
      }
    };
    std::unique_ptr<host::Instance> instance;
    probe("the entry", [&] { instance = session.openBare(); });
    auto dispatch = [&](const char* what, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                        void* ptr = nullptr, float opt = 0.0f) {
      probe(what, [&] { instance->dispatch(opcode, index, value, ptr, opt); });
    };
    dispatch("effOpen", vst2::effOpen);
    dispatch("effSetSampleRate", vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch("effSetBlockSize", vst2::effSetBlockSize, 0, Session::kHostBlock);
    dispatch("effGetVstVersion", vst2::effGetVstVersion);
    dispatch("effGetEffectName", vst2::effGetEffectName, 0, 0, text);
    dispatch("effGetProgramName", vst2::effGetProgramName, 0, 0, text);
    dispatch("effMainsChanged on", vst2::effMainsChanged, 0, 1);
    probe("processReplacing", [&] { processBlock(*instance, in.data(), outPointers.data(), 512); });
    probe("setParameter", [&] { instance->setParameter(0, 0.3f); });
    probe("getParameter", [&] { (void)instance->getParameter(0); });
    dispatch("effGetParamName", vst2::effGetParamName, 0, 0, text);
    dispatch("effGetParamLabel", vst2::effGetParamLabel, 0, 0, text);
    dispatch("effGetParamDisplay", vst2::effGetParamDisplay, 0, 0, text);
    probe("processReplacing", [&] { processBlock(*instance, in.data(), outPointers.data(), 512); });
    dispatch("effMainsChanged off", vst2::effMainsChanged, 0, 0);
    probe("effClose", [&] { instance.reset(); });
  }
  setFloatMode(saved);
  const std::string figure = strf(
      "the load, then %d calls in 4 host modes (default, FTZ+DAZ, round toward zero, round "
      "down), entry to effClose: %d left the control word changed",
      calls, changed);
  if (changed > 0) return {Verdict::kFail, figure + " (" + first + ")"};
  return {Verdict::kPass, figure};
#else
  (void)session;
  return {Verdict::kInfo, "no SSE control word on this processor"};
#endif
}

}  // namespace skarnel::validate
