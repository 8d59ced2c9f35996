/*
 * Drives the CLAP and the VST 2 plug-in with the same signal and changes, so that tests can
 * compare their outputs. The CLAP module is loaded once per suite and shared by its tests, so
 * setClapPath has to run before the suite is set up. openClap makes the instances that streamClap
 * then drives.
 */
#include "clap_fixture.h"

#include "skarnel/parameter_info.h"

namespace skarnel::claptest {

namespace {

std::string& clapPathStore() {
  static std::string path =
#ifdef SKARNEL_CLAP_PATH
      SKARNEL_CLAP_PATH;
#else
      "";
#endif
  return path;
}

}  // namespace

const std::string& clapPath() { return clapPathStore(); }
void setClapPath(std::string path) { clapPathStore() = std::move(path); }

float vst2Value(clap::id id, double value) {
  return normalisedForHostValue(static_cast<int32_t>(id), value);
}

double plain(clap::id id, double normalised) {
  return hostValue(static_cast<int32_t>(id), static_cast<float>(normalised));
}

void setAnnouncedDefaults(const host::Instance& vst2) {
  for (int32_t i = 0; i < kNumAnnouncedParams; ++i) vst2.setParameter(i, announcedDefault(i));
}

StereoBlock streamClap(ch::Instance& instance, int32_t frames, const std::vector<int32_t>& blocks,
                       const std::vector<Change>& changes) {
  return plugintest::streamInBlocks(
      frames, blocks, changes,
      [&](StereoBlock& input, StereoBlock& output, const std::vector<Change>& inBlock) {
        std::vector<ch::Event> events;
        for (const Change& change : inBlock) {
          ch::Event event;
          // The frame is used as the event time unchanged, so inBlock must already count from the
          // block's start.
          event.time = change.frame;
          event.type = change.type;
          event.param = change.id;
          event.value = change.value;
          events.push_back(event);
        }
        EXPECT_EQ(instance.process(input.channels(), output.channels(),
                                   static_cast<uint32_t>(output.frames()), events),
                  clap::kProcessContinue);
      });
}

StereoBlock streamVst2(const host::Instance& instance, int32_t frames,
                       const std::vector<Change>& changes) {
  return plugintest::streamCutAtChanges(instance, frames, changes, [&](const Change& change) {
    instance.setParameter(static_cast<int32_t>(change.id), vst2Value(change.id, change.value));
  });
}

std::unique_ptr<ch::Module> ClapTest::clapModule_;
std::string ClapTest::clapError_;

void ClapTest::SetUpTestSuite() {
  PluginTest::SetUpTestSuite();
  if (!clapModule_) clapModule_ = ch::Module::load(clapPath(), &clapError_);
}

void ClapTest::TearDownTestSuite() {
  // The module goes before the base's teardown, the reverse of the setup order.
  clapModule_.reset();
  PluginTest::TearDownTestSuite();
}

void ClapTest::SetUp() {
  PluginTest::SetUp();
  // A fatal failure here makes GoogleTest skip the test body, so clapModule() does not dereference
  // null.
  ASSERT_NE(clapModule_, nullptr) << clapError_;
}

std::unique_ptr<ch::Instance> ClapTest::openClap(double sampleRate, bool processing) const {
  std::string error;
  auto instance = ch::Instance::create(*clapModule_, &error);
  EXPECT_NE(instance, nullptr) << error;
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // null is returned here.
  if (instance == nullptr) return instance;
  // Allows blocks of 1 to 2097152 frames, so tests can vary the length without activating again.
  EXPECT_TRUE(instance->activate(sampleRate, 1, 1 << 21));
  if (processing) {
    EXPECT_TRUE(instance->startProcessing());
  }
  return instance;
}

}  // namespace skarnel::claptest
