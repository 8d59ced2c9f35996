#include "clap_fixture.h"

#include <algorithm>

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

void append(StereoBlock& whole, StereoBlock& part, int32_t at) {
  std::copy(part.left().begin(), part.left().end(), whole.left().begin() + at);
  std::copy(part.right().begin(), part.right().end(), whole.right().begin() + at);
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

StereoBlock signal(int32_t frames, int32_t start) {
  StereoBlock block = plugintest::testSignal(frames, start);
  for (float& sample : block.left()) sample *= 2.0f;
  return block;
}

StereoBlock streamClap(ch::Instance& instance, int32_t frames, const std::vector<int32_t>& blocks,
                       const std::vector<Change>& changes) {
  StereoBlock whole(frames);
  for (int32_t start = 0, b = 0; start < frames; ++b) {
    const int32_t length = std::min(blocks[static_cast<size_t>(b) % blocks.size()], frames - start);
    std::vector<ch::Event> events;
    for (const Change& change : changes) {
      if (change.frame >= static_cast<uint32_t>(start) &&
          change.frame < static_cast<uint32_t>(start + length)) {
        ch::Event event;
        event.time = change.frame - static_cast<uint32_t>(start);
        event.type = change.type;
        event.param = change.id;
        event.value = change.value;
        events.push_back(event);
      }
    }
    StereoBlock input = signal(length, start);
    StereoBlock output(length);
    EXPECT_EQ(instance.process(input.channels(), output.channels(), static_cast<uint32_t>(length),
                               events),
              clap::kProcessContinue);
    append(whole, output, start);
    start += length;
  }
  return whole;
}

StereoBlock streamVst2(const host::Instance& instance, int32_t frames,
                       const std::vector<Change>& changes) {
  std::vector<Change> sorted = changes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  StereoBlock whole(frames);
  size_t next = 0;
  for (int32_t start = 0; start < frames;) {
    for (; next < sorted.size() && sorted[next].frame <= static_cast<uint32_t>(start); ++next) {
      instance.setParameter(static_cast<int32_t>(sorted[next].id),
                            vst2Value(sorted[next].id, sorted[next].value));
    }
    const int32_t end =
        next < sorted.size() ? std::min(static_cast<int32_t>(sorted[next].frame), frames) : frames;
    StereoBlock input = signal(end - start, start);
    StereoBlock output(end - start);
    instance.processReplacing(input.channels(), output.channels(), end - start);
    append(whole, output, start);
    start = end;
  }
  return whole;
}

std::unique_ptr<ch::Module> ClapTest::clapModule_;
std::string ClapTest::clapError_;

void ClapTest::SetUpTestSuite() {
  PluginTest::SetUpTestSuite();
  if (!clapModule_) clapModule_ = ch::Module::load(clapPath(), &clapError_);
}

void ClapTest::TearDownTestSuite() {
  clapModule_.reset();
  PluginTest::TearDownTestSuite();
}

void ClapTest::SetUp() {
  PluginTest::SetUp();
  ASSERT_NE(clapModule_, nullptr) << clapError_;
}

std::unique_ptr<ch::Instance> ClapTest::openClap(double sampleRate, bool processing) const {
  std::string error;
  auto instance = ch::Instance::create(*clapModule_, &error);
  EXPECT_NE(instance, nullptr) << error;
  if (instance == nullptr) return instance;
  EXPECT_TRUE(instance->activate(sampleRate, 1, 1 << 21));
  if (processing) {
    EXPECT_TRUE(instance->startProcessing());
  }
  return instance;
}

}  // namespace skarnel::claptest
