// Audio through the VST 3 module against the VST 2 plug-in of the same
// build: the same settings and the same changes give the same bits, whether
// the changes come as queue points inside a block or between VST 2 blocks.
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "skarnel/parameter_info.h"
#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using ProcessingTest = Vst3Test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A session every stage runs in, as normalised doubles that are not floats,
// so that each reaches the engine rounded to its nearest float.
std::vector<Change> workingSettings(int32 frame = 0) {
  const double values[kNumAnnouncedParams] = {0.3, 0.2, 0.7, 0.1, 0.6, 0.8,
                                              0.2, 0.4, 0.7, 0.8, 0.5};
  std::vector<Change> changes;
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) changes.push_back({frame, id, values[id]});
  return changes;
}

std::vector<Change> joined(std::vector<Change> a, const std::vector<Change>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A process call put together by hand, so that a test can spoil any part
// of it: the signal in, `fill` in the output, one stereo bus each way.
struct HandMadeCall {
  HandMadeCall(int32 frames, float fill, IParameterChanges* changes)
      : input(formatSignal(frames, 0)),
        output(frames, fill),
        call(input.channels(), output.channels(), frames, changes),
        data(call.data),
        outBus(call.outBus) {}

  StereoBlock input;
  StereoBlock output;
  v3::StereoCall call;
  ProcessData& data;
  AudioBusBuffers& outBus;
};

struct Session {
  const char* name;
  double sampleRate;
  std::vector<int32> blocks;
  std::vector<Change> changes;
};

TEST_F(ProcessingTest, EqualsTheVst2PluginBitForBit) {
  const std::vector<Session> sessions = {
      {"defaults", 44100.0, {512}, {}},
      {"working settings at the start", 44100.0, {256}, workingSettings()},
      {"working settings mid-block", 48000.0, {1000}, workingSettings(777)},
      {"automation inside blocks",
       44100.0,
       {300, 7, 1024},
       joined(workingSettings(), {{5, kThreshold, 0.45},
                                  {5, kRatio, 0.95},
                                  {301, kClip, 0.25},
                                  {302, kClip, 0.75},
                                  {900, kBigFreq, 0.91},
                                  {901, kBigFreq, 0.12},
                                  {1200, kGain, 1.0},
                                  {1200, kGain, 0.33},
                                  {2047, kCurveShape, 0.0},
                                  {2500, kAttack, 0.0},
                                  {2500, kRelease, 1.0},
                                  {3000, kAffectLows, 0.9}})},
      {"a point at every frame",
       96000.0,
       {64},
       [] {
         std::vector<Change> ramp = workingSettings();
         for (int32 f = 0; f < 640; ++f) ramp.push_back({f, kThreshold, 0.3 + f / 2000.0});
         return ramp;
       }()},
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    auto vst3 = openVst3(session.sampleRate);
    auto vst2 = open();
    ASSERT_TRUE(vst3 && vst2);
    // The VST 3 plug-in takes a new rate up for every parameter at once, as
    // the VST 2 plug-in does when a host sets its parameters after the rate.
    vst2->setSampleRate(static_cast<float>(session.sampleRate));
    for (int32 i = 0; i < kNumParams; ++i) vst2->setParameter(i, vst2->getParameter(i));
    constexpr int32 kFrames = 4000;
    const StereoBlock expected = streamVst2(*vst2, kFrames, session.changes);
    EXPECT_TRUE(streamVst3(*vst3, kFrames, session.blocks, session.changes) == expected);
  }
}

// Random block lengths and random changes (several points per queue, points
// sharing a frame, values anywhere in 0..1), under a printed seed.
TEST_F(ProcessingTest, RandomAutomationEqualsTheVst2Plugin) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 8; ++round) {
    std::vector<int32> blocks;
    for (int i = 0; i < 5; ++i)
      blocks.push_back(std::uniform_int_distribution<int32>(1, 700)(random));
    constexpr int32 kFrames = 3000;
    std::vector<Change> changes = workingSettings();
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i) {
      changes.push_back({std::uniform_int_distribution<int32>(0, kFrames - 1)(random),
                         std::uniform_int_distribution<ParamID>(0, kNumAnnouncedParams - 1)(random),
                         std::uniform_real_distribution<double>(0.0, 1.0)(random)});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    auto vst3 = openVst3();
    auto vst2 = open();
    ASSERT_TRUE(vst3 && vst2);
    EXPECT_TRUE(streamVst3(*vst3, kFrames, blocks, changes) == streamVst2(*vst2, kFrames, changes))
        << "round " << round;
  }
}

