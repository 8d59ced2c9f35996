// The built LV2 binary, loaded by path and driven through its descriptor as
// an LV2 host drives it: the same bits as the VST plug-in for the same
// settings, the gain-reduction meter, and what it makes of sloppy hosts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../plugin/recorded_output.h"
#include "ports.h"
#include "skarnel/host.h"
#include "skarnel/parameters.h"
#include "support.h"

namespace skarnel::lv2 {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing::StereoBuffer;

// The binary, opened once for all tests.
const LV2_Descriptor* descriptor() {
  static const LV2_Descriptor* d = [] {
    void* handle = dlopen(SKARNEL_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<const LV2_Descriptor*>(nullptr);
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    return entry != nullptr ? entry(0) : nullptr;
  }();
  return d;
}

// Normalised values by parameter index, as a VST host sets them.
using Values = std::array<float, kNumParams>;

Values defaults() {
  Values v{};
  for (int32_t i = 0; i < kNumParams; ++i) v[i] = kDefaultValues[i];
  return v;
}

Values everyStageOn() {
  return {0.5f, 0.0f, 1.0f, 0.0f, 0.6f, 0.8f, 0.3f, 0.4f, 0.6f, 0.9f, 1.0f, 0.25f, 1.0f};
}

// Threshold at "-oo" (the floor), Gain at +15 dB, Ratio at 1:1.
Values lowEnds() {
  Values v = everyStageOn();
  v[kThreshold] = 0.0f;
  v[kRatio] = 0.0f;
  v[kGain] = 1.0f;
  return v;
}

Values compressing() {
  Values v = defaults();
  v[kThreshold] = 0.5f;
  v[kRatio] = 0.9f;
  v[kAttack] = 0.1f;
  return v;
}

// One LV2 instance with every port connected to storage of its own.
class Lv2Instance {
 public:
  explicit Lv2Instance(double rate) : d_(descriptor()) {
    handle_ = d_->instantiate(d_, rate, "/nonexistent/skarnel.lv2/", features_);
    for (uint32_t i = 0; i < kNumControlPorts; ++i) {
      controls_[i] = portRange(static_cast<int32_t>(i)).defaultValue;
      connect(i, &controls_[i]);
    }
    connect(kGainReductionPort, &gainReduction_);
    connect(kEnabledPort, &enabled_);
  }
  ~Lv2Instance() {
    if (handle_ != nullptr) d_->cleanup(handle_);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool valid() const { return handle_ != nullptr; }
  void connect(uint32_t port, void* data) { d_->connect_port(handle_, port, data); }
  void activate() { d_->activate(handle_); }
  void deactivate() { d_->deactivate(handle_); }
  // The control ports at the settings of normalised values v.
  void set(const Values& v) {
    for (uint32_t i = 0; i < kNumControlPorts; ++i) {
      controls_[i] = portValue(static_cast<int32_t>(i), v[i]);
    }
  }
  float& control(int32_t index) { return controls_[index]; }
  float& enabled() { return enabled_; }
  float gainReduction() const { return gainReduction_; }

  // Runs `in` in blocks taken in turn from `blocks`, in place; the
  // meter's value after each block goes to `meter` when given.
  StereoBuffer run(const StereoBuffer& in, const std::vector<uint32_t>& blocks,
                   std::vector<float>* meter = nullptr) {
    StereoBuffer buffer = in;
    size_t done = 0;
    for (size_t turn = 0; done < in.frames(); ++turn) {
      const auto n =
          static_cast<uint32_t>(std::min<size_t>(blocks[turn % blocks.size()], in.frames() - done));
      connect(kInputLeftPort, buffer.left.data() + done);
      connect(kInputRightPort, buffer.right.data() + done);
      connect(kOutputLeftPort, buffer.left.data() + done);
      connect(kOutputRightPort, buffer.right.data() + done);
      d_->run(handle_, n);
      if (meter != nullptr) meter->push_back(gainReduction_);
      done += n;
    }
    return buffer;
  }
  void runRaw(uint32_t frames) { d_->run(handle_, frames); }

 private:
  const LV2_Descriptor* d_;
  const LV2_Feature* const features_[1] = {nullptr};
  LV2_Handle handle_ = nullptr;
  std::array<float, kNumControlPorts> controls_{};
  float gainReduction_ = -1.0f;
  float enabled_ = 1.0f;
};

// The VST plug-in driven as `skarnel render` drives it: rate, every
// parameter, resume, blocks of 512.
StereoBuffer runVst(const Values& v, float rate, const StereoBuffer& in) {
  std::string error;
  const auto module = host::Module::load(SKARNEL_PLUGIN_PATH, &error);
  EXPECT_NE(module, nullptr) << error;
  if (module == nullptr) return StereoBuffer();
  const auto instance = host::Instance::create(*module, &error);
  EXPECT_NE(instance, nullptr) << error;
  if (instance == nullptr) return StereoBuffer();
  instance->setSampleRate(rate);
  instance->setBlockSize(512);
  for (int32_t i = 0; i < kNumParams; ++i) instance->setParameter(i, v[i]);
  instance->resume();
  StereoBuffer out(in.frames());
  StereoBuffer copy = in;
  for (size_t done = 0; done < in.frames(); done += 512) {
    const auto n = static_cast<int32_t>(std::min<size_t>(512, in.frames() - done));
    float* inputs[2] = {copy.left.data() + done, copy.right.data() + done};
    float* outputs[2] = {out.left.data() + done, out.right.data() + done};
    instance->processReplacing(inputs, outputs, n);
  }
  instance->suspend();
  return out;
}

class Lv2Plugin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(descriptor(), nullptr) << dlerror(); }
  const std::vector<uint32_t> kBlocks = {64, 1, 1000, 7, 4096, 300};
};

TEST_F(Lv2Plugin, DescriptorNamesThePlugInOnce) {
  EXPECT_STREQ(descriptor()->URI, "urn:orvantis:skarnel");
  void* handle = dlopen(SKARNEL_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
  EXPECT_EQ(entry(1), nullptr);
  EXPECT_EQ(descriptor()->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
  dlclose(handle);
}

TEST_F(Lv2Plugin, SameBitsAsTheVstPlugInForTheSameSettings) {
  struct Case {
    const char* name;
    Values values;
    float rate;
  };
  const Case kCases[] = {
      {"defaults", defaults(), 44100.0f},           {"every stage on", everyStageOn(), 44100.0f},
      {"every stage on", everyStageOn(), 48000.0f}, {"compressing", compressing(), 96000.0f},
      {"compressing", compressing(), 22050.0f},     {"low ends", lowEnds(), 44100.0f},
  };
  const StereoBuffer in = testing::noise(30000, 0.8f, 99);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.rate));
    Lv2Instance lv2(c.rate);
    ASSERT_TRUE(lv2.valid());
    lv2.set(c.values);
    lv2.activate();
    EXPECT_TRUE(testing::sameSamples(runVst(c.values, c.rate, in), lv2.run(in, kBlocks)));
  }
}

