#include "vst3_fixture.h"

#include <algorithm>
#include <utility>

#include "skarnel/parameter_info.h"

namespace skarnel::vst3test {

namespace {
std::string& pathStore() {
  static std::string path =
#ifdef SKARNEL_VST3_PATH
      SKARNEL_VST3_PATH;
#else
      "";
#endif
  return path;
}

void append(StereoBlock& whole, StereoBlock& part, int32 at) {
  std::copy(part.left().begin(), part.left().end(), whole.left().begin() + at);
  std::copy(part.right().begin(), part.right().end(), whole.right().begin() + at);
}
}  // namespace

const std::string& vst3Path() { return pathStore(); }
void setVst3Path(std::string path) { pathStore() = std::move(path); }

StereoBlock signal(int32 frames, int32 start) {
  StereoBlock block = plugintest::testSignal(frames, start);
  for (float& sample : block.left()) sample *= 2.0f;
  return block;
}

StereoBlock streamVst3(v3::Instance& instance, int32 frames, const std::vector<int32>& blocks,
                       const std::vector<Change>& changes) {
  StereoBlock whole(frames);
  for (int32 start = 0, b = 0; start < frames; ++b) {
    const int32 length = std::min(blocks[static_cast<size_t>(b) % blocks.size()], frames - start);
    v3::ParameterChanges queues;
    for (const Change& change : changes) {
      if (change.frame >= start && change.frame < start + length) {
        queues.add(change.id, change.frame - start, change.value);
      }
    }
    StereoBlock input = signal(length, start);
    StereoBlock output(length);
    EXPECT_EQ(instance.process(input.channels(), output.channels(), length, &queues), kResultOk);
    append(whole, output, start);
    start += length;
  }
  return whole;
}

StereoBlock streamVst2(const host::Instance& instance, int32 frames,
                       const std::vector<Change>& changes) {
  // From the defaults the VST 3 plug-in announces and starts at.
  for (int32 i = 0; i < kNumAnnouncedParams; ++i) instance.setParameter(i, announcedDefault(i));
  std::vector<Change> sorted = changes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  StereoBlock whole(frames);
  size_t next = 0;
  for (int32 start = 0; start < frames;) {
    for (; next < sorted.size() && sorted[next].frame <= start; ++next) {
      instance.setParameter(static_cast<int32>(sorted[next].id),
                            static_cast<float>(sorted[next].value));
    }
    const int32 end = next < sorted.size() ? std::min(sorted[next].frame, frames) : frames;
    StereoBlock input = signal(end - start, start);
    StereoBlock output(end - start);
    instance.processReplacing(input.channels(), output.channels(), end - start);
    append(whole, output, start);
    start = end;
  }
  return whole;
}

std::vector<Change> spreadSettings(double first, double step) {
  std::vector<Change> changes;
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) {
    changes.push_back({0, id, first + step * static_cast<double>(id)});
  }
  return changes;
}

ParamID parameterWithFlag(IEditController* controller, int32 flag) {
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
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
  ASSERT_NE(vst3Module_, nullptr) << vst3Error_;
}

std::unique_ptr<v3::Instance> Vst3Test::openVst3(double sampleRate) const {
  std::string error;
  auto instance = v3::Instance::create(*vst3Module_, &error, sampleRate);
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}

}  // namespace skarnel::vst3test
