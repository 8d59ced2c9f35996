// Audio through the CLAP plug-in against the VST 2 plug-in of the same
// build: the same settings and the same changes give the same bits, whether
// the changes come as events inside a block or between VST 2 blocks; a
// modulated value as the plain value it adds up to; the bypass.
#include <cmath>
#include <limits>
#include <random>

#include "clap_fixture.h"

namespace skarnel::claptest {
namespace {

using ProcessingTest = ClapTest;

// A change to the CLAP value that reads as normalised value x.
Change at(uint32_t frame, clap::id id, double x) { return {frame, id, plain(id, x)}; }

// A session every stage runs in.
std::vector<Change> workingSettings(uint32_t frame = 0) {
  // Normalised values in ID order; at() turns them into the plain values that the CLAP events
  // carry.
  const double values[kNumAnnouncedParams] = {0.3, 0.2, 0.7, 0.1, 0.6, 0.8,
                                              0.2, 0.4, 0.7, 0.8, 0.5};
  std::vector<Change> changes;
  for (clap::id id = 0; id < kNumAnnouncedParams; ++id)
    changes.push_back(at(frame, id, values[id]));
  return changes;
}

// The CLAP values of the parameters' ranges, as the plug-in describes them.
std::vector<clap::param_info> ranges(ch::Instance& instance) { return instance.parameters(); }

std::vector<Change> joined(std::vector<Change> a, const std::vector<Change>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end(),
                   [](const Change& x, const Change& y) { return x.frame < y.frame; });
  return a;
}

// One comparison run. The block lengths apply to the CLAP side only; the VST 2 reference is
// streamed without them, so the expected output does not depend on how the CLAP blocks are cut.
struct Session {
  const char* name;
  double sampleRate;
  std::vector<int32_t> blocks;
  std::vector<Change> changes;
};

TEST_F(ProcessingTest, EqualsTheVst2PluginBitForBit) {
  // The sessions go from no changes at all to one at each frame. In the automation session the
  // lengths 300, 7 and 1024 put the clip changes at 301 and 302 inside the seven-frame block, and
  // the last two changes give plain values directly instead of going through at().
  const std::vector<Session> sessions = {
      {"defaults", 44100.0, {512}, {}},
      {"working settings at the start", 44100.0, {256}, workingSettings()},
      {"working settings mid-block", 48000.0, {1000}, workingSettings(777)},
      {"automation inside blocks",
       44100.0,
       {300, 7, 1024},
       joined(workingSettings(), {at(5, kThreshold, 0.45),
                                  at(5, kRatio, 0.95),
                                  at(301, kClip, 0.25),
                                  at(302, kClip, 0.75),
                                  at(900, kBigFreq, 0.91),
                                  at(901, kBigFreq, 0.12),
                                  at(1200, kGain, 1.0),
                                  at(1200, kGain, 0.33),
                                  at(2047, kCurveShape, 0.0),
                                  at(2500, kAttack, 0.0),
                                  at(2500, kRelease, 1.0),
                                  at(3000, kAffectLows, 0.9),
                                  {3100, kThreshold, -20.04},
                                  {3200, kRatio, 4.02}})},
      {"an event at every frame",
       96000.0,
       {64},
       [] {
         std::vector<Change> ramp = workingSettings();
         // The threshold climbs by 1/32 per frame, from -40 at frame 0 to -20.03125 at frame 639.
         // Its first event shares frame 0 with the working settings and comes after them, so it
         // wins; the list is already in time order and needs no sort.
         for (uint32_t f = 0; f < 640; ++f) ramp.push_back({f, kThreshold, -40.0 + f / 32.0});
         return ramp;
       }()},
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    auto clap = openClap(session.sampleRate);
    auto vst2 = open();
    ASSERT_TRUE(clap && vst2);
    // Both sides must start from the same values. The CLAP instance begins at its described
    // defaults, and here the VST 2 one is put on the matching announced ones.
    setAnnouncedDefaults(*vst2);
    vst2->setSampleRate(static_cast<float>(session.sampleRate));
    constexpr int32_t kFrames = 4000;
    const StereoBlock expected = streamVst2(*vst2, kFrames, session.changes);
    EXPECT_TRUE(streamClap(*clap, kFrames, session.blocks, session.changes) == expected);
    EXPECT_TRUE(clap->faults().empty()) << clap->faults().front();
  }
}

// Random block lengths and random changes (events sharing a frame, values
// anywhere in each range), under a printed seed.
TEST_F(ProcessingTest, RandomSplitsEqualTheVst2Plugin) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Printed on success as well, so a run can be repeated by using this number in place of the
  // random one.
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 8; ++round) {
    std::vector<int32_t> blocks;
    for (int i = 0; i < 5; ++i) {
      blocks.push_back(std::uniform_int_distribution<int32_t>(1, 700)(random));
    }
    constexpr int32_t kFrames = 3000;
    std::vector<Change> changes;
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i) {
      const auto id = std::uniform_int_distribution<clap::id>(0, kNumAnnouncedParams - 1)(random);
      const auto frame = std::uniform_int_distribution<uint32_t>(0, kFrames - 1)(random);
      // The clip parameter has whole values only, so it is drawn from 0 to 4 directly, not from a
      // continuous range.
      if (id == static_cast<clap::id>(kClip)) {
        changes.push_back({frame, id, 1.0 * std::uniform_int_distribution<int>(0, 4)(random)});
      } else {
        changes.push_back(at(frame, id, std::uniform_real_distribution<double>(0.0, 1.0)(random)));
      }
    }
    // The random frames come in no order, so joined() sorts them; a random change at frame 0 lands
    // after the working settings and overrides them.
    changes = joined(workingSettings(), changes);
    auto clap = openClap();
    auto vst2 = open();
    ASSERT_TRUE(clap && vst2);
    setAnnouncedDefaults(*vst2);
    EXPECT_TRUE(streamClap(*clap, kFrames, blocks, changes) == streamVst2(*vst2, kFrames, changes))
        << "round " << round;
  }
}