TEST_F(ProcessingTest, HugeBlocksEqualSmallOnes) {
  constexpr int32 kFrames = 1 << 20;
  auto vst3 = openVst3(44100.0);
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  const std::vector<Change> changes = joined(workingSettings(), {{kFrames - 3, kClip, 1.0}});
  EXPECT_TRUE(streamVst3(*vst3, kFrames, {kFrames}, changes) ==
              streamVst2(*vst2, kFrames, changes));
}

TEST_F(ProcessingTest, InPlaceEqualsSeparateBuffers) {
  auto separate = openVst3();
  auto inPlace = openVst3();
  ASSERT_TRUE(separate && inPlace);
  v3::ParameterChanges settings;
  for (const Change& c : workingSettings()) settings.add(c.id, 0, c.value);
  StereoBlock input = formatSignal(512, 0);
  StereoBlock output(512);
  ASSERT_EQ(separate->process(input.channels(), output.channels(), 512, &settings), kResultOk);
  StereoBlock buffers = formatSignal(512, 0);
  ASSERT_EQ(inPlace->process(buffers.channels(), buffers.channels(), 512, &settings), kResultOk);
  EXPECT_TRUE(buffers == output);
  EXPECT_FALSE(output == input);
}

// Points the host should not send: offsets outside the block are clamped
// into it, values outside 0..1 clamped, NaN and unknown IDs ignored.
TEST_F(ProcessingTest, StrayPointsAreClampedOrIgnored) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  v3::ParameterChanges stray;
  for (const Change& c : workingSettings()) stray.add(c.id, -40, c.value);
  stray.add(kThreshold, 100, kNaN);
  stray.add(kGain, 200, 7.5);
  stray.add(kRatio, 1 << 30, -3.0);
  stray.add(kNumAnnouncedParams, 10, 0.0);
  stray.add(0x7FFFFFFF, 10, 0.0);
  stray.add(kNoParamId, 10, 0.0);
  StereoBlock input = formatSignal(256, 0);
  StereoBlock output(256);
  ASSERT_EQ(vst3->process(input.channels(), output.channels(), 256, &stray), kResultOk);

  const std::vector<Change> meant =
      joined(workingSettings(), {{200, kGain, 1.0}, {255, kRatio, 0.0}});
  EXPECT_TRUE(output == streamVst2(*vst2, 256, meant));
  EXPECT_EQ(vst3->controller()->getParamNormalized(kGain), announcedDefault(kGain))
      << "process leaves the controller's copy to the host";
}

