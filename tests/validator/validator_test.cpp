// The validator against test plug-ins with one fault each: every fault must
// turn its check to FAIL, and the plug-in without a fault must pass them all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "skarnel/validate.h"

namespace {

struct Report {
  int exitCode;
  std::string report;
};

Report validate(const std::string& mode) {
  const std::string path =
      std::string(SKARNEL_FAULTY_DIR) + "/faulty-" + mode + SKARNEL_MODULE_SUFFIX;
  std::ostringstream out;
  std::ostringstream err;
  const int code =
      skarnel::validate::main({"--plugin", path, "--level", "quick", "--seed", "7"}, out, err);
  return {code, out.str() + err.str()};
}

// The report's lines that start with `verdict`.
std::vector<std::string> linesWith(const std::string& report, const std::string& verdict) {
  std::vector<std::string> lines;
  std::istringstream stream(report);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind(verdict + " ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(Validator, PassesAPluginWithoutFaults) {
  const Report run = validate("clean");
  EXPECT_EQ(run.exitCode, 0) << run.report;
  EXPECT_TRUE(linesWith(run.report, "FAIL").empty()) << run.report;
  EXPECT_EQ(linesWith(run.report, "PASS").size() + linesWith(run.report, "INFO").size(), 29u)
      << run.report;
}

struct Fault {
  const char* mode;
  const char* check;  // the check that must fail
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.mode << " -> " << fault.check; }

class FaultyPlugin : public testing::TestWithParam<Fault> {};

TEST_P(FaultyPlugin, FailsTheCheckForItsFault) {
  const Fault fault = GetParam();
  const Report run = validate(fault.mode);
  EXPECT_EQ(run.exitCode, 1) << run.report;
  bool found = false;
  for (const std::string& line : linesWith(run.report, "FAIL")) {
    found = found || line.rfind(std::string("FAIL ") + fault.check + " ", 0) == 0;
  }
  EXPECT_TRUE(found) << "no FAIL for " << fault.check << " in:\n" << run.report;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyPlugin,
    testing::Values(Fault{"heap", "rt.alloc"}, Fault{"malloc", "rt.alloc"},
                    Fault{"stuck_nan", "input.nan"}, Fault{"extra_export", "load.exports"},
                    Fault{"shared_state", "instances.sequence"},
                    Fault{"block_reset", "audio.split"}, Fault{"mains_reset", "lifecycle.mains"},
                    Fault{"write_past", "audio.blocks"}, Fault{"subnormal", "tail.subnormal"},
                    Fault{"fp_mode", "fp.mode"}, Fault{"quantise", "params.round-trip"},
                    Fault{"index_clamp", "requests.indices"}, Fault{"slow_silence", "tail.time"}),
    [](const testing::TestParamInfo<Fault>& param) { return std::string(param.param.mode); });

}  // namespace