// Modulation on top of a value gives the bits of the plain value they add
// up to (clamped to the range), and the host's value stays the set one.
TEST_F(ProcessingTest, ModulationEqualsTheEquivalentPlainValues) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  constexpr int32_t kFrames = 3000;
  auto clap = openClap();
  auto reference = openClap();
  ASSERT_TRUE(clap && reference);
  const std::vector<clap::param_info> infos = ranges(*clap);
  // Two event lists are built side by side: one with separate values and modulation amounts, the
  // other with the plain sums. base and amount hold what is in force for each parameter, starting
  // from the working settings and no modulation.
  std::vector<Change> modulated = workingSettings();
  std::vector<Change> plainValues = workingSettings();
  std::array<double, kNumAnnouncedParams> base{};
  std::array<double, kNumAnnouncedParams> amount{};
  for (const Change& c : workingSettings()) base[c.id] = c.value;
  // One event per frame at most, with rising frames, so both lists stay in time order without
  // sorting.
  for (uint32_t frame = 1; frame < kFrames; frame += 37) {
    const auto id = std::uniform_int_distribution<clap::id>(0, kNumAnnouncedParams - 1)(random);
    // The clip parameter is not modulatable, so it keeps its working setting in both lists.
    if (id == static_cast<clap::id>(kClip)) continue;
    const bool isMod = std::uniform_int_distribution<int>(0, 2)(random) != 0;
    const double span = infos[id].max_value - infos[id].min_value;
    // An amount reaches up to 0.8 of the range either way, so sums often leave the range: a base
    // in the middle plus 0.8 would end 0.3 of the range above the top and has to be clamped.
    const double v = isMod ? std::uniform_real_distribution<double>(-0.8, 0.8)(random) * span
                           : plain(id, std::uniform_real_distribution<double>(0.0, 1.0)(random));
    if (isMod) {
      // A new amount replaces the earlier one and does not add to it.
      amount[id] = v;
      modulated.push_back({frame, id, v, clap::kEventParamMod});
    } else {
      base[id] = v;
      modulated.push_back({frame, id, v});
    }
    // Either kind of event changes the sum, so the reference gets a new plain value both times. As
    // fractions of the range, base 0.5 with amount 0.3 gives 0.8; a later base of 0.9 keeps the
    // amount, and 1.2 is clamped to 1.0.
    plainValues.push_back(
        {frame, id, std::clamp(base[id] + amount[id], infos[id].min_value, infos[id].max_value)});
  }
  // The reference runs as one single block, so the result must also be independent of where the
  // modulated stream is cut.
  EXPECT_TRUE(streamClap(*clap, kFrames, {333, 1, 64}, modulated) ==
              streamClap(*reference, kFrames, {kFrames}, plainValues));
  for (clap::id id = 0; id < kNumAnnouncedParams; ++id) {
    double value = -1.0;
    ASSERT_TRUE(clap->value(id, &value));
    EXPECT_EQ(value, base[id]) << "parameter " << id;
  }
  std::vector<uint8_t> withModulation;
  std::vector<uint8_t> without;
  ASSERT_TRUE(clap->save(&withModulation));
  // The fresh instance gets just the base values and has had no modulation; equal bytes show that
  // amounts do not enter the saved state.
  auto fresh = openClap(44100.0, false);
  ASSERT_TRUE(fresh);
  std::vector<ch::Event> sets;
  for (clap::id id = 0; id < kNumAnnouncedParams; ++id) {
    sets.push_back({0, clap::kEventParamValue, id, base[id]});
  }
  fresh->flush(sets);
  ASSERT_TRUE(fresh->save(&without));
  EXPECT_EQ(withModulation, without);
}

