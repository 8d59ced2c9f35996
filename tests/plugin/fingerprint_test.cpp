// The same plug-in built for another platform must answer the same: the
// fingerprint is a hash, per case, of the bits of the output of a set of
// sessions and of the value texts of a sweep of every parameter. The native
// build writes its fingerprint (--write-fingerprint=FILE) and the Windows
// suites, under wine, compare theirs with it (--expect-fingerprint=FILE).
// Arithmetic done in x87 extended precision, a different rounding of the
// value texts or a math function that answers differently would show here.
// The test signal is made without the math library for the same reason.
#include <bit>
#include <fstream>
#include <sstream>

#include "plugin_fixture.h"

namespace skarnel::plugintest {
namespace {

// FNV-1a, 64 bits.
class Hash {
 public:
  void add(uint8_t byte) { value_ = (value_ ^ byte) * 0x100000001b3ull; }
  void add(uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) add(static_cast<uint8_t>(word >> shift));
  }
  void add(const std::vector<float>& samples) {
    for (float sample : samples) add(std::bit_cast<uint32_t>(sample));
  }
  void add(const std::string& text) {
    for (char c : text) add(static_cast<uint8_t>(c));
    add(uint8_t{0});
  }
  std::string hex() const {
    std::ostringstream out;
    out << std::hex << value_;
    return out.str();
  }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

struct Session {
  const char* name;
  float sampleRate;
  std::vector<std::pair<int32_t, float>> parameters;
};

const std::vector<Session>& sessions() {
  static const std::vector<Session> table = {
      {"defaults", 44100.0f, {}},
      {"working", 44100.0f, {}},  // setWorkingSettings
      {"linked-atan", 44100.0f, {{4, 0.55f}, {10, 1.0f}, {12, 1.0f}, {9, 0.1f}}},
      {"sinus-96k", 96000.0f, {{4, 0.5f}, {0, 0.9f}, {1, 0.0f}, {10, 0.3f}}},
      {"wrap-22k", 22050.0f, {{4, 0.4f}, {3, 1.0f}, {10, 0.45f}, {8, 1.0f}}},
  };
  return table;
}

std::string fingerprint(const host::Module& module) {
  std::ostringstream out;
  for (const Session& session : sessions()) {
    std::string error;
    auto instance = host::Instance::create(module, &error);
    if (!instance) return "no instance: " + error;
    instance->setSampleRate(session.sampleRate);
    if (std::string(session.name) == "working") setWorkingSettings(*instance);
    for (const auto& [index, value] : session.parameters) instance->setParameter(index, value);
    Hash hash;
    constexpr int32_t kBlock = 300;
    for (int32_t start = 0; start < 12000; start += kBlock) {
      StereoBlock input = testSignal(kBlock, start);
      for (float& sample : input.left()) sample *= 2.0f;  // drive the clip stage
      StereoBlock output(kBlock);
      instance->processReplacing(input.channels(), output.channels(), kBlock);
      hash.add(output.left());
      hash.add(output.right());
    }
    out << session.name << ' ' << hash.hex() << '\n';
  }

  auto instance = host::Instance::create(module, nullptr);
  if (!instance) return "no instance";
  for (int32_t index = 0; index < kDefinedParams; ++index) {
    Hash hash;
    for (int step = 0; step <= 256; ++step) {
      instance->setParameter(index, static_cast<float>(step) / 256.0f);
      hash.add(instance->parameterDisplay(index));
    }
    out << "texts-" << index << ' ' << hash.hex() << '\n';
  }
  return out.str();
}

using FingerprintTest = PluginTest;

TEST_F(FingerprintTest, MatchesTheNativeBuild) {
  const std::string mine = fingerprint(module());
  EXPECT_EQ(fingerprint(module()), mine) << "not repeatable";
  if (!fingerprintToWrite().empty()) {
    std::ofstream file(fingerprintToWrite(), std::ios::binary);
    file << mine;
    ASSERT_TRUE(file.good()) << "cannot write " << fingerprintToWrite();
  }
  if (!fingerprintToExpect().empty()) {
    std::ifstream file(fingerprintToExpect(), std::ios::binary);
    ASSERT_TRUE(file.good()) << "cannot read " << fingerprintToExpect();
    std::ostringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(mine, expected.str());
  }
}

}  // namespace
}  // namespace skarnel::plugintest