// Each control port moves its own parameter and no other: one port at a
// time away from a setting where every parameter is heard, the same bits as
// the VST plug-in with that parameter moved. A port mapped to a neighbour's
// control fails here.
TEST_F(Lv2Plugin, EveryControlPortSetsItsOwnParameter) {
  const StereoBuffer in = testing::noise(6000, 0.8f, 21);
  const StereoBuffer base = runVst(everyStageOn(), 44100.0f, in);
  for (int32_t index = 0; index < static_cast<int32_t>(kNumControlPorts); ++index) {
    SCOPED_TRACE("port " + std::to_string(index));
    Values moved = everyStageOn();
    // A value that the port's reading gives back as it is.
    moved[index] = normalisedFor(index, portValue(index, moved[index] > 0.5f ? 0.2f : 0.85f));
    const StereoBuffer expected = runVst(moved, 44100.0f, in);
    ASSERT_FALSE(testing::sameSamples(base, expected)) << "the move is not heard";
    Lv2Instance lv2(44100.0);
    lv2.set(moved);
    EXPECT_TRUE(testing::sameSamples(expected, lv2.run(in, {512})));
  }
}

// A port value exactly halfway between the readings of two neighbouring
// settings takes the smaller normalised value (docs/units.md), through the
// binary: Attack, whose reading is its setting in ms.
TEST_F(Lv2Plugin, APortValueHalfwayBetweenTwoSettingsTakesTheSmaller) {
  // Neighbouring normalised values near 0.3 whose settings lie two float
  // steps apart: their middle is a float.
  float low = 0.3f;
  float high = std::nextafter(low, 1.0f);
  double middle = 0.0;
  for (;; low = high, high = std::nextafter(high, 1.0f)) {
    const double a = portValue(kAttack, low);
    const double b = portValue(kAttack, high);
    middle = 0.5 * (a + b);
    if (static_cast<float>(middle) == middle && middle != a && middle != b) break;
  }
  const StereoBuffer in = testing::noise(6000, 0.8f, 22);
  Values atLow = everyStageOn();
  atLow[kAttack] = low;
  Values atHigh = atLow;
  atHigh[kAttack] = high;
  const StereoBuffer expected = runVst(atLow, 44100.0f, in);
  ASSERT_FALSE(testing::sameSamples(expected, runVst(atHigh, 44100.0f, in)))
      << "neighbouring settings sound alike";
  Lv2Instance lv2(44100.0);
  lv2.set(atLow);
  lv2.control(kAttack) = static_cast<float>(middle);
  EXPECT_TRUE(testing::sameSamples(expected, lv2.run(in, {512})));
}