// The reference plays the working settings alone, so each of the five modulation events must leave
// the audio untouched: two aim at stepped parameters, two carry a NaN or an infinity, and one
// names an unknown ID.
TEST_F(ProcessingTest, ModulationOfSteppedOrUnknownParametersOrNaNChangesNothing) {
  constexpr int32_t kFrames = 1500;
  const std::vector<Change> spoilt =
      joined(workingSettings(),
             {{100, kClip, 2.0, clap::kEventParamMod},
              {200, kBypass, 1.0, clap::kEventParamMod},
              {300, kThreshold, std::numeric_limits<double>::quiet_NaN(), clap::kEventParamMod},
              {400, kRatio, std::numeric_limits<double>::infinity(), clap::kEventParamMod},
              {500, 77, 0.5, clap::kEventParamMod}});
  auto clap = openClap();
  auto vst2 = open();
  ASSERT_TRUE(clap && vst2);
  setAnnouncedDefaults(*vst2);
  EXPECT_TRUE(streamClap(*clap, kFrames, {256}, spoilt) ==
              streamVst2(*vst2, kFrames, workingSettings()));
}

// Bypassed, the output is the input exactly; the switch fades linearly
// over 10 ms either way, the gains adding up to one; coming back, the chain
// has kept running, so the output after the fade is what it would have
// been without the bypass.
TEST_F(ProcessingTest, BypassPassesTheInputAndFadesLinearly) {
  constexpr double kRate = 48000.0;
  // 10 ms at 48000 Hz are 480 frames.
  constexpr uint32_t kFade = 480;
  constexpr int32_t kFrames = 9000;
  constexpr uint32_t kOn = 1000;
  constexpr uint32_t kOff = 5000;
  auto bypassed = openClap(kRate);
  auto processed = openClap(kRate);
  ASSERT_TRUE(bypassed && processed);
  const std::vector<Change> settings = workingSettings();
  // The same settings without the bypass give the processed signal, which the expected mix uses
  // throughout, also after the bypass ends.
  StereoBlock wet = streamClap(*processed, kFrames, {512}, settings);
  StereoBlock out = streamClap(*bypassed, kFrames, {512, 77},
                               joined(settings, {{kOn, kBypass, 1.0}, {kOff, kBypass, 0.0}}));
  StereoBlock dry = formatSignal(kFrames, 0);
  for (int32_t i = 0; i < kFrames; ++i) {
    const auto f = static_cast<uint32_t>(i);
    double g = 0.0;  // the input's gain
    // The gain moves already on the frame of the switch: 1/480 at frame 1000 and 1 at frame 1479.
    // On the way back it is 479/480 at frame 5000 and 0 at frame 5479. The range checks also keep
    // the unsigned subtractions from wrapping.
    if (f >= kOn && f < kOff) g = std::min(1.0, (f - kOn + 1.0) / kFade);
    if (f >= kOff) g = std::max(0.0, (kFade - (f - kOff + 1.0)) / kFade);
    for (int c = 0; c < 2; ++c) {
      const float d = c == 0 ? dry.left()[i] : dry.right()[i];
      const float w = c == 0 ? wet.left()[i] : wet.right()[i];
      // At either end the sample itself is expected. In between, the mix is computed in double and
      // rounded to float once; the comparison is exact, so mixing in float could differ in the
      // last bit.
      const float expected = g == 0.0   ? w
                             : g == 1.0 ? d
                                        : static_cast<float>(g * d + (1.0 - g) * w);
      ASSERT_EQ(c == 0 ? out.left()[i] : out.right()[i], expected) << "frame " << i;
    }
  }
}

