// What every check shares: the plug-in under test, the seed, the strictness
// level and the length of the run, a deterministic random source, stereo
// signals and the ways of pushing them through an instance.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "skarnel/host.h"

namespace skarnel::validate {

// Strictness levels, 1 to 10. Up to the default a check does what hosts do;
// above it come what no host does on purpose (garbage requests, host
// callbacks that answer nothing, calls out of order).
constexpr int kMinLevel = 1;
constexpr int kDefaultLevel = 5;
constexpr int kMaxLevel = 10;
// Where the hostile parts start: requests out of order or out of range,
// blocks larger than announced, rate changes while running.
constexpr int kHostileLevel = 8;

// WARN: what real hosts accept, but a careful plug-in avoids.
enum class Verdict { kPass, kFail, kWarn, kInfo };

// One check's answer: its verdict and the figure printed after its name.
struct Outcome {
  Verdict verdict;
  std::string figure;
};

// Thrown by a check that cannot go on (an instance could not be made); the
// runner turns it into a FAIL line.
class CheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// printf into a std::string. MinGW's C++ runtime formats the C99 way (%zu,
// %llu), which its compiler checks under the name gnu_printf.
#if defined(__MINGW32__)
#define SKARNEL_PRINTF_FORMAT gnu_printf
#else
#define SKARNEL_PRINTF_FORMAT printf
#endif
std::string strf(const char* format, ...) __attribute__((format(SKARNEL_PRINTF_FORMAT, 1, 2)));

// Deterministic random numbers (SplitMix64), the same on every platform and
// standard library, so that a seed reproduces a run anywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, 1), 24 random bits.
  float unit();
  float uniform(float lo, float hi);
  // Uniform in [lo, hi], both included.
  int32_t range(int32_t lo, int32_t hi);
  // Sizes spread evenly over orders of magnitude, 1 to `max`.
  int32_t logRange(int32_t max);

 private:
  uint64_t state_;
};

// Audio by channel: signal[channel][frame].
using Signal = std::vector<std::vector<float>>;
// One normalised value per announced parameter.
using Settings = std::vector<float>;

Signal makeSignal(int channels, int frames, float value = 0.0f);
// Independent uniform noise per channel, peak `amplitude`.
Signal noise(Rng& rng, int channels, int frames, float amplitude);
int frames(const Signal& signal);

size_t countNonFinite(const Signal& signal);
size_t countSubnormal(const Signal& signal);
// Of those, the samples with the bits of `value` (0 unless it is subnormal).
size_t countSubnormal(const Signal& signal, float value);
// Samples whose bits differ (NaN compares by its bits too).
size_t countDifferent(const Signal& a, const Signal& b);
float peak(const Signal& signal);
// The largest difference between two signals of one shape, in dB against
// the peak of `expected`; -600 when they are alike, +600 for a difference
// that is not finite. Samples not finite in both count as alike.
double largestDifferenceDb(const Signal& expected, const Signal& output);
// Differences below this are in the last bits of the samples (rounding
// that depends, say, on the buffers' alignment), no fault of a host's.
constexpr double kRoundingDb = -120.0;
// Frames after `from` up to and including the last one holding a value that
// is not finite; 0 when all of them are finite.
int framesUntilFinite(const Signal& signal, int from);

// Buffers handed to the plug-in carry this many spare frames at their end,
// so that a plug-in writing past its block cannot corrupt the validator.
constexpr int kSlack = 64;
Signal padded(const Signal& signal);
void unpad(Signal& signal);

// processReplacing inside the allocation-counting gate. Every check pushes
// audio through here, so the real-time check sees every call of the run,
// and so does the tally of audible output.
void processBlock(const host::Instance& instance, float** inputs, float** outputs, int32_t frames);
// The number of processBlock calls so far, all threads.
uint64_t processCalls();
// processBlock calls so far whose output held a finite sample of at least
// kAudible in size.
constexpr float kAudible = 1e-4f;  // -80 dBFS
uint64_t audibleBlocks();

