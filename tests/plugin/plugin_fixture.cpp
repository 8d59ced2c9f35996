/*
 * Holds the paths given on the command line, makes the test signal and runs the plug-in instances
 * that the tests compare. The setters must run before the tests do, because the binary is loaded
 * from the stored path when a test suite starts. Tests open their instances from that one module,
 * which is dropped when the suite ends and loaded again by the next suite. Two instances count as
 * equal when observe, run on both, gives equal records.
 */
#include "plugin_fixture.h"

#include <utility>

namespace skarnel::plugintest {

namespace {
// A function-local static is built on first use, so the compiled-in path is there however early a
// caller asks. Without SKARNEL_PLUGIN_PATH the path starts empty.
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

namespace {
std::string& fingerprintWriteStore() {
  static std::string path;
  return path;
}
std::string& fingerprintExpectStore() {
  static std::string path;
  return path;
}
}  // namespace

const std::string& fingerprintToWrite() { return fingerprintWriteStore(); }
const std::string& fingerprintToExpect() { return fingerprintExpectStore(); }
void setFingerprintFiles(std::string toWrite, std::string toExpect) {
  fingerprintWriteStore() = std::move(toWrite);
  fingerprintExpectStore() = std::move(toExpect);
}

// pointers_ is declared after both vectors, so their storage exists when it is filled. It is not
// refreshed later: the channels must keep their length.
StereoBlock::StereoBlock(int32_t frames, float fill)
    : left_(static_cast<size_t>(frames), fill),
      right_(static_cast<size_t>(frames), fill),
      pointers_{left_.data(), right_.data()} {}

bool StereoBlock::operator==(const StereoBlock& other) const {
  return left_ == other.left_ && right_ == other.right_;
}

// Sines made by exact recurrences, not by the math library, so that every
// platform's suite feeds the plug-in the same bits: a frame is the sum of a
// 110 Hz and a 5000 Hz sine at 44100 Hz, rotated by a fixed angle per frame.
StereoBlock testSignal(int32_t frames, int32_t start) {
  // cos and sin of 2 pi f / 44100, as literals.
  constexpr double kLowCos = 0.99987719132576, kLowSin = 0.01567170273176;
  constexpr double kHighCos = 0.75680883159976, kHighSin = 0.65363628449819;
  double lowC = 1.0, lowS = 0.0, highC = 1.0, highS = 0.0;
  StereoBlock block(frames);
  // The rotation starts at frame 0 even when start is later, so a block carries the exact bits of
  // one long stream: start 512 with 512 frames turns 1024 times and stores the last 512.
  for (int32_t n = 0; n < start + frames; ++n) {
    if (n >= start) {
      const auto i = static_cast<size_t>(n - start);
      block.left()[i] = static_cast<float>(0.9 * lowS + 0.3 * highS);
      block.right()[i] = static_cast<float>(0.4 * lowS - 0.5 * highS);
    }
    // The new cosine waits in a temporary because the sine's update still needs the old one.
    const double nextLowC = lowC * kLowCos - lowS * kLowSin;
    lowS = lowS * kLowCos + lowC * kLowSin;
    lowC = nextLowC;
    const double nextHighC = highC * kHighCos - highS * kHighSin;
    highS = highS * kHighCos + highC * kHighSin;
    highC = nextHighC;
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
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
  // null is returned. Callers must check before they use the instance.
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}

}  // namespace skarnel::plugintest
