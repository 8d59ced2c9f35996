// Golden output of the engine: a table of settings, each run over a set of
// stereo signals, hashed bit for bit (FNV-1a 64 over the output floats and the
// carried chain state, NaN counted as one value) and compared with hashes recorded from a reference
// build. Any change of the chain that is meant to be a pure speed-up must keep
// every hash. The engine evaluates its functions itself, so the hashes hold
// for every binary (the Windows builds run this test under wine).
//
// To record after an intended change of behaviour:
//   SKARNEL_GOLDEN_RECORD=1 skarnel_golden_test --gtest_filter='Golden/*'
// prints the kExpected table to paste below. A second test holds the engine
// to the scalar form of the chain (processFrame), frame by frame, on every
// platform. SKARNEL_GOLDEN_DUMP=<folder>
// writes each run's output there (<setting>.<signal>.f32, left and right
// interleaved), to find the first differing sample between two builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "skarnel/bit_cast.h"
#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/engine_probe.h"
#include "skarnel/exact_functions.h"
#include "skarnel/wide_clip.h"

namespace skarnel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 0x1.921fb54442d18p+1;

// sin correctly rounded (the engine's own), so that every binary makes the
// same test signals.
double sine(double x) { return exactSin(x).value; }
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// Signals: deterministic stereo test inputs of kFrames frames, left and right
// different.
constexpr int32_t kFrames = 6144;

enum Signal : int {
  kNoise,
  kSines,
  kImpulses,
  kBurstThenSilence,
  kTiny,
  kHuge,
  kNonFinite,
  kNumSignals
};
constexpr const char* kSignalNames[kNumSignals] = {"noise", "sines", "impulses", "burst+silence",
                                                   "tiny",  "huge",  "nonfinite"};

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Uniform floats in [-1, 1) from a 32-bit linear congruential generator.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state_) * 0x1p-31);
  }

 private:
  uint32_t state_;
};

