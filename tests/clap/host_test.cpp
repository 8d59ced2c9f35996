// The plug-in through the strict host: what hosts check of the module and
// its parameters, the call order and threads, and bad input that must
// change nothing and crash nothing. The same host also loads Debian's
// zam-plugins CLAP files, so that it is not only tested against ours.
#include <filesystem>
#include <limits>

#include "clap_fixture.h"
#include "skarnel/parameter_info.h"

namespace skarnel::claptest {
namespace {

using HostTest = ClapTest;

TEST_F(HostTest, TheModulePassesWhatHostsCheck) {
  EXPECT_EQ(ch::checkModule(clapModule()), std::vector<std::string>{});
  ASSERT_EQ(clapModule().count(), 1u);
  const clap::plugin_descriptor* d = clapModule().descriptor(0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, "com.orvantis.skarnel");
  EXPECT_EQ(clapModule().descriptor(1), nullptr);
  std::vector<std::string> features;
  for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "compressor", "stereo"}));
  EXPECT_EQ(clapModule().entry().get_factory(nullptr), nullptr);
  // A second init before deinit, as a host and a wrapper in one process.
  EXPECT_TRUE(clapModule().entry().init(clapPath().c_str()));
  clapModule().entry().deinit();
}

TEST_F(HostTest, ItAnswersItsExtensionsOnlyByTheirExactIds) {
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  for (const char* id :
       {clap::kExtParams, clap::kExtAudioPorts, clap::kExtState, clap::kExtLatency, clap::kExtTail,
        clap::kExtRender, clap::kExtGainAdjustmentMetering, clap::kExtMiniCurveDisplay}) {
    EXPECT_NE(clap->plugin()->get_extension(clap->plugin(), id), nullptr) << id;
  }
  for (const char* id : {"clap.params/2", "clap.gain-adjustment-metering/1",
                         "clap.mini-curve-display/2", "clap.gui", "", "clap.note-ports"}) {
    EXPECT_EQ(clap->plugin()->get_extension(clap->plugin(), id), nullptr) << id;
  }
  EXPECT_EQ(clap->plugin()->get_extension(clap->plugin(), nullptr), nullptr);
  const auto* ports = clap->extension<clap::plugin_audio_ports>(clap::kExtAudioPorts);
  for (const bool input : {true, false}) {
    ASSERT_EQ(ports->count(clap->plugin(), input), 1u);
    clap::audio_port_info info{};
    ASSERT_TRUE(ports->get(clap->plugin(), 0, input, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    EXPECT_EQ(info.flags, clap::kAudioPortIsMain);
    EXPECT_EQ(info.in_place_pair, 0u);
    EXPECT_FALSE(ports->get(clap->plugin(), 1, input, &info));
    EXPECT_FALSE(ports->get(clap->plugin(), 0, input, nullptr));
  }
  const auto* latency = clap->extension<clap::plugin_latency>(clap::kExtLatency);
  EXPECT_EQ(latency->get(clap->plugin()), 0u);
  const auto* render = clap->extension<clap::plugin_render>(clap::kExtRender);
  EXPECT_FALSE(render->has_hard_realtime_requirement(clap->plugin()));
  EXPECT_TRUE(render->set(clap->plugin(), clap::kRenderOffline));
  EXPECT_FALSE(render->set(clap->plugin(), 7));
  EXPECT_TRUE(clap->faults().empty());
}

TEST_F(HostTest, ActivateRefusesRatesThatAreNoFloatRate) {
  std::string error;
  auto clap = ch::Instance::create(clapModule(), &error);
  ASSERT_TRUE(clap) << error;
  for (const double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e39}) {
    EXPECT_FALSE(clap->activate(rate)) << rate;
  }
  EXPECT_FALSE(clap->activate(44100.0, 64, 32));
  clap->clearFaults();
  EXPECT_TRUE(clap->activate(1234.5678, 1, 1));
}

// Wrong threads and a wrong call order are reported through the host's
// log (the host has thread-check), never a crash.
TEST_F(HostTest, CallsOnTheWrongThreadAreReported) {
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  const auto* params = clap->extension<clap::plugin_params>(clap::kExtParams);
  clap->offThread([&] {
    double value = 0.0;
    params->get_value(clap->plugin(), 0, &value);
  });
  StereoBlock block = formatSignal(64, 0);
  clap->process(block.channels(), block.channels(), 64);  // before start_processing
  const std::vector<std::string> lines = clap->logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "5: Skarnel: params.get_value: called off the main thread");
  EXPECT_EQ(lines[1], "5: Skarnel: process: processing was not started");
}