TEST_F(Lv2Plugin, GainReductionShowsTheBlocksLargestReduction) {
  const StereoBuffer in = testing::noise(20000, 0.9f, 5);
  Lv2Instance plain(44100.0);
  std::vector<float> meter;
  plain.run(in, {512}, &meter);
  for (const float db : meter) EXPECT_EQ(db, 0.0f);

  Lv2Instance compressor(44100.0);
  compressor.set(compressing());
  meter.clear();
  const StereoBuffer metered = compressor.run(in, {512}, &meter);
  EXPECT_GT(meter.back(), 3.0f);
  for (const float db : meter) {
    EXPECT_GE(db, 0.0f);
    EXPECT_LE(db, kGainReductionMaxDb);
  }
  // No meter connected: the same audio.
  Lv2Instance unmetered(44100.0);
  unmetered.set(compressing());
  unmetered.connect(kGainReductionPort, nullptr);
  EXPECT_TRUE(testing::sameSamples(metered, unmetered.run(in, {512})));
}

// The recorded output (recorded_output.h) through the LV2 plug-in, its
// controls at the readings of the recorded settings.
TEST_F(Lv2Plugin, TheRecordedHashHolds) {
  Lv2Instance lv2(recorded::kSampleRate);
  Values values = defaults();
  std::copy(recorded::kSettings.begin(), recorded::kSettings.end(), values.begin());
  lv2.set(values);
  lv2.activate();
  StereoBuffer in;
  in.left = recorded::input(0);
  in.right = recorded::input(1);
  const StereoBuffer out = lv2.run(in, {static_cast<uint32_t>(recorded::kBlockFrames)});
  EXPECT_EQ(recorded::hash(out.left.data(), out.right.data(), out.frames()), recorded::kOutputHash);
}