// A flush (no frames) applies the changes; so does a call without a usable
// stereo output (missing, mono, without buffers), which touches no audio and
// is answered with an error.
TEST_F(ProcessingTest, CallsWithoutAudioStillApplyTheChanges) {
  struct Case {
    const char* name;
    void (*spoil)(ProcessData&, AudioBusBuffers&);
    tresult answer;
  };
  const Case cases[] = {
      {"no frames", [](ProcessData& d, AudioBusBuffers&) { d.numSamples = 0; }, kResultOk},
      {"no output buses", [](ProcessData& d, AudioBusBuffers&) { d.numOutputs = 0; },
       kInvalidArgument},
      {"null outputs", [](ProcessData& d, AudioBusBuffers&) { d.outputs = nullptr; },
       kInvalidArgument},
      {"no output channels", [](ProcessData&, AudioBusBuffers& out) { out.numChannels = 0; },
       kInvalidArgument},
      {"a mono output", [](ProcessData&, AudioBusBuffers& out) { out.numChannels = 1; },
       kInvalidArgument},
      {"null channel array",
       [](ProcessData&, AudioBusBuffers& out) { out.channelBuffers32 = nullptr; },
       kInvalidArgument},
      {"one null channel",
       [](ProcessData&, AudioBusBuffers& out) { out.channelBuffers32[1] = nullptr; },
       kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vst3 = openVst3();
    auto vst2 = open();
    ASSERT_TRUE(vst3 && vst2);
    v3::ParameterChanges settings;
    for (const Change& change : workingSettings()) settings.add(change.id, 0, change.value);
    HandMadeCall call(64, 7.0f, &settings);
    c.spoil(call.data, call.outBus);
    ASSERT_EQ(vst3->processor()->process(&call.data), c.answer);
    EXPECT_TRUE(call.output == StereoBlock(64, 7.0f)) << "output touched";
    EXPECT_TRUE(streamVst3(*vst3, 500, {500}, {}) == streamVst2(*vst2, 500, workingSettings()));
  }
}

// More than 64 queues in a block (a host that sends several for one
// parameter): the ones past the 64th take effect with their last point from
// the block's start, the others at their frames.
TEST_F(ProcessingTest, QueuesPastTheSixtyFourthTakeTheirLastPoint) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  v3::ParameterChanges settings;
  for (const Change& c : workingSettings()) settings.add(c.id, 0, c.value);
  ASSERT_EQ(vst3->flush(&settings), kResultOk);
  v3::ParameterChanges changes;
  for (int32 q = 0; q < 63; ++q) changes.addQueue(kAttack).addPoint(0, 0.2, nullptr);
  changes.addQueue(kRatio).addPoint(100, 0.3, nullptr);  // the 64th: at its frame
  v3::ParameterQueue& late = changes.addQueue(kGain);    // the 65th
  late.addPoint(0, 0.9, nullptr);
  late.addPoint(200, 0.45, nullptr);
  changes.addQueue(kClip).addPoint(300, 0.75, nullptr);  // the 66th
  ASSERT_EQ(changes.getParameterCount(), 66);
  StereoBlock input = formatSignal(512, 0);
  StereoBlock output(512);
  ASSERT_EQ(vst3->process(input.channels(), output.channels(), 512, &changes), kResultOk);
  const std::vector<Change> meant =
      joined(workingSettings(),
             {{0, kAttack, 0.2}, {0, kGain, 0.45}, {0, kClip, 0.75}, {100, kRatio, 0.3}});
  EXPECT_TRUE(output == streamVst2(*vst2, 512, meant));
}

// A queue that claims far more points than a block can use, some of them
// past its end: the block reads a bounded number of them, and the queue's
// last point decides.
TEST_F(ProcessingTest, WorkPerBlockIsBoundedWhateverAQueueClaims) {
  class Boastful final : public v3::HostObject<IParamValueQueue> {
   public:
    ParamID VST3_CALL getParameterId() override { return kGain; }
    int32 VST3_CALL getPointCount() override { return claimed; }
    tresult VST3_CALL getPoint(int32 index, int32* offset, ParamValue* value) override {
      ++reads;
      *offset = index < 3 ? index * 10 : 100000 + index;  // the rest past any block's end
      *value = index == claimed - 1 ? 0.25 : 0.8;
      return kResultOk;
    }
    tresult VST3_CALL addPoint(int32, ParamValue, int32*) override { return kResultFalse; }
    int32 claimed = 100000000;
    int64_t reads = 0;
  };
  class OneQueue final : public v3::HostObject<IParameterChanges> {
   public:
    explicit OneQueue(IParamValueQueue* queue) : queue_(queue) {}
    int32 VST3_CALL getParameterCount() override { return 1; }
    IParamValueQueue* VST3_CALL getParameterData(int32 index) override {
      return index == 0 ? queue_ : nullptr;
    }
    IParamValueQueue* VST3_CALL addParameterData(const ParamID*, int32*) override {
      return nullptr;
    }

   private:
    IParamValueQueue* queue_;
  };
  for (const int32 claimed : {100000000, 40}) {
    SCOPED_TRACE(claimed);
    auto vst3 = openVst3();
    auto vst2 = open();
    ASSERT_TRUE(vst3 && vst2);
    Boastful queue;
    queue.claimed = claimed;
    OneQueue changes(&queue);
    StereoBlock input = formatSignal(512, 0);
    StereoBlock output(512);
    ASSERT_EQ(vst3->process(input.channels(), output.channels(), 512, &changes), kResultOk);
    EXPECT_LE(queue.reads, 2 * 512 + 4);
    EXPECT_EQ(vst3->componentState(), [&] {
      auto expected = openVst3();
      v3::ParameterChanges last;
      last.add(kGain, 0, 0.25);
      expected->flush(&last);
      return expected->componentState();
    }());
    if (claimed == 40) {
      // Few enough to be followed: the first three at their frames, then
      // the last at the block's last frame.
      const std::vector<Change> meant = {
          {0, kGain, 0.8}, {10, kGain, 0.8}, {20, kGain, 0.8}, {511, kGain, 0.25}};
      EXPECT_TRUE(output == streamVst2(*vst2, 512, meant));
    }
  }
}