// Renders `input` through the instance out of place in consecutive blocks of
// the sizes given (repeated when they run out, the last one cut to fit).
Signal render(const host::Instance& instance, const Signal& input,
              const std::vector<int32_t>& blockSizes, int outputs);
// The same, calling `beforeBlock(blockNumber)` before each block.
Signal render(const host::Instance& instance, const Signal& input,
              const std::vector<int32_t>& blockSizes, int outputs,
              const std::function<void(int)>& beforeBlock);
// The same with the output written over the input buffers (in place).
Signal renderInPlace(const host::Instance& instance, const Signal& input,
                     const std::vector<int32_t>& blockSizes);
// Random piece sizes that add up to `total`, each 1 to `maxPiece`.
std::vector<int32_t> randomPieces(Rng& rng, int total, int maxPiece);

void applySettings(const host::Instance& instance, const Settings& settings);
Settings readSettings(const host::Instance& instance, int params);
Settings randomSettings(Rng& rng, int params);
Settings uniformSettings(int params, float value);
// Skarnel's settings with every stage on: detector high-pass, all three
// bands, compressor, make-up gain, curve stage and the Atan clip.
Settings busySettings(int params);

// A host callback that answers like defaultHostCallback and counts what the
// plug-in asks, per opcode (0 to 63, the rest together as 64).
intptr_t VST2_CALL countingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt);
uint64_t hostCalls(int32_t opcode);
uint64_t hostCallsTotal();

// The plug-in under test and the run's options.
class Session {
 public:
  Session(const host::Module& module, uint64_t seed, int level, bool quick);

  const host::Module& module() const { return module_; }
  const std::string& path() const { return module_.path(); }
  uint64_t seed() const { return seed_; }
  int level() const { return level_; }
  // Whether the run is at strictness `level` or above.
  bool strict(int level) const { return level_ >= level; }
  bool full() const { return !quick_; }
  // `quick` in a quick run, `full` otherwise.
  int scaled(int quick, int full) const { return this->full() ? full : quick; }

  // The block size announced to every instance that open() sets up.
  static constexpr int32_t kHostBlock = 16384;

  // A new instance made with the counting host callback and set up as a
  // host does before it processes: effOpen, the sample rate, the block
  // size (kHostBlock) and the mains switched on. Throws CheckError when the
  // entry gives none.
  std::unique_ptr<host::Instance> open(float rate = 44100.0f) const;
  // The same straight from the entry, with nothing set up.
  std::unique_ptr<host::Instance> openBare() const;
  // A random source of its own for each check, from the seed and a salt.
  Rng rng(const char* salt) const;

  int params() const { return params_; }
  int inputs() const { return inputs_; }
  int outputs() const { return outputs_; }
  int32_t flags() const { return flags_; }
  // getParameter of a fresh instance, per announced parameter.
  const Settings& defaults() const { return defaults_; }
  // busySettings() for Skarnel (its ID and parameter count); for another
  // plug-in, whose parameters those values might mute, its defaults.
  const Settings& busy() const { return busy_; }
  // The announced parameter's name, for figures.
  std::string paramName(int index) const;

  // What a check that must give up (a hang) hands its FAIL to; the handler
  // ends the process: threads stuck in the plug-in cannot be joined, and its
  // module cannot be unloaded under them.
  using GiveUp = void (*)(const Outcome& outcome);
  void setGiveUp(GiveUp giveUp) { giveUp_ = giveUp; }
  [[noreturn]] void abandon(const char* check, const std::string& figure) const;

 private:
  const host::Module& module_;
  uint64_t seed_;
  int level_;
  bool quick_;
  int params_ = 0;
  int inputs_ = 0;
  int outputs_ = 0;
  int32_t flags_ = 0;
  Settings defaults_;
  Settings busy_;
  std::vector<std::string> names_;
  GiveUp giveUp_ = nullptr;
};

// For the checks that compare two runs of the plug-in: when two fresh
// instances given the same settings (its busy ones, then its defaults),
// input and blocks already differ, and also sound, differently, without
// any input, as a noise generator's do, no comparison can tell a fault;
// answers that INFO, else nothing.
std::optional<Outcome> notComparable(const Session& session);

}  // namespace skarnel::validate