// activate() starts afresh, as the LV2 core asks: after any history, the
// instance sounds as a new one with the same controls, every time.
TEST_F(Lv2Plugin, ActivateStartsAfresh) {
  const StereoBuffer in = testing::noise(8000, 0.8f, 6);
  const StereoBuffer history = testing::noise(4000, 0.8f, 7);
  Lv2Instance fresh(48000.0);
  Lv2Instance cycled(48000.0);
  fresh.set(everyStageOn());
  cycled.set(everyStageOn());
  fresh.activate();
  cycled.activate();
  EXPECT_TRUE(testing::sameSamples(fresh.run(history, {256}), cycled.run(history, {256})));
  const StereoBuffer carriedOn = cycled.run(in, {256});
  cycled.deactivate();
  cycled.activate();
  const StereoBuffer afterReset = cycled.run(in, {256});
  cycled.deactivate();
  cycled.activate();
  Lv2Instance reference(48000.0);
  reference.set(everyStageOn());
  reference.activate();
  const StereoBuffer expected = reference.run(in, {256});
  EXPECT_TRUE(testing::sameSamples(afterReset, expected));
  EXPECT_TRUE(testing::sameSamples(cycled.run(in, {256}), expected));
  EXPECT_FALSE(testing::sameSamples(carriedOn, expected)) << "the history should have mattered";
}

// The enabled port: 0 passes the input through bit for bit while the
// engine runs on; each switch fades over 10 ms with equal gains; coming back
// continues as if the instance had never been bypassed.
TEST_F(Lv2Plugin, TheEnabledPortBypassesWithAShortFade) {
  constexpr double kRate = 48000.0;
  constexpr size_t kFade = 480;
  const StereoBuffer in = testing::noise(6000, 0.8f, 12);
  Lv2Instance never(kRate);
  Lv2Instance bypassed(kRate);
  never.set(everyStageOn());
  bypassed.set(everyStageOn());
  const StereoBuffer wet = never.run(in, {1000});
  StereoBuffer out(in.frames());
  auto copyInto = [&out](const StereoBuffer& part, size_t at) {
    std::copy(part.left.begin(), part.left.end(), out.left.begin() + static_cast<long>(at));
    std::copy(part.right.begin(), part.right.end(), out.right.begin() + static_cast<long>(at));
  };
  auto slice = [&in](size_t from, size_t to) {
    StereoBuffer part(to - from);
    std::copy(in.left.begin() + static_cast<long>(from), in.left.begin() + static_cast<long>(to),
              part.left.begin());
    std::copy(in.right.begin() + static_cast<long>(from), in.right.begin() + static_cast<long>(to),
              part.right.begin());
    return part;
  };
  copyInto(bypassed.run(slice(0, 1000), {1000}), 0);
  bypassed.enabled() = 0.0f;
  copyInto(bypassed.run(slice(1000, 3000), {1000}), 1000);
  bypassed.enabled() = 1.0f;
  copyInto(bypassed.run(slice(3000, 6000), {1000}), 3000);
  for (size_t f = 0; f < in.frames(); ++f) {
    double g = 0.0;  // the dry share
    if (f >= 1000 && f < 3000) g = std::min(1.0, static_cast<double>(f - 999) / kFade);
    if (f >= 3000) g = std::max(0.0, 1.0 - static_cast<double>(f - 2999) / kFade);
    const auto mixed = [g](float w, float d) {
      if (g == 1.0) return d;
      if (g == 0.0) return w;
      return static_cast<float>(static_cast<double>(w) * (1.0 - g) + static_cast<double>(d) * g);
    };
    ASSERT_EQ(std::bit_cast<uint32_t>(out.left[f]),
              std::bit_cast<uint32_t>(mixed(wet.left[f], in.left[f])))
        << "frame " << f;
    ASSERT_EQ(std::bit_cast<uint32_t>(out.right[f]),
              std::bit_cast<uint32_t>(mixed(wet.right[f], in.right[f])))
        << "frame " << f;
  }
}

TEST_F(Lv2Plugin, BadSampleRatesRunAtTheDefaultRate) {
  const StereoBuffer in = testing::noise(6000, 0.8f, 8);
  Lv2Instance reference(44100.0);
  reference.set(everyStageOn());
  const StereoBuffer expected = reference.run(in, {512});
  for (const double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL, 1e300}) {
    SCOPED_TRACE(rate);
    Lv2Instance lv2(rate);
    ASSERT_TRUE(lv2.valid());
    lv2.set(everyStageOn());
    EXPECT_TRUE(testing::sameSamples(expected, lv2.run(in, {512})));
  }
}

