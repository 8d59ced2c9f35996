/*
 * Supplies what checks work with: repeatable random numbers, signals and measures over them,
 * block-wise rendering, and Session, which makes instances and keeps what a first one reported.
 * The render functions send each block through processBlock, which counts calls and audible blocks
 * for the whole process; countingHostCallback counts the calls a plug-in makes to its host.
 * Settings are plain vectors whose position is the parameter index, and a caller applies them to
 * an instance before rendering. notComparable shows the usual path: seeded noise, fresh instances,
 * settings, render, comparison.
 */
#include "session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "skarnel/alloc_count.h"

namespace skarnel::validate {

std::string strf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses up its argument list, hence the copy; a failed or empty
  // result leaves an empty string.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which falls on the string's own final zero.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

// ---------------------------------------------------------------------------
// Rng

uint64_t Rng::next() {
  // The state moves by a fixed odd step and only a copy is mixed below, so a state of 0 works as
  // well as another.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 to 1 - 2^-24 and
// is never 1.
float Rng::unit() { return static_cast<float>(next() >> 40) * 0x1.0p-24f; }

float Rng::uniform(float lo, float hi) {
  // Works in double so that hi - lo cannot overflow; rounding back to float may still give hi
  // itself.
  return static_cast<float>(lo + (static_cast<double>(hi) - lo) * unit());
}

int32_t Rng::range(int32_t lo, int32_t hi) {
  // Both ends are included: 3 to 7 gives a span of 5. The 64-bit arithmetic holds even the full
  // int32_t range, but lo must not exceed hi, as hi = lo - 1 would make the span 0 and the
  // remainder undefined.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
}

int32_t Rng::logRange(int32_t max) {
  // Computes (max + 1) to the power of unit(), which favours small values: for max = 1023 about
  // half of the draws fall below 32. The clamp catches rounding at the ends and needs max to be at
  // least 1.
  const double value = std::exp(std::log(static_cast<double>(max) + 1.0) * unit());
  return std::clamp(static_cast<int32_t>(value), int32_t{1}, max);
}

// ---------------------------------------------------------------------------
// Signals

Signal makeSignal(int channels, int frameCount, float value) {
  // Negative counts are taken as 0, giving no channels or empty ones.
  return Signal(static_cast<size_t>(std::max(channels, 0)),
                std::vector<float>(static_cast<size_t>(std::max(frameCount, 0)), value));
}

Signal noise(Rng& rng, int channels, int frameCount, float amplitude) {
  Signal signal = makeSignal(channels, frameCount);
  for (auto& channel : signal) {
    // Samples are drawn one channel after the other, so with the same generator state an added
    // channel leaves the earlier ones unchanged.
    for (float& sample : channel) sample = rng.uniform(-amplitude, amplitude);
  }
  return signal;
}

int frames(const Signal& signal) {
  // The first channel speaks for all; the signal is expected to have channels of equal length.
  return signal.empty() ? 0 : static_cast<int>(signal.front().size());
}

size_t countNonFinite(const Signal& signal) {
  size_t count = 0;
  for (const auto& channel : signal) {
    for (float sample : channel) count += std::isfinite(sample) ? 0 : 1;
  }
  return count;
}

size_t countSubnormal(const Signal& signal) {
  size_t count = 0;
  for (const auto& channel : signal) {
    for (float sample : channel) count += std::fpclassify(sample) == FP_SUBNORMAL ? 1 : 0;
  }
  return count;
}

size_t countSubnormal(const Signal& signal, float value) {
  if (std::fpclassify(value) != FP_SUBNORMAL) return 0;
  size_t count = 0;
  for (const auto& channel : signal) {
    // Compares bits, since with denormals-are-zero set a float comparison would take any subnormal
    // for zero. The sign counts too.
    for (float sample : channel)
      count += std::bit_cast<uint32_t>(sample) == std::bit_cast<uint32_t>(value) ? 1 : 0;
  }
  return count;
}

// The largest sample difference relative to the peak of `expected`: a peak of 0.5 and a difference
// of 0.005 give -40 dB. Channels and frames that only one signal has are not looked at.
double largestDifferenceDb(const Signal& expected, const Signal& output) {
  // The floor avoids a division by zero when `expected` is silent.
  const double top = std::max(static_cast<double>(peak(expected)), 1e-30);
  double largest = 0.0;
  for (size_t c = 0; c < output.size() && c < expected.size(); ++c) {
    for (size_t i = 0; i < output[c].size() && i < expected[c].size(); ++i) {
      const float a = expected[c][i];
      const float b = output[c][i];
      if (!std::isfinite(a) && !std::isfinite(b)) continue;  // bad alike, if not in bits
      const double difference = std::fabs(static_cast<double>(b) - a);
      // A sample that is finite on one side only counts as 1e30, which comes out as the upper
      // limit of 600 dB.
      largest = std::max(largest, std::isfinite(difference) ? difference / top : 1e30);
    }
  }
  // Identical signals answer -600, as the logarithm of 0 is not finite.
  return largest == 0.0 ? -600.0 : std::min(600.0, 20.0 * std::log10(largest));
}

// Compares bit patterns, so 0.0 and -0.0 differ while equal NaNs match. SIZE_MAX means that the
// shapes differ.
size_t countDifferent(const Signal& a, const Signal& b) {
  if (a.size() != b.size()) return SIZE_MAX;
  size_t count = 0;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return SIZE_MAX;
    for (size_t i = 0; i < a[c].size(); ++i) {
      count += std::bit_cast<uint32_t>(a[c][i]) != std::bit_cast<uint32_t>(b[c][i]) ? 1 : 0;
    }
  }
  return count;
}

float peak(const Signal& signal) {
  float value = 0.0f;
  for (const auto& channel : signal) {
    // A NaN fails the comparison inside std::max and is passed over; an infinity does become the
    // peak.
    for (float sample : channel) value = std::max(value, std::fabs(sample));
  }
  return value;
}

int framesUntilFinite(const Signal& signal, int from) {
  int last = -1;
  for (const auto& channel : signal) {
    // Searching backwards finds each channel's last bad frame first. With `from` at 100 and the
    // last bad frame at 149 the answer is 50; with none it is 0.
    for (int i = frames(signal) - 1; i >= from; --i) {
      if (!std::isfinite(channel[static_cast<size_t>(i)])) {
        last = std::max(last, i);
        break;
      }
    }
  }
  return last < from ? 0 : last - from + 1;
}

// ---------------------------------------------------------------------------
// Processing

namespace {
std::atomic<uint64_t> processCallCount{0};
std::atomic<uint64_t> audibleBlockCount{0};
}  // namespace

void processBlock(const host::Instance& instance, float** inputs, float** outputs, int32_t frames) {
  processCallCount.fetch_add(1, std::memory_order_relaxed);
  {
    // The gate's scope holds the plug-in's call alone, so the scan of the outputs below lies
    // outside it.
    alloc::Gate gate;
    instance.processReplacing(inputs, outputs, frames);
  }
  if (frames <= 0 || outputs == nullptr) return;
  // The count comes from the instance, not the caller, so `outputs` needs an entry for each of its
  // outputs, up to 64.
  const int channels = std::clamp(instance.numOutputs(), 0, 64);
  for (int c = 0; c < channels; ++c) {
    const float* channel = outputs[c];
    if (channel == nullptr) continue;
    for (int32_t i = 0; i < frames; ++i) {
      // An infinity would pass the level test alone. One audible sample settles the block, which
      // is counted once at most.
      if (std::fabs(channel[i]) >= kAudible && std::isfinite(channel[i])) {
        audibleBlockCount.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
  }
}

uint64_t processCalls() { return processCallCount.load(); }

uint64_t audibleBlocks() { return audibleBlockCount.load(); }

namespace {

// Pointers to frame `offset` of every channel.
std::vector<float*> pointers(Signal& signal, int offset) {
  std::vector<float*> result;
  for (auto& channel : signal) result.push_back(channel.data() + offset);
  // Without channels the plug-in still gets a valid array, holding one null pointer that
  // processBlock skips.
  if (result.empty()) result.push_back(nullptr);
  return result;
}

// Cycles through the sizes until `total` frames are done and cuts the last block to fit: 1000
// frames with sizes 512 and 64 run as 512, 64 and 424. Sizes of 0 or less are dropped, since they
// would never advance the loop; with none left, one block covers everything.
template <typename Step>
void forEachBlock(int total, const std::vector<int32_t>& blockSizes, Step step) {
  std::vector<int32_t> sizes;
  for (int32_t size : blockSizes) {
    if (size > 0) sizes.push_back(size);
  }
  if (sizes.empty()) sizes.push_back(std::max(total, 1));
  size_t next = 0;
  for (int done = 0; done < total;) {
    const int32_t size = std::min(sizes[next++ % sizes.size()], total - done);
    step(done, size);
    done += size;
  }
}

}  // namespace

Signal padded(const Signal& signal) {
  Signal copy = signal;
  // The zeros at the end keep an access slightly past the last frame inside the buffer.
  for (auto& channel : copy) channel.resize(channel.size() + kSlack, 0.0f);
  return copy;
}

void unpad(Signal& signal) {
  // Valid only for a signal that padded() has lengthened; on another it would cut real frames or
  // wrap below zero.
  for (auto& channel : signal) channel.resize(channel.size() - kSlack);
}

Signal render(const host::Instance& instance, const Signal& input,
              const std::vector<int32_t>& blockSizes, int outputs) {
  return render(instance, input, blockSizes, outputs, [](int) {});
}

Signal render(const host::Instance& instance, const Signal& input,
              const std::vector<int32_t>& blockSizes, int outputs,
              const std::function<void(int)>& beforeBlock) {
  // The plug-in reads from a copy, so one that writes to its inputs does not alter the caller's
  // signal.
  Signal source = padded(input);
  Signal output = padded(makeSignal(outputs, frames(input)));
  int block = 0;
  forEachBlock(frames(input), blockSizes, [&](int offset, int32_t size) {
    // Runs before the block it names, counted from 0, so a caller can change the instance between
    // blocks.
    beforeBlock(block++);
    auto in = pointers(source, offset);
    auto out = pointers(output, offset);
    processBlock(instance, in.data(), out.data(), size);
  });
  unpad(output);
  return output;
}

Signal renderInPlace(const host::Instance& instance, const Signal& input,
                     const std::vector<int32_t>& blockSizes) {
  Signal buffer = padded(input);
  forEachBlock(frames(input), blockSizes, [&](int offset, int32_t size) {
    // One pointer array serves as inputs and outputs, so `input` needs at least as many channels
    // as the instance has outputs.
    auto io = pointers(buffer, offset);
    processBlock(instance, io.data(), io.data(), size);
  });
  unpad(buffer);
  return buffer;
}

std::vector<int32_t> randomPieces(Rng& rng, int total, int maxPiece) {
  std::vector<int32_t> pieces;
  for (int done = 0; done < total;) {
    // The last piece is cut so that the pieces add up to exactly `total`.
    const int32_t size = std::min(rng.logRange(maxPiece), total - done);
    pieces.push_back(size);
    done += size;
  }
  return pieces;
}

// ---------------------------------------------------------------------------
// Settings

void applySettings(const host::Instance& instance, const Settings& settings) {
  for (size_t i = 0; i < settings.size(); ++i) {
    instance.setParameter(static_cast<int32_t>(i), settings[i]);
  }
}

Settings readSettings(const host::Instance& instance, int params) {
  Settings settings;
  for (int i = 0; i < params; ++i) settings.push_back(instance.getParameter(i));
  return settings;
}

Settings randomSettings(Rng& rng, int params) {
  Settings settings;
  for (int i = 0; i < params; ++i) settings.push_back(rng.unit());
  return settings;
}

Settings uniformSettings(int params, float value) {
  return Settings(static_cast<size_t>(params), value);
}

Settings busySettings(int params) {
  // Big freq., highs, mids, lows, threshold, ratio, attack, release, gain,
  // curve shape, clip: bands at +9, -9 and +12 dB, threshold near -15 dBFS,
  // curve at +70 %, clip mode 4.
  static constexpr std::array<float, 11> kBusy = {0.3f, 0.2f, 0.8f, 0.1f,  0.6f, 0.4f,
                                                  0.3f, 0.4f, 0.7f, 0.85f, 1.0f};
  Settings settings;
  for (int i = 0; i < params; ++i) {
    // Parameters beyond the table sit at 0.5.
    settings.push_back(i < static_cast<int>(kBusy.size()) ? kBusy[static_cast<size_t>(i)] : 0.5f);
  }
  return settings;
}

// ---------------------------------------------------------------------------
// Host callback

namespace {
constexpr int32_t kCountedOpcodes = 64;
// The additional last slot gathers all opcodes outside 0 to 63.
std::array<std::atomic<uint64_t>, kCountedOpcodes + 1> hostCallCounts{};
}  // namespace

intptr_t VST2_CALL countingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt) {
  const size_t slot = opcode >= 0 && opcode < kCountedOpcodes
                          ? static_cast<size_t>(opcode)
                          : static_cast<size_t>(kCountedOpcodes);
  hostCallCounts[slot].fetch_add(1, std::memory_order_relaxed);
  return host::defaultHostCallback(effect, opcode, index, value, ptr, opt);
}

// Opcodes outside the counted range share one figure: 64 and -1 give the same answer.
uint64_t hostCalls(int32_t opcode) {
  return opcode >= 0 && opcode < kCountedOpcodes
             ? hostCallCounts[static_cast<size_t>(opcode)].load()
             : hostCallCounts[kCountedOpcodes].load();
}

uint64_t hostCallsTotal() {
  uint64_t total = 0;
  for (const auto& count : hostCallCounts) total += count.load();
  return total;
}

// ---------------------------------------------------------------------------
// Session

namespace {
// Bounds that keep a broken record from making the validator allocate wildly.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParams = 4096;
}  // namespace

Session::Session(const host::Module& module, uint64_t seed, int level, bool quick)
    : module_(module), seed_(seed), level_(level), quick_(quick) {
  // This instance serves only to be questioned and is destroyed when the constructor ends; a
  // failure to create it throws CheckError out of the constructor.
  auto instance = openBare();
  params_ = std::clamp(instance->numParams(), 0, kMaxParams);
  inputs_ = std::clamp(instance->numInputs(), 0, kMaxChannels);
  outputs_ = std::clamp(instance->numOutputs(), 0, kMaxChannels);
  flags_ = instance->effect()->flags;
  defaults_ = readSettings(*instance, params_);
  // The busySettings table applies to this ID with eleven parameters; another plug-in uses its
  // defaults as busy settings too.
  const bool skarnel =
      instance->effect()->uniqueID == vst2::fourCharCode('S', 'k', 'r', 'l') && params_ == 11;
  busy_ = skarnel ? busySettings(params_) : defaults_;
  for (int i = 0; i < params_; ++i) names_.push_back(instance->parameterName(i));
}

// Sends no effOpen and starts no processing. Failure is thrown, so callers need not test for null.
std::unique_ptr<host::Instance> Session::openBare() const {
  std::string error;
  auto instance = host::Instance::create(module_, &error, countingHostCallback);
  if (instance == nullptr) throw CheckError(error);
  return instance;
}

std::unique_ptr<host::Instance> Session::open(float rate) const {
  auto instance = openBare();
  instance->dispatch(vst2::effOpen);
  // Sample rate and block size come before resume because a VST2 plug-in is told both while it is
  // suspended.
  instance->setSampleRate(rate);
  instance->setBlockSize(kHostBlock);
  instance->resume();
  return instance;
}

// Renders the same noise through two fresh instances, first with the busy and then with the
// default settings. An outcome is returned only for a generator; nullopt means no reason against
// comparing was found, not that the runs were equal.
std::optional<Outcome> notComparable(const Session& session) {
  Rng rng = session.rng("comparable");
  const Signal input = noise(rng, session.inputs(), 8192, 0.5f);
  for (const Settings* settings : {&session.busy(), &session.defaults()}) {
    Signal outputs[2];
    for (Signal& output : outputs) {
      auto instance = session.open();
      applySettings(*instance, *settings);
      output = render(*instance, input, {512}, session.outputs());
    }
    const size_t differing = countDifferent(outputs[0], outputs[1]);
    if (differing == 0) continue;
    // A generator sounds without input and differs run to run; a plug-in
    // whose instances share their state differs too, but is silent when
    // nothing comes in.
    Signal quiet[2];
    for (Signal& output : quiet) {
      auto instance = session.open();
      applySettings(*instance, *settings);
      output = render(*instance, makeSignal(session.inputs(), 8192), {512}, session.outputs());
    }
    // Both conditions are needed: silent instances, or audible ones that agree bit for bit, are no
    // random generator, and the loop goes on to the next settings.
    if (peak(quiet[0]) >= kAudible && countDifferent(quiet[0], quiet[1]) != 0) {
      return Outcome{Verdict::kInfo,
                     strf("two fresh instances given the same settings, input and blocks differ "
                          "in %zu samples, and sound different without input (a generator of "
                          "random output): runs cannot be compared",
                          differing)};
    }
  }
  return std::nullopt;
}

// Builds a new generator on each call, so the same salt and seed repeat the same numbers whatever
// was drawn elsewhere.
Rng Session::rng(const char* salt) const {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the salt, then the seed
  for (const char* c = salt; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3ull;
  }
  // One further mixing step keeps seeds that differ in a single bit from starting at neighbouring
  // states.
  Rng mixer(hash ^ seed_);
  return Rng(mixer.next());
}

void Session::abandon(const char* check, const std::string& figure) const {
  const Outcome outcome{Verdict::kFail, figure + "; " + check + " gave up"};
  // The handler may end the process itself; if it returns, or none is set, the lines below do so
  // with status 1.
  if (giveUp_ != nullptr) giveUp_(outcome);
  // _Exit runs no destructors or exit handlers and need not flush, so buffered output is written
  // out first.
  std::fflush(nullptr);
  std::_Exit(1);
}

// An index out of range or an empty name gives a placeholder such as "#3", so a message can still
// name the parameter.
std::string Session::paramName(int index) const {
  if (index >= 0 && index < static_cast<int>(names_.size()) &&
      !names_[static_cast<size_t>(index)].empty()) {
    return names_[static_cast<size_t>(index)];
  }
  return strf("#%d", index);
}

}  // namespace skarnel::validate