// The bypass is set while the instance is inactive, so it holds before the first frame and no fade
// may be heard: the output equals the input from frame 0. Processing has to stop before
// deactivation, and activation has to come before it starts again.
TEST_F(ProcessingTest, BypassFromTheStartIsExactPassThrough) {
  auto clap = openClap();
  ASSERT_TRUE(clap);
  clap->stopProcessing();
  clap->deactivate();
  clap->flush({{0, clap::kEventParamValue, kBypass, 1.0}});
  ASSERT_TRUE(clap->activate(44100.0));
  ASSERT_TRUE(clap->startProcessing());
  EXPECT_TRUE(streamClap(*clap, 3000, {700}, workingSettings()) == formatSignal(3000, 0));
}

// Two renders after a reset, and after deactivate and activate, are each
// the render of a new instance.
TEST_F(ProcessingTest, ResetAndReactivationStartAfresh) {
  constexpr int32_t kFrames = 4410;
  const std::vector<Change> settings = workingSettings();
  auto fresh = openClap();
  auto reused = openClap();
  ASSERT_TRUE(fresh && reused);
  const StereoBlock first = streamClap(*fresh, kFrames, {512}, settings);
  EXPECT_TRUE(streamClap(*reused, kFrames, {512}, settings) == first);
  reused->reset();
  // No changes are sent this time, yet the output must match, so a reset clears the signal history
  // but keeps the parameter values. The same is asked of reactivation below.
  EXPECT_TRUE(streamClap(*reused, kFrames, {512}, {}) == first);
  reused->stopProcessing();
  reused->deactivate();
  ASSERT_TRUE(reused->activate(44100.0));
  ASSERT_TRUE(reused->startProcessing());
  EXPECT_TRUE(streamClap(*reused, kFrames, {512}, {}) == first);
}

// One process call takes 1048576 frames with the same buffers as input and output. The clip change
// three frames before the end checks that event times are still honoured that far into a block.
TEST_F(ProcessingTest, InPlaceAndHugeBlocksEqualSeparateSmallOnes) {
  constexpr int32_t kFrames = 1 << 20;
  auto inPlace = openClap();
  auto vst2 = open();
  ASSERT_TRUE(inPlace && vst2);
  setAnnouncedDefaults(*vst2);
  std::vector<Change> changes = joined(workingSettings(), {{kFrames - 3, kClip, 4.0}});
  StereoBlock buffer = formatSignal(kFrames, 0);
  std::vector<ch::Event> events;
  // With a single block starting at frame 0, a change's frame in the stream is also its offset in
  // the block.
  for (const Change& c : changes) events.push_back({c.frame, c.type, c.id, c.value});
  EXPECT_EQ(inPlace->process(buffer.channels(), buffer.channels(), kFrames, events),
            clap::kProcessContinue);
  EXPECT_TRUE(buffer == streamVst2(*vst2, kFrames, changes));
}

// After the input stops, the output is zero within the tail the plug-in
// reports, at the highest rate hosts use.
TEST_F(ProcessingTest, TheOutputEndsWithinTheTail) {
  for (const double rate : {8000.0, 44100.0, 192000.0}) {
    auto clap = openClap(rate);
    ASSERT_TRUE(clap);
    const auto* tail = clap->extension<clap::plugin_tail>(clap::kExtTail);
    ASSERT_NE(tail, nullptr);
    const uint32_t frames = tail->get(clap->plugin());
    // This fills the plug-in with signal first; the silence that follows then shows how long it
    // rings on.
    streamClap(*clap, 8192, {512}, workingSettings());
    StereoBlock silence(static_cast<int32_t>(frames));
    StereoBlock out(static_cast<int32_t>(frames));
    clap->process(silence.channels(), out.channels(), frames);
    // One past the last frame with a non-zero sample, so 0 means silence throughout. The check
    // below is strict: at least the final frame of the tail must already be zero.
    uint32_t last = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      if (out.left()[i] != 0.0f || out.right()[i] != 0.0f) last = i + 1;
    }
    std::printf("%.0f Hz: non-zero output for %u frames of a %u-frame tail\n", rate, last, frames);
    EXPECT_LT(last, frames);
    StereoBlock after(512);
    clap->process(silence.channels(), after.channels(), 512);
    EXPECT_TRUE(after == StereoBlock(512));
  }
}

}  // namespace
}  // namespace skarnel::claptest