TEST_F(HostTest, NullPointersAndBadCallsAnswerFalse) {
  const clap::plugin_factory& factory = clapModule().factory();
  EXPECT_EQ(factory.create_plugin(&factory, nullptr, "com.orvantis.skarnel"), nullptr);
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  const clap::plugin* p = clap->plugin();
  EXPECT_EQ(p->process(p, nullptr), clap::kProcessError);
  const auto* params = clap->extension<clap::plugin_params>(clap::kExtParams);
  EXPECT_FALSE(params->get_value(p, 0, nullptr));
  EXPECT_FALSE(params->get_info(p, 0, nullptr));
  EXPECT_FALSE(params->value_to_text(p, 0, 0.5, nullptr, 10));
  EXPECT_FALSE(params->text_to_value(p, 0, nullptr, nullptr));
  params->flush(p, nullptr, nullptr);
  const auto* state = clap->extension<clap::plugin_state>(clap::kExtState);
  EXPECT_FALSE(state->save(p, nullptr));
  EXPECT_FALSE(state->load(p, nullptr));
  clap::plugin stranger = *p;
  stranger.plugin_data = nullptr;
  EXPECT_FALSE(stranger.activate(&stranger, 44100.0, 1, 512));
  EXPECT_EQ(stranger.process(&stranger, nullptr), clap::kProcessError);
  EXPECT_EQ(params->count(nullptr), 12u);
  EXPECT_FALSE(params->get_value(nullptr, 0, nullptr));
}

// Process calls a host may make and ones it should not: no usable output
// (an error, and the events still apply), no input (silence), zero frames,
// events out of order, past the block, of another space or type, with
// NaN or out-of-range values; the output stays finite and no fault of the
// plug-in's is recorded.
TEST_F(HostTest, BadProcessCallsChangeNothingAndCrashNothing) {
  auto clap = openClap();
  ASSERT_TRUE(clap);
  const clap::plugin* p = clap->plugin();
  clap::process call{};
  call.frames_count = 64;
  EXPECT_EQ(p->process(p, &call), clap::kProcessError);
  call.frames_count = 0;
  EXPECT_EQ(p->process(p, &call), clap::kProcessContinue);
  float* none[2] = {nullptr, nullptr};
  clap::audio_buffer spoilt{};
  spoilt.data32 = none;
  spoilt.channel_count = 2;
  call.frames_count = 64;
  call.audio_outputs = &spoilt;
  call.audio_outputs_count = 1;
  EXPECT_EQ(p->process(p, &call), clap::kProcessError);
  StereoBlock out(64, 7.0f);
  clap::audio_buffer output{};
  output.data32 = out.channels();
  output.channel_count = 2;
  output.constant_mask = 3;
  call.audio_outputs = &output;
  EXPECT_EQ(p->process(p, &call), clap::kProcessContinue);
  EXPECT_TRUE(out == StereoBlock(64));
  EXPECT_EQ(output.constant_mask, 0u);

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ch::Event> bad = {
      {40, clap::kEventParamValue, kThreshold, -30.0},
      {10, clap::kEventParamValue, kRatio, 4.0},              // out of order
      {9999, clap::kEventParamValue, kAttack, 1.0},           // past the block
      {3, clap::kEventParamValue, kGain, kNaN},               // NaN
      {3, clap::kEventParamValue, kRelease, 1e30},            // beyond the range
      {3, clap::kEventParamValue, kClip, -3.0},               // below the range
      {5, clap::kEventParamValue, 4242, 0.5},                 // unknown parameter
      {5, clap::kEventParamValue, kCurveShape, 0.1, 0xb33f},  // another space
      {5, clap::kEventNoteOn, kCurveShape, 0.1},              // another type
  };
  StereoBlock in = formatSignal(128, 0);
  StereoBlock result(128);
  EXPECT_EQ(clap->process(in.channels(), result.channels(), 128, bad), clap::kProcessContinue);
  const std::vector<std::string> faults = clap->faults();
  EXPECT_EQ(faults, (std::vector<std::string>{"host sent events out of order",
                                              "host sent an event past the block",
                                              "host sent events out of order"}));
  const std::vector<std::pair<clap::id, double>> expected = {
      {kThreshold, -30.0},
      {kRatio, 4.0},
      {kAttack, 1.0},
      {kGain, defaultDisplayValue(kGain)},
      {kRelease, std::max(plain(kRelease, 0.0), plain(kRelease, 1.0))},
      {kClip, 0.0},
      {kCurveShape, defaultDisplayValue(kCurveShape)}};
  for (const auto& [id, v] : expected) {
    double value = 0.0;
    ASSERT_TRUE(clap->value(id, &value));
    EXPECT_EQ(value, v) << "parameter " << id;
  }
}

