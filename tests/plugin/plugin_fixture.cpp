#include "plugin_fixture.h"

#include <cmath>
#include <utility>

namespace skarnel::plugintest {

namespace {
std::string& pathStore() {
  static std::string path =
#ifdef SKARNEL_PLUGIN_PATH
      SKARNEL_PLUGIN_PATH;
#else
      "";
#endif
  return path;
}
}  // namespace

const std::string& pluginPath() { return pathStore(); }
void setPluginPath(std::string path) { pathStore() = std::move(path); }

StereoBlock::StereoBlock(int32_t frames, float fill)
    : left_(static_cast<size_t>(frames), fill),
      right_(static_cast<size_t>(frames), fill),
      pointers_{left_.data(), right_.data()} {}

bool StereoBlock::operator==(const StereoBlock& other) const {
  return left_ == other.left_ && right_ == other.right_;
}

StereoBlock testSignal(int32_t frames, int32_t start) {
  StereoBlock block(frames);
  for (int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(start + i) / 44100.0;
    const double low = std::sin(6.283185307179586 * 110.0 * t);
    const double high = std::sin(6.283185307179586 * 5000.0 * t);
    block.left()[static_cast<size_t>(i)] = static_cast<float>(0.9 * low + 0.3 * high);
    block.right()[static_cast<size_t>(i)] = static_cast<float>(0.4 * low - 0.5 * high);
  }
  return block;
}

void setWorkingSettings(const host::Instance& instance) {
  const std::array<float, kDefinedParams> values = {0.3f, 0.2f, 0.7f, 0.1f, 0.6f,  0.8f, 0.2f,
                                                    0.4f, 0.7f, 0.8f, 0.5f, 0.25f, 0.0f};
  for (int32_t i = 0; i < kDefinedParams; ++i) instance.setParameter(i, values[i]);
}

Observation observe(const host::Instance& instance) {
  Observation seen;
  for (int32_t i = 0; i < kDefinedParams; ++i) {
    seen.values.push_back(instance.getParameter(i));
    seen.displays.push_back(instance.parameterDisplay(i));
  }
  seen.program = instance.dispatch(vst2::effGetProgram);
  seen.programName = instance.programName();
  StereoBlock input = testSignal(256);
  StereoBlock output(256);
  instance.processReplacing(input.channels(), output.channels(), output.frames());
  seen.output = output.left();
  seen.output.insert(seen.output.end(), output.right().begin(), output.right().end());
  return seen;
}

std::unique_ptr<host::Module> PluginTest::module_;
std::string PluginTest::loadError_;

void PluginTest::SetUpTestSuite() {
  if (!module_) module_ = host::Module::load(pluginPath(), &loadError_);
}

void PluginTest::TearDownTestSuite() { module_.reset(); }

void PluginTest::SetUp() { ASSERT_NE(module_, nullptr) << loadError_; }

std::unique_ptr<host::Instance> PluginTest::open() const {
  std::string error;
  auto instance = host::Instance::create(*module_, &error);
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}

}  // namespace skarnel::plugintest
