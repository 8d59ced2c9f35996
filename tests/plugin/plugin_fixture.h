// What the plug-in suite shares: the binary under test, loaded through the
// test host exactly as a host loads it, and small helpers to drive one or
// more instances through their record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skarnel/host.h"

namespace skarnel::plugintest {

// The binary under test: --plugin=PATH on the command line, else the
// SKARNEL_PLUGIN environment variable, else the path the build compiled in.
const std::string& pluginPath();
void setPluginPath(std::string path);

// Where the fingerprint test writes its result and where it finds the one to
// compare with (--write-fingerprint=FILE, --expect-fingerprint=FILE); empty
// for neither.
const std::string& fingerprintToWrite();
const std::string& fingerprintToExpect();
void setFingerprintFiles(std::string toWrite, std::string toExpect);

constexpr int32_t kDefinedParams = 13;

// Two channels of float samples and the pointer arrays a host passes.
class StereoBlock {
 public:
  explicit StereoBlock(int32_t frames, float fill = 0.0f);
  float** channels() { return pointers_.data(); }
  std::vector<float>& left() { return left_; }
  std::vector<float>& right() { return right_; }
  int32_t frames() const { return static_cast<int32_t>(left_.size()); }
  bool operator==(const StereoBlock& other) const;

 private:
  std::vector<float> left_;
  std::vector<float> right_;
  std::array<float*, 2> pointers_;
};

// A test signal that drives every stage: two sines of different level per
// channel, frames counted from `start` so that blocks can continue a stream.
StereoBlock testSignal(int32_t frames, int32_t start = 0);

// Settings under which every stage runs: compressor (threshold below 3.1),
// all three band pairs, curve stage and a clip curve, channels unlinked.
void setWorkingSettings(const host::Instance& instance);

// What a host can observe of an instance's state through the record: all
// parameter values and texts, the program and its name, and the output of
// one block of the test signal (which advances the state).
struct Observation {
  std::vector<float> values;
  std::vector<std::string> displays;
  intptr_t program = 0;
  std::string programName;
  std::vector<float> output;
  bool operator==(const Observation& other) const = default;
};
Observation observe(const host::Instance& instance);

// Loads the binary once for the suite; each test makes its own instances.
class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // A new instance from the default host; fails the test if none is made.
  std::unique_ptr<host::Instance> open() const;
  static const host::Module& module() { return *module_; }

 private:
  static std::unique_ptr<host::Module> module_;
  static std::string loadError_;
};

}  // namespace skarnel::plugintest