Stereo makeSignal(int signal) {
  Stereo s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
  Noise noiseL(1 + 2 * static_cast<uint32_t>(signal));
  Noise noiseR(2 + 2 * static_cast<uint32_t>(signal));
  for (int32_t i = 0; i < kFrames; ++i) {
    const float nl = noiseL.next();
    const float nr = noiseR.next();
    float l = 0.0f;
    float r = 0.0f;
    switch (signal) {
      case kNoise:
        l = 0.8f * nl;
        r = 0.8f * nr;
        break;
      case kSines:
        l = static_cast<float>(0.9 * sine(2.0 * kPi * 440.0 * i / 44100.0));
        r = static_cast<float>(2.5 * sine(2.0 * kPi * 7000.0 * i / 44100.0) +
                               0.3 * sine(2.0 * kPi * 90.0 * i / 44100.0));
        break;
      case kImpulses:
        l = (i % 700 == 0) ? ((i / 700) % 2 ? -1.0f : 1.0f) : 0.0f;
        r = (i % 911 == 13) ? 3.0f : 0.0f;
        break;
      case kBurstThenSilence:
        l = i < 1024 ? 1.5f * nl : 0.0f;
        r = i < 1024 ? 1.5f * nr : 0.0f;
        break;
      case kTiny: {
        // Normal and subnormal magnitudes, and noise at the edge of both.
        constexpr float kTinyValues[] = {1e-38f, -1e-40f, 1.4e-45f, -1.17549435e-38f,
                                         0.0f,   -0.0f,   3e-39f,   1e-30f};
        l = (i < kFrames / 2) ? kTinyValues[i % 8] : nl * 1e-37f;
        r = (i < kFrames / 2) ? nr * 1e-38f : kTinyValues[(i * 3) % 8];
        break;
      }
      case kHuge:
        l = (i % 2000 < 300) ? (nl < 0 ? -1e30f : 1e30f) : 0.5f * nl;
        r = (i % 1500 < 40) ? 1e30f * nr : 0.5f * nr;
        break;
      case kNonFinite:
        l = 0.7f * nl;
        r = 0.7f * nr;
        if (i >= 1000 && i < 1100) l = kNaN;
        if (i >= 2000 && i < 2010) r = kInf;
        if (i >= 2500 && i < 2600) l = -kInf;
        if (i == 3000) l = r = kNaN;
        if (i >= 4000 && i < 4003) r = -kNaN;
        break;
      default:
        break;
    }
    s.left[i] = l;
    s.right[i] = r;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Settings: normalised values applied after construction, then events at
// given frames (parameter changes and sample-rate changes between blocks).
struct Event {
  int32_t frame;
  int32_t index;  // parameter index, or kRateEvent
  float value;
};
constexpr int32_t kRateEvent = -1000;

struct Setting {
  const char* name;
  std::vector<std::pair<int32_t, float>> params;
  std::vector<Event> events;
};

// Band values: 0 gives +15 dB, 1 gives -15 dB, 0.5 gives 0 dB.
// Threshold 0.6 gives 0.246 (about -12 dB), the compressor works hard.
const std::vector<std::pair<int32_t, float>> kAllOn = {
    {kBigFreq, 0.4f},   {kAffectHighs, 0.2f}, {kAffectMids, 0.7f}, {kAffectLows, 0.3f},
    {kThreshold, 0.6f}, {kRatio, 0.9f},       {kAttack, 0.2f},     {kRelease, 0.4f},
    {kGain, 0.7f},      {kCurveShape, 0.8f},  {kClip, 1.0f},       {kStereoLink, 1.0f}};

std::vector<std::pair<int32_t, float>> allOnWith(std::vector<std::pair<int32_t, float>> extra) {
  std::vector<std::pair<int32_t, float>> p = kAllOn;
  p.insert(p.end(), extra.begin(), extra.end());
  return p;
}

const std::vector<Setting>& settings() {
  static const std::vector<Setting> table = {
      {"defaults", {}, {}},
      {"all_on", kAllOn, {}},
      {"compressor_only", {{kThreshold, 0.6f}, {kAttack, 0.1f}, {kRelease, 0.3f}}, {}},
      {"all_off_but_gain", {{kGain, 0.9f}, {kThreshold, 1.0f}, {kCurveShape, 0.5f}}, {}},
      {"bands_plus15_unlinked",
       {{kThreshold, 0.5f},
        {kAffectHighs, 0.0f},
        {kAffectMids, 0.0f},
        {kAffectLows, 0.0f},
        {kStereoLink, 0.0f}},
       {}},
      {"bands_minus15_linked",
       {{kThreshold, 0.5f}, {kAffectHighs, 1.0f}, {kAffectMids, 1.0f}, {kAffectLows, 1.0f}},
       {}},
      {"highs_only", {{kThreshold, 0.55f}, {kAffectHighs, 0.1f}}, {}},
      {"mids_only_curve_neg", {{kThreshold, 0.55f}, {kAffectMids, 0.9f}, {kCurveShape, 0.1f}}, {}},
      {"lows_only_wrap", {{kThreshold, 0.55f}, {kAffectLows, 0.05f}, {kClip, 0.45f}}, {}},
      {"band_edges_half_db",
       {{kThreshold, 0.6f},
        {kAffectHighs, 0.4833333f},
        {kAffectMids, 0.5166667f},
        {kAffectLows, 0.4833f}},
       {}},
      {"threshold_zero", allOnWith({{kThreshold, 0.0f}}), {}},
      {"threshold_low", allOnWith({{kThreshold, 0.1f}, {kClip, 0.7f}}), {}},
      {"threshold_edge", allOnWith({{kThreshold, 0.996f}, {kClip, 0.3f}}), {}},
      {"ratio_zero_half",
       allOnWith({{kRatio, 0.0f}}),
       {{2000, kRatio, 0.5f}, {4000, kRatio, 0.25f}}},
      {"fast_attack_release", allOnWith({{kAttack, 0.0f}, {kRelease, 0.0f}}), {}},
      {"slow_attack_release", allOnWith({{kAttack, 1.0f}, {kRelease, 1.0f}, {kClip, 0.25f}}), {}},
      {"curve_plus1_clip_off", allOnWith({{kCurveShape, 1.0f}, {kClip, 0.0f}}), {}},
      {"curve_minus1_sharp", allOnWith({{kCurveShape, 0.0f}, {kClip, 0.65f}}), {}},
      {"curve_edges",
       allOnWith({{kCurveShape, 0.515f}}),
       {{1500, kCurveShape, 0.485f}, {3000, kCurveShape, 0.5151f}, {4500, kCurveShape, 0.51f}}},
      {"clip_modes_between_blocks",
       allOnWith({{kClip, 0.0f}, {kGain, 1.0f}}),
       {{1000, kClip, 0.2004f},
        {1700, kClip, 0.2005f},
        {2400, kClip, 0.401f},
        {3100, kClip, 0.602f},
        {3800, kClip, 0.802f},
        {4500, kClip, 0.0f},
        {5200, kClip, 1.0f}}},
      {"stages_toggled_between_blocks",
       kAllOn,
       {{500, kThreshold, 1.0f},
        {1100, kThreshold, 0.6f},
        {1600, kAffectMids, 0.5f},
        {2100, kStereoLink, 0.0f},
        {2600, kAffectHighs, 0.5f},
        {2601, kAffectHighs, 0.0f},
        {3300, kCurveShape, 0.5f},
        {3900, kStereoLink, 1.0f},
        {4000, kCurveShape, 0.95f},
        {4700, kBigFreq, 1.0f},
        {5000, kBigFreq, 0.0f},
        {5001, kAffectLows, 1.0f}}},
      {"out_of_range",
       {{kThreshold, 0.7f},
        {kAffectHighs, 2.0f},
        {kAffectMids, -1.0f},
        {kAffectLows, 1.5f},
        {kGain, 1.3f},
        {kCurveShape, 3.0f},
        {kClip, 2.0f},
        {kStereoLink, -1.0f},
        {kAttack, -1.0f},
        {kRelease, 2.0f},
        {kRatio, 1.5f},
        {kBigFreq, 1.5f}},
       {}},
      {"negative_gain_ratio",
       allOnWith({{kGain, -0.8f}, {kRatio, -0.5f}, {kThreshold, -0.3f}, {kBigFreq, -0.5f}}),
       {}},
      {"nan_switches",
       allOnWith({{kThreshold, 0.6f}}),
       {{800, kStereoLink, kNaN},
        {1600, kAffectHighs, kNaN},
        {2400, kCurveShape, kNaN},
        {3200, kClip, kNaN},
        {4000, kThreshold, kNaN},
        {4800, kThreshold, 0.6f},
        {4801, kCurveShape, 0.7f},
        {4802, kClip, 0.8f}}},
      {"nan_factors",
       allOnWith({}),
       {{700, kAttack, kNaN},
        {1400, kAttack, 0.3f},
        {2100, kRelease, kNaN},
        {2800, kRelease, 0.3f},
        {3500, kGain, kNaN},
        {3600, kGain, 0.6f},
        {4200, kRatio, kNaN},
        {4300, kRatio, 1.0f},
        {5000, kBigFreq, kNaN},
        {5600, kBigFreq, 0.3f}}},
      {"nan_band_gain_refresh",
       allOnWith({{kAffectMids, kNaN}}),
       {{100, kAffectLows, kNaN}, {1200, kAffectLows, 0.2f}, {3000, kAffectHighs, kInf}}},
      {"infinite_values",
       allOnWith({{kGain, kInf}}),
       {{1000, kGain, 0.7f}, {2000, kThreshold, kInf}, {3000, kThreshold, 0.6f}}},
      {"sample_rates_between_blocks",
       kAllOn,
       {{600, kRateEvent, 8000.0f},
        {601, kAffectHighs, 0.1f},
        {1400, kRateEvent, 16000.0f},
        {1500, kBigFreq, 0.3f},
        {2300, kRateEvent, 44100.0f},
        {3100, kRateEvent, 48000.0f},
        {3101, kAttack, 0.25f},
        {3900, kRateEvent, 96000.0f},
        {3950, kBigFreq, 0.6f},
        {4700, kRateEvent, 192000.0f},
        {4701, 13, 0.0f},
        {5500, kRateEvent, 44100.0f}}},
      {"low_rate_from_start",
       {{kThreshold, 0.6f}, {kAffectHighs, 0.0f}, {kClip, 0.3f}},
       {{0, kRateEvent, 8000.0f}, {0, kAffectHighs, 0.1f}, {3000, kRateEvent, 16000.0f}}},
      {"high_rate_from_start",
       allOnWith({}),
       {{0, kRateEvent, 192000.0f}, {0, kBigFreq, 0.9f}, {0, kAttack, 0.1f}}},
      {"fractional_rate",
       allOnWith({{kClip, 0.5f}}),
       {{0, kRateEvent, 44100.5f}, {0, kBigFreq, 0.4f}, {2000, kRateEvent, 22050.25f}}},
      {"drive_and_unknown_index",
       allOnWith({{kDrive, 0.9f}}),
       {{1000, -1, 0.5f}, {2000, 13, 0.5f}, {3000, kDrive, 0.0f}}},
  };
  return table;
}

// ---------------------------------------------------------------------------
// Running and hashing.
class Fnv1a {
 public:
  void add(uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
      hash_ ^= (word >> (8 * byte)) & 0xffu;
      hash_ *= 0x100000001b3ull;
    }
  }
  // Every NaN counts as one value. Where two NaNs meet in an operation, which
  // one the processor passes on depends on the operand order the compiler
  // picked (it may swap the operands of + and *), so their sign and payload
  // are no property of the source; every other bit is.
  void add(float value) { add(std::isnan(value) ? 0x7fc00000u : bitCast<uint32_t>(value)); }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

void hashState(Fnv1a& h, const ChainState& st) {
  h.add(st.gainLeft);
  h.add(st.gainRight);
  for (const HighPassPair* p : {&st.detectorHighPass, &st.curveHighPass}) {
    for (const HighPassCoefficients* c : {&p->left, &p->right}) {
      h.add(c->b0);
      h.add(c->b1);
      h.add(c->a1);
    }
    for (const HighPassChannel* c : {&p->historyLeft, &p->historyRight}) {
      h.add(c->x1);
      h.add(c->y1);
      h.add(c->x0);
    }
  }
  for (const PeakBand& b : st.bandFilters) {
    for (float v : {b.b0, b.b1, b.b2, b.a0, b.a1, b.a2, b.x0, b.x1, b.x2, b.y1, b.y2}) h.add(v);
    h.add(static_cast<uint32_t>(b.refreshCounter));
  }
}

// Block sizes cycled through; events split blocks further.
const std::vector<int32_t> kMixedBlocks = {1, 7, 32, 64, 333, 512, 4096, 2, 100, 31, 1000};
const std::vector<int32_t> kWholeBlocks = {kFrames};

void apply(Engine& engine, int32_t index, float value) {
  if (index == kRateEvent) {
    engine.setSampleRate(value);
  } else {
    engine.setParameter(index, value);
  }
}

const std::vector<Stereo>& signals() {
  static const std::vector<Stereo> all = [] {
    std::vector<Stereo> s;
    for (int i = 0; i < kNumSignals; ++i) s.push_back(makeSignal(i));
    return s;
  }();
  return all;
}

void dump(const Setting& setting, int signal, const Stereo& out) {
  const char* folder = std::getenv("SKARNEL_GOLDEN_DUMP");
  if (folder == nullptr) return;
  const std::string path =
      std::string(folder) + "/" + setting.name + "." + kSignalNames[signal] + ".f32";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  for (int32_t i = 0; i < kFrames; ++i) {
    std::fwrite(&out.left[i], sizeof(float), 1, file);
    std::fwrite(&out.right[i], sizeof(float), 1, file);
  }
  std::fclose(file);
}

// The settings the chain works with, as the parameter side shows them.
ChainSettings settingsOf(const Engine& engine) {
  ChainSettings s;
  s.thresholdLevel = engine.derivedSetting(kThreshold);
  s.stereoLinkMode = engine.derivedSetting(kStereoLink);
  s.highsDb = engine.derivedSetting(kAffectHighs);
  s.midsDb = engine.derivedSetting(kAffectMids);
  s.lowsDb = engine.derivedSetting(kAffectLows);
  s.ratioRoot = engine.derivedSetting(kRatio);
  s.outputGain = engine.derivedSetting(kGain);
  s.clipMode = engine.derivedSetting(kClip);
  s.products = EngineProbe::refreshProducts(engine);
  s.detector = EngineProbe::detectorCoefficients(engine);
  return s;
}

// Runs `setting` on `signal` in `blocks`; each block goes to `process`
// (engine, inputs, outputs, frames). Answers the hash of the output and of
// `state(engine)` at the end.
template <typename Process, typename State>
uint64_t drive(const Setting& setting, int signal, const std::vector<int32_t>& blocks,
               Process process, State state) {
  const Stereo& input = signals()[signal];
  auto engine = std::make_unique<Engine>();
  for (const auto& [index, value] : setting.params) engine->setParameter(index, value);
  Stereo out{std::vector<float>(kFrames, -7.0f), std::vector<float>(kFrames, -7.0f)};
  size_t event = 0;
  size_t block = 0;
  int32_t frame = 0;
  while (frame < kFrames) {
    while (event < setting.events.size() && setting.events[event].frame <= frame) {
      apply(*engine, setting.events[event].index, setting.events[event].value);
      ++event;
    }
    int32_t n = std::min(blocks[block++ % blocks.size()], kFrames - frame);
    if (event < setting.events.size()) n = std::min(n, setting.events[event].frame - frame);
    const float* in[2] = {input.left.data() + frame, input.right.data() + frame};
    float* o[2] = {out.left.data() + frame, out.right.data() + frame};
    process(*engine, in, o, n);
    frame += n;
  }
  dump(setting, signal, out);
  Fnv1a h;
  for (int32_t i = 0; i < kFrames; ++i) {
    h.add(out.left[i]);
    h.add(out.right[i]);
  }
  hashState(h, state(*engine));
  return h.value();
}

uint64_t run(const Setting& setting, int signal, const std::vector<int32_t>& blocks) {
  return drive(
      setting, signal, blocks,
      [](Engine& engine, const float* const* in, float* const* out, int32_t n) {
        engine.processReplacing(in, out, n);
      },
      [](const Engine& engine) -> const ChainState& { return EngineProbe::chainState(engine); });
}

// The same through the scalar chain, processFrame, one frame after the
// other on a state of its own; the engine serves for the parameters only.
uint64_t runScalar(const Setting& setting, int signal) {
  ChainState state = EngineProbe::chainState(Engine());
  return drive(
      setting, signal, kMixedBlocks,
      [&](Engine& engine, const float* const* in, float* const* out, int32_t n) {
        const ChainSettings s = settingsOf(engine);
        state.detectorHighPass.left = state.detectorHighPass.right = s.detector;
        const float rate = engine.sampleRate();
        const DenormalsOff denormalsOff;
        for (int32_t i = 0; i < n; ++i) {
          const StereoFrame y = processFrame(state, s, rate, in[0][i], in[1][i]);
          out[0][i] = y.left;
          out[1][i] = y.right;
        }
      },
      [&](const Engine&) -> const ChainState& { return state; });
}

// ---------------------------------------------------------------------------
// Recorded hashes, one per signal in Signal order.
struct Expected {
  const char* name;
  uint64_t hashes[kNumSignals];
};

// clang-format off
const std::vector<Expected> kExpected = {
    {"defaults", {0xe8c3d9a9bbcb269bull, 0x565a4cec01ea85d8ull, 0xd0748e90779757f1ull, 0x5946507687c7c95cull, 0x088283d072ce683aull, 0x1048bf0327df713aull, 0x07929f8a56499f94ull}},
    {"all_on", {0x515234e376097944ull, 0xbd0ab55ed155b980ull, 0xb50c99b4acbbffcaull, 0xfc1e6649e32d8af1ull, 0x8271c5bd82be0524ull, 0x45b4dc09eff8ea93ull, 0x0b3e398f54434798ull}},
    {"compressor_only", {0x05fbaa73208935e6ull, 0x44136406d52af03full, 0xcd4b285c9e14f36bull, 0xdb7d916484fcc4b6ull, 0x677ebff9aa400cebull, 0x0f9eeb36eeedfb6aull, 0x825919d19914e336ull}},
    {"all_off_but_gain", {0x6bb4b7df2907edcfull, 0xdf72d4fc3adf5d86ull, 0x5c7bf82d0bdd3814ull, 0x4250cea24298042cull, 0x545a7e2b63ed5401ull, 0x5fafa7bd1d384d8full, 0x860572c45c700248ull}},
    {"bands_plus15_unlinked", {0x86cb0aa4cf2b78f5ull, 0xd0ecbe0b0d6b1440ull, 0xedf5ebb80addcd83ull, 0x394230779f00f166ull, 0xcae29a560d6693eaull, 0x8b505c0630566eb2ull, 0x0ae7e816a142aca2ull}},
    {"bands_minus15_linked", {0xda6c065d9f650466ull, 0x73de209dea65b8b6ull, 0x9a24dd359e8c6b0full, 0xcc07bd6a1bf56c62ull, 0x7352ab6075dced91ull, 0xb155ec19100c4154ull, 0x0dff35beff20388bull}},
    {"highs_only", {0xd8e7e6d7f0e70046ull, 0x5292856b7641742aull, 0x8e4b9ab8c0d7ead9ull, 0xfc44c3a8f7340a2cull, 0x1884ea2f4bc0dbb2ull, 0xa6d4613a8a64c0b9ull, 0x6b701c7ee7c9a82dull}},
    {"mids_only_curve_neg", {0x9c13bd5bf979e253ull, 0x04bd007254ea9ba8ull, 0x391bec35e1495b36ull, 0x30df3fd7194a8906ull, 0xfeee078deee8d2e9ull, 0x87038cbef5c442a2ull, 0x18686526e4be2048ull}},
    {"lows_only_wrap", {0x4d7ed1524c79634dull, 0x0648c8bda165c799ull, 0x45f57b5af83e3b08ull, 0x9775d08430dd4d3dull, 0xde60ed82015522d5ull, 0x080a171fd60a07a5ull, 0xa5a2ab756dc10a8full}},
    {"band_edges_half_db", {0x47821a803464ce24ull, 0xe5739d14562ca351ull, 0x516c9c5456d4b019ull, 0x06a50cc4798e8d0dull, 0x7909c0fd29c99aa3ull, 0xbce3ecb714ca8312ull, 0x1f7118ca7601dab0ull}},
    {"threshold_zero", {0x954497d37df91d6cull, 0xeeb3a4dd8beeb025ull, 0x7db205a548b0c4a5ull, 0xe9c05dc0d7e6eea4ull, 0xa22874604557ed04ull, 0x13fae518a604e6a6ull, 0x8d3720d6c7db03a1ull}},
    {"threshold_low", {0x2afb250bd3386abfull, 0x7f6a079ba560410cull, 0x159a9912a8618dafull, 0x87420957f2413ab1ull, 0x8271c5bd82be0524ull, 0xb919ffac390a2eb9ull, 0x2beca4dbe669bcd4ull}},
    {"threshold_edge", {0x64aeaa7c7d084b7cull, 0x1b7152ac29f38256ull, 0x2ea0d977c98c073dull, 0x341f52f119f68cfeull, 0x8271c5bd82be0524ull, 0xb4ad3da978472c23ull, 0xa74514af9ae16d61ull}},
    {"ratio_zero_half", {0x7754d5fc48b5ef96ull, 0x7a1600ad52df6c31ull, 0xae820fa5a0d90eb5ull, 0xc4c7087f30d9cf33ull, 0x8271c5bd82be0524ull, 0x9d7d09e62575e556ull, 0xd9ff7661d55d9841ull}},
    {"fast_attack_release", {0xb5cf85cfd754b6a9ull, 0x7c71bd4127c7093eull, 0xebde05332349772full, 0x81b334ff5879976dull, 0x36c8604f15e69b5cull, 0x72f27abd70202146ull, 0x3b0c8bec28a1e6adull}},
    {"slow_attack_release", {0xd67e07818dad0b13ull, 0x1eeb7b90c29f8934ull, 0xfa015a20d96dfd4eull, 0xb5ba3f7483ad4d5aull, 0xec6bbaa50e3cf4f8ull, 0x2b4d81cdf1769c5dull, 0xe59199501ec4da27ull}},
    {"curve_plus1_clip_off", {0x222d8f5b725ec472ull, 0x439c1d70a2879591ull, 0x50f2187a9143dafbull, 0x323efe9f85ada5e9ull, 0x8271c5bd82be0524ull, 0x97b37bb927f4a77dull, 0x1d2d6aee2857a9ffull}},
    {"curve_minus1_sharp", {0xcaefe6344053c073ull, 0x9f0e925833e85ee6ull, 0x1fbd5378bb27cb17ull, 0xefeafb5496fb809eull, 0xfe78a72404636524ull, 0x3c33f75bdb87dc97ull, 0x4e256a8d8bb5c590ull}},
    {"curve_edges", {0x37eaeda87c0a4d41ull, 0xbae38654821aedefull, 0x462504f9ea8b1199ull, 0x2d0e6a6fc273ef6full, 0x80dfbc0b45b9f4d2ull, 0xe9962a4d01e8559aull, 0xbd9541a3101aec6cull}},
    {"clip_modes_between_blocks", {0x0287dfc8db7592d7ull, 0x219299d6cc84909eull, 0xfd826530220c360cull, 0x65ddd20df9eff6f3ull, 0x8271c5bd82be0524ull, 0x4a896db899637df2ull, 0xc019676d00692dd9ull}},
    {"stages_toggled_between_blocks", {0x43b597abe9ee4f95ull, 0x6712a333da00b772ull, 0xf9e647a41de67604ull, 0x899faec6831e9c6eull, 0x0db135724310b485ull, 0x04faa5d0e22a8bacull, 0x9dddb38985339206ull}},
    {"out_of_range", {0x83bb1cc0ce6f33cbull, 0xee99123e40804c05ull, 0x89ad47141841f93full, 0xb54d3b33fdcad69full, 0x425df9bbab11fe49ull, 0xff24beb67808d140ull, 0xe385764a782804cdull}},
    {"negative_gain_ratio", {0x2c25e86840918647ull, 0x752d7867b78b1a60ull, 0x10941b1555360c9cull, 0x5d62a09670434859ull, 0x3f59ca2b42379588ull, 0xfbd4e34ffdfe83f2ull, 0xd57b3935d2570f1aull}},
    {"nan_switches", {0x702472368ed20dddull, 0x8e5c7aa578071566ull, 0x5fb1950812ea03f2ull, 0x5abe614d792a01faull, 0xc2ad75b0a2546ac7ull, 0xc15c7265ede77a36ull, 0xbc8109062f82e7f4ull}},
    {"nan_factors", {0xcf4ed1310ebe13c9ull, 0x2aadac9816342dbaull, 0x8009b90f9a17ad57ull, 0x330e0f04f751b644ull, 0x5a9c31f9df882c65ull, 0x827e40e02674ba10ull, 0x1cecbcba0f7c10c8ull}},
    {"nan_band_gain_refresh", {0xd8fc83eb32d889feull, 0x49879312ba434430ull, 0x08a53dc12f6d00a5ull, 0xbfc22ad8d14cbb74ull, 0x42006d8f4c73e6b7ull, 0xa49993d6ee14cf35ull, 0x42fc12ed99dc5400ull}},
    {"infinite_values", {0x4a859f3f6dd32590ull, 0xc322e8f448611d70ull, 0x2adeebdfe4bc0d66ull, 0xf69a3e17d8bf579full, 0xaf1e8b6d0cf0a4e2ull, 0x8bb4b1ead0962ebeull, 0xeae7572cbe3ca757ull}},
    {"sample_rates_between_blocks", {0xc2be235c664fab69ull, 0xc9705a04da3a14efull, 0x92c41af82588062full, 0x63343fdd67569cceull, 0xeba0b497e23bc379ull, 0x0f8d0672b70a6df5ull, 0xf245984c05999458ull}},
    {"low_rate_from_start", {0x4fa5bde7ef18da15ull, 0x8959683f9871fd2bull, 0xc188e622c5726f76ull, 0x45492a93b8877d5cull, 0x62850253e8a04b48ull, 0x17aff10ffb419920ull, 0xc96b73e4636d6958ull}},
    {"high_rate_from_start", {0x8d20963663c8f17full, 0xbb33e93bb30dc5e7ull, 0x55212edcebd4f00eull, 0x72ce02bc51e43929ull, 0x8d08e805c56360d9ull, 0x90fbf712e4dff737ull, 0xe30666784e11b75full}},
    {"fractional_rate", {0x53c848ee7675b9f1ull, 0x9f00bd68f1c398fdull, 0x448d258cca245486ull, 0x25a74ab4788e9e95ull, 0x51fc7d08324e7389ull, 0x348c18294e00e84cull, 0xd74303861ff92868ull}},
    {"drive_and_unknown_index", {0x515234e376097944ull, 0xbd0ab55ed155b980ull, 0xb50c99b4acbbffcaull, 0xfc1e6649e32d8af1ull, 0x8271c5bd82be0524ull, 0x45b4dc09eff8ea93ull, 0x0b3e398f54434798ull}},
};
// clang-format on

const Expected* expectedFor(const std::string& name) {
  for (const Expected& e : kExpected) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

bool recording() { return std::getenv("SKARNEL_GOLDEN_RECORD") != nullptr; }

class Golden : public testing::TestWithParam<size_t> {};

TEST_P(Golden, OutputMatchesRecordedHashes) {
  const Setting& setting = settings()[GetParam()];
  uint64_t hashes[kNumSignals];
  // The clip curves' wide pass where the processor has it, and the lane form
  // of the chain alone: the same bits.
  enableWideClip(false);
  for (int s = 0; s < kNumSignals; ++s) hashes[s] = run(setting, s, kMixedBlocks);
  enableWideClip(true);
  for (int s = 0; s < kNumSignals; ++s) {
    EXPECT_EQ(hashes[s], run(setting, s, kMixedBlocks))
        << setting.name << " / " << kSignalNames[s] << ": the wide clip pass changed the output";
    // Splitting into blocks changes nothing when the events fall on the same
    // frames.
    EXPECT_EQ(hashes[s], run(setting, s, kWholeBlocks))
        << setting.name << " / " << kSignalNames[s] << ": block splitting changed the output";
  }
  if (recording()) {
    std::printf("    {\"%s\", {", setting.name);
    for (int s = 0; s < kNumSignals; ++s) {
      std::printf("0x%016llxull%s", static_cast<unsigned long long>(hashes[s]),
                  s + 1 < kNumSignals ? ", " : "");
    }
    std::printf("}},\n");
    return;
  }
  const Expected* expected = expectedFor(setting.name);
  ASSERT_NE(expected, nullptr) << "no recorded hashes for " << setting.name;
  for (int s = 0; s < kNumSignals; ++s) {
    EXPECT_EQ(hashes[s], expected->hashes[s]) << setting.name << " / " << kSignalNames[s];
  }
}

// The engine's lanes and pipeline against the scalar chain, frame by frame:
// the same bits on every platform, where the hashes above do not apply.
TEST_P(Golden, LanesEqualTheScalarChain) {
  const Setting& setting = settings()[GetParam()];
  for (int s = 0; s < kNumSignals; ++s) {
    EXPECT_EQ(run(setting, s, kMixedBlocks), runScalar(setting, s))
        << setting.name << " / " << kSignalNames[s];
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Golden, testing::Range<size_t>(0, settings().size()),
                         [](const testing::TestParamInfo<size_t>& param) {
                           return std::string(settings()[param.param].name);
                         });

// ---------------------------------------------------------------------------
// A change made on another thread while a block runs takes effect from one
// frame on, whole: the output equals a run that applies the change between
// blocks at that frame. Where the change lands varies from run to run; the
// property does not. Only changes that alter the very next output are used, so
// that the first differing frame is the frame the change landed on.
TEST(GoldenHandOver, ChangeDuringBlockActsFromOneFrameOn) {
  constexpr int32_t kLong = 1 << 16;
  Stereo input{std::vector<float>(kLong), std::vector<float>(kLong)};
  Noise noise(99);
  for (int32_t i = 0; i < kLong; ++i) {
    input.left[i] = 0.8f * noise.next();
    input.right[i] = 0.8f * noise.next();
  }
  const float* in[2] = {input.left.data(), input.right.data()};
  const struct {
    int32_t index;
    float value;
  } changes[] = {
      {kGain, 0.3f}, {kClip, 0.5f}, {kThreshold, 1.0f}, {kRatio, 0.3f}, {kCurveShape, 0.3f}};

  int landedInside = 0;
  for (const auto& change : changes) {
    auto fresh = [] {
      auto e = std::make_unique<Engine>();
      for (const auto& [index, value] : kAllOn) e->setParameter(index, value);
      return e;
    };
    Stereo unchanged{std::vector<float>(kLong), std::vector<float>(kLong)};
    {
      auto e = fresh();
      float* o[2] = {unchanged.left.data(), unchanged.right.data()};
      e->processReplacing(in, o, kLong);
    }
    Stereo changed{std::vector<float>(kLong), std::vector<float>(kLong)};
    {
      auto e = fresh();
      std::atomic<bool> go{false};
      std::thread writer([&] {
        while (!go.load()) {
        }
        e->setParameter(change.index, change.value);
      });
      float* o[2] = {changed.left.data(), changed.right.data()};
      go = true;
      e->processReplacing(in, o, kLong);
      writer.join();
    }
    int32_t k = 0;
    while (k < kLong &&
           bitCast<uint32_t>(changed.left[k]) == bitCast<uint32_t>(unchanged.left[k]) &&
           bitCast<uint32_t>(changed.right[k]) == bitCast<uint32_t>(unchanged.right[k]))
      ++k;
    if (k == kLong) continue;  // landed after the block
    if (k > 0) ++landedInside;
    Stereo split{std::vector<float>(kLong), std::vector<float>(kLong)};
    {
      auto e = fresh();
      float* o[2] = {split.left.data(), split.right.data()};
      e->processReplacing(in, o, k);
      e->setParameter(change.index, change.value);
      const float* in2[2] = {in[0] + k, in[1] + k};
      float* o2[2] = {o[0] + k, o[1] + k};
      e->processReplacing(in2, o2, kLong - k);
    }
    for (int32_t i = k; i < kLong; ++i) {
      ASSERT_EQ(bitCast<uint32_t>(changed.left[i]), bitCast<uint32_t>(split.left[i]))
          << "change " << change.index << " first seen at frame " << k << ", differs at " << i;
      ASSERT_EQ(bitCast<uint32_t>(changed.right[i]), bitCast<uint32_t>(split.right[i]))
          << "change " << change.index << " first seen at frame " << k << ", differs at " << i;
    }
  }
  RecordProperty("changes_landed_inside_block", landedInside);
}

}  // namespace
}  // namespace skarnel