TEST_F(ProcessingTest, AMissingInputIsSilence) {
  auto vst3 = openVst3();
  auto vst2 = open();
  ASSERT_TRUE(vst3 && vst2);
  plugintest::setWorkingSettings(*vst2);
  v3::ParameterChanges settings;
  for (int32 i = 0; i < kNumAnnouncedParams; ++i) {
    settings.add(static_cast<ParamID>(i), 0, vst2->getParameter(i));
  }
  HandMadeCall call(128, 0.5f, &settings);
  call.data.numInputs = 0;
  call.data.inputs = nullptr;
  ASSERT_EQ(vst3->processor()->process(&call.data), kResultOk);
  StereoBlock silence(128);
  StereoBlock expected(128);
  vst2->processReplacing(silence.channels(), expected.channels(), 128);
  EXPECT_TRUE(call.output == expected);
}

// Refused outright: nothing is applied, nothing written.
TEST_F(ProcessingTest, MalformedCallsAreRefused) {
  auto vst3 = openVst3();
  auto reference = openVst3();
  ASSERT_TRUE(vst3 && reference);
  EXPECT_EQ(vst3->processor()->process(nullptr), kInvalidArgument);
  for (auto spoil : {+[](ProcessData& d) { d.numSamples = -1; },
                     +[](ProcessData& d) { d.numSamples = std::numeric_limits<int32>::min(); },
                     +[](ProcessData& d) { d.symbolicSampleSize = kSample64; }}) {
    v3::ParameterChanges settings;
    settings.add(kThreshold, 0, 0.2);
    HandMadeCall call(64, 7.0f, &settings);
    spoil(call.data);
    EXPECT_EQ(vst3->processor()->process(&call.data), kInvalidArgument);
    EXPECT_TRUE(call.output == StereoBlock(64, 7.0f));
  }
  EXPECT_TRUE(streamVst3(*vst3, 300, {300}, {}) == streamVst3(*reference, 300, {300}, {}));
}

// Before setupProcessing the module works as the VST 2 plug-in does before
// effSetSampleRate: at 44100 Hz. Bad setups are refused and keep the rate.
TEST_F(ProcessingTest, ProcessingSetupIsOptionalAndChecked) {
  auto* processor = createRaw<IAudioProcessor>();
  ASSERT_NE(processor, nullptr);
  auto vst2 = open();
  ASSERT_TRUE(vst2);
  ProcessSetup bad[] = {{kRealtime, kSample32, 512, 0.0},
                        {kRealtime, kSample32, 512, -44100.0},
                        {kRealtime, kSample32, 512, kNaN},
                        {kRealtime, kSample32, 512, 1e300},
                        {kRealtime, kSample32, -1, 48000.0}};
  for (ProcessSetup& setup : bad) EXPECT_EQ(processor->setupProcessing(&setup), kInvalidArgument);
  ProcessSetup doubles{kRealtime, kSample64, 512, 48000.0};
  EXPECT_EQ(processor->setupProcessing(&doubles), kResultFalse);
  EXPECT_EQ(processor->setupProcessing(nullptr), kInvalidArgument);

  v3::ParameterChanges settings;
  for (const Change& c : workingSettings()) settings.add(c.id, 0, c.value);
  HandMadeCall call(400, 0.0f, &settings);
  EXPECT_EQ(processor->process(&call.data), kResultOk);
  EXPECT_TRUE(call.output == streamVst2(*vst2, 400, workingSettings()));
  processor->release();
}

}  // namespace
}  // namespace skarnel::vst3test