TEST_F(HostTest, ZeroLengthAndOneFrameBlocksGiveTheSameBits) {
  auto ones = openClap();
  auto whole = openClap();
  ASSERT_TRUE(ones && whole);
  const std::vector<Change> settings = {{0, kThreshold, -24.0}, {0, kRatio, 6.0}};
  const StereoBlock expected = streamClap(*whole, 600, {600}, settings);
  StereoBlock empty(0);
  EXPECT_EQ(ones->process(empty.channels(), empty.channels(), 0), clap::kProcessContinue);
  EXPECT_TRUE(streamClap(*ones, 600, {1}, settings) == expected);
}

// Debian's zam-plugins: every file loads, passes the module checks, makes
// its plug-ins, which describe sound parameters, activate and process
// the test signal without a fault. Some of them make a plug-in for their
// ID with characters appended (they compare a prefix): the host finds that,
// and it is the one fault allowed them. ZaMaximX2 crashes in its own
// deactivate (clap-info crashes on it the same way) and is left out.
TEST_F(HostTest, LoadsDebiansZamPlugins) {
#if defined(_WIN32)
  GTEST_SKIP() << "Debian's plug-ins are Linux files";
#elif defined(SKARNEL_SANITIZED)
  GTEST_SKIP() << "Debian's plug-ins are not built for the sanitizers (they leak)";
#endif
  const std::filesystem::path folder = "/usr/lib/clap";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no " << folder;
  int loaded = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".clap" || file.path().filename() == "ZaMaximX2.clap") continue;
    SCOPED_TRACE(file.path().string());
    std::string error;
    auto module = ch::Module::load(file.path().string(), &error);
    ASSERT_TRUE(module) << error;
    for (const std::string& fault : ch::checkModule(*module)) {
      std::printf("%s: %s\n", file.path().filename().string().c_str(), fault.c_str());
      EXPECT_NE(fault.find("a longer ID makes a plug-in"), std::string::npos) << fault;
    }
    for (uint32_t i = 0; i < module->count(); ++i) {
      auto instance = ch::Instance::create(*module, &error, module->descriptor(i)->id);
      ASSERT_TRUE(instance) << error;
      instance->parameters();
      ASSERT_TRUE(instance->activate(48000.0, 1, 512));
      ASSERT_TRUE(instance->startProcessing());
      StereoBlock in = formatSignal(512, 0);
      StereoBlock out(512);
      const auto* ports = instance->extension<clap::plugin_audio_ports>(clap::kExtAudioPorts);
      clap::audio_port_info info{};
      if (ports != nullptr && ports->get(instance->plugin(), 0, false, &info) &&
          info.channel_count == 2) {
        EXPECT_NE(instance->process(in.channels(), out.channels(), 512), clap::kProcessError);
      }
      EXPECT_EQ(instance->faults(), std::vector<std::string>{});
      ++loaded;
    }
  }
  EXPECT_GT(loaded, 0);
  std::printf("%d zam-plugins loaded\n", loaded);
}

}  // namespace
}  // namespace skarnel::claptest