// NaN is not taken (the last value holds), values beyond the range give its
// end, and sane values are taken again at once.
TEST_F(Lv2Plugin, BadControlValuesAreMended) {
  const StereoBuffer in = testing::noise(4096, 0.8f, 9);
  Lv2Instance sane(44100.0);
  Lv2Instance sloppy(44100.0);
  sane.set(everyStageOn());
  sloppy.set(everyStageOn());
  EXPECT_TRUE(testing::sameSamples(sane.run(in, {512}), sloppy.run(in, {512})));
  for (int32_t i = 0; i < static_cast<int32_t>(kNumControlPorts); ++i) sloppy.control(i) = kNaN;
  EXPECT_TRUE(testing::sameSamples(sane.run(in, {512}), sloppy.run(in, {512})));

  sane.control(kThreshold) = portRange(kThreshold).maximum;
  sane.control(kAttack) = portRange(kAttack).minimum;
  sane.control(kClip) = 4.0f;
  sane.control(kRatio) = portRange(kRatio).maximum;
  sane.control(kGain) = portRange(kGain).minimum;
  sloppy.set(everyStageOn());
  sloppy.control(kThreshold) = 1e30f;
  sloppy.control(kAttack) = -HUGE_VALF;
  sloppy.control(kClip) = 17.0f;
  sloppy.control(kRatio) = HUGE_VALF;
  sloppy.control(kGain) = -1e30f;
  const StereoBuffer y = sloppy.run(in, {512});
  EXPECT_TRUE(testing::allFinite(y));
  EXPECT_TRUE(testing::sameSamples(sane.run(in, {512}), y));
}

TEST_F(Lv2Plugin, UnconnectedPortsCrashNothing) {
  const StereoBuffer in = testing::noise(3000, 0.8f, 10);
  const StereoBuffer silence(3000);
  for (const uint32_t missing :
       {kInputLeftPort, kInputRightPort, kOutputLeftPort, kOutputRightPort, kGainReductionPort}) {
    SCOPED_TRACE(missing);
    Lv2Instance lv2(44100.0);
    lv2.set(everyStageOn());
    StereoBuffer out(3000, -7.0f);
    lv2.connect(kInputLeftPort,
                missing == kInputLeftPort ? nullptr : const_cast<float*>(in.left.data()));
    lv2.connect(kInputRightPort,
                missing == kInputRightPort ? nullptr : const_cast<float*>(in.right.data()));
    lv2.connect(kOutputLeftPort, missing == kOutputLeftPort ? nullptr : out.left.data());
    lv2.connect(kOutputRightPort, missing == kOutputRightPort ? nullptr : out.right.data());
    if (missing == kGainReductionPort) lv2.connect(kGainReductionPort, nullptr);
    lv2.runRaw(3000);
    // An unconnected input is silence.
    Lv2Instance twin(44100.0);
    twin.set(everyStageOn());
    StereoBuffer twinIn = in;
    if (missing == kInputLeftPort) twinIn.left = silence.left;
    if (missing == kInputRightPort) twinIn.right = silence.right;
    const StereoBuffer expected = twin.run(twinIn, {3000});
    if (missing != kOutputLeftPort) {
      EXPECT_EQ(out.left, expected.left);
    }
    if (missing != kOutputRightPort) {
      EXPECT_EQ(out.right, expected.right);
    }
  }
  // Unconnected controls keep their defaults.
  Lv2Instance bare(44100.0);
  for (uint32_t i = 0; i < kNumControlPorts; ++i) bare.connect(i, nullptr);
  Lv2Instance defaulted(44100.0);
  EXPECT_TRUE(testing::sameSamples(defaulted.run(in, {512}), bare.run(in, {512})));
  // No audio port at all.
  Lv2Instance none(44100.0);
  none.runRaw(1000);
  none.runRaw(0);
}

}  // namespace
}  // namespace skarnel::lv2
