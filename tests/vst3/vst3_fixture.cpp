/*
 * Keeps one VST 3 module loaded for the length of a test suite, opens instances from it, and plays
 * lists of parameter changes through a VST 3 or a VST 2 instance. The path has to be set before
 * SetUpTestSuite runs, since that is when the module is loaded. A failed load is kept as text and
 * reported by SetUp in each test.
 */
#include "vst3_fixture.h"

#include <utility>

#include "skarnel/parameter_info.h"

namespace skarnel::vst3test {

namespace {
// A function-local static is built on first use, so the path can be read or set at any point of
// the program's start.
std::string& pathStore() {
  static std::string path =
#ifdef SKARNEL_VST3_PATH
      SKARNEL_VST3_PATH;
#else
      "";
#endif
  return path;
}
}  // namespace

const std::string& vst3Path() { return pathStore(); }
void setVst3Path(std::string path) { pathStore() = std::move(path); }

StereoBlock streamVst3(v3::Instance& instance, int32 frames, const std::vector<int32>& blocks,
                       const std::vector<Change>& changes) {
  return plugintest::streamInBlocks(
      frames, blocks, changes,
      [&](StereoBlock& input, StereoBlock& output, const std::vector<Change>& inBlock) {
        // Built anew for each block, so no point is sent twice. The frames are passed on
        // unchanged, so they must count from the block's start.
        v3::ParameterChanges queues;
        for (const Change& change : inBlock) queues.add(change.id, change.frame, change.value);
        EXPECT_EQ(instance.process(input.channels(), output.channels(), output.frames(), &queues),
                  kResultOk);
      });
}

StereoBlock streamVst2(const host::Instance& instance, int32 frames,
                       const std::vector<Change>& changes) {
  // From the defaults the VST 3 plug-in announces and starts at.
  for (int32 i = 0; i < kNumAnnouncedParams; ++i) instance.setParameter(i, announcedDefault(i));
  return plugintest::streamCutAtChanges(instance, frames, changes, [&](const Change& change) {
    instance.setParameter(static_cast<int32>(change.id), static_cast<float>(change.value));
  });
}

std::vector<Change> spreadSettings(double first, double step) {
  std::vector<Change> changes;
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) {
    // With first 0.05 and step 0.09, parameter 2 gets 0.05 + 0.18 = 0.23.
    changes.push_back({0, id, first + step * static_cast<double>(id)});
  }
  return changes;
}

ParamID parameterWithFlag(IEditController* controller, int32 flag) {
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    // An index the controller refuses is passed over, not taken as the end of the list.
    if (controller->getParameterInfo(i, &info) == kResultOk && (info.flags & flag) != 0) {
      return info.id;
    }
  }
  return kNoParamId;
}

std::unique_ptr<v3::Module> Vst3Test::vst3Module_;
std::string Vst3Test::vst3Error_;

void Vst3Test::SetUpTestSuite() {
  PluginTest::SetUpTestSuite();
  if (!vst3Module_) vst3Module_ = v3::Module::load(vst3Path(), &vst3Error_);
}

void Vst3Test::TearDownTestSuite() {
  vst3Module_.reset();
  PluginTest::TearDownTestSuite();
}

void Vst3Test::SetUp() {
  PluginTest::SetUp();
  // A fatal failure here keeps the test body from running, so openVst3() can dereference the
  // module.
  ASSERT_NE(vst3Module_, nullptr) << vst3Error_;
}

std::unique_ptr<v3::Instance> Vst3Test::openVst3(double sampleRate) const {
  std::string error;
  auto instance = v3::Instance::create(*vst3Module_, &error, sampleRate);
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}

}  // namespace skarnel::vst3test
