// The validator against test plug-ins with one fault each: every fault must
// turn its check to FAIL (or WARN, for what hosts accept), a crash, an abort
// or a hang must cost its check alone, and the plug-in without a fault must
// pass them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "skarnel/validate.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

constexpr int kAllChecks = 30;

struct Report {
  int exitCode;
  std::string report;
};

Report validate(const std::string& mode, std::vector<std::string> extra = {}) {
  const std::string path =
      std::string(SKARNEL_FAULTY_DIR) + "/faulty-" + mode + SKARNEL_MODULE_SUFFIX;
  std::vector<std::string> args = {"--plugin", path, "--level", "10", "--quick", "--seed", "7"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream out;
  std::ostringstream err;
  const int code = skarnel::validate::main(args, out, err);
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

// The line of `check`, or empty.
std::string lineOf(const std::string& report, const std::string& check) {
  for (const char* verdict : {"PASS", "FAIL", "WARN", "INFO"}) {
    for (const std::string& line : linesWith(report, verdict)) {
      if (line.rfind(std::string(verdict) + " " + check + " ", 0) == 0) return line;
    }
  }
  return {};
}

size_t checkLines(const std::string& report) {
  return linesWith(report, "PASS").size() + linesWith(report, "FAIL").size() +
         linesWith(report, "WARN").size() + linesWith(report, "INFO").size();
}

TEST(Validator, PassesAPluginWithoutFaults) {
  const Report run = validate("clean");
  EXPECT_EQ(run.exitCode, 0) << run.report;
  EXPECT_TRUE(linesWith(run.report, "FAIL").empty()) << run.report;
  EXPECT_TRUE(linesWith(run.report, "WARN").empty()) << run.report;
  EXPECT_EQ(checkLines(run.report), static_cast<size_t>(kAllChecks)) << run.report;
}

TEST(Validator, LevelsChooseTheChecks) {
  // Level 1 loads and hears the plug-in; the default leaves the hostile
  // checks out; more checks run at each level up.
  size_t previous = 0;
  for (int level : {1, 5, 8, 10}) {
    std::ostringstream out, err;
    const std::string path =
        std::string(SKARNEL_FAULTY_DIR) + "/faulty-clean" SKARNEL_MODULE_SUFFIX;
    skarnel::validate::main({"--plugin", path, "--level", std::to_string(level), "--quick"}, out,
                            err);
    const size_t lines = checkLines(out.str());
    EXPECT_GT(lines, previous) << out.str();
    EXPECT_NE(out.str().find(std::to_string(lines) + " checks at level " + std::to_string(level)),
              std::string::npos)
        << out.str();
    if (level == 1) {
      EXPECT_FALSE(lineOf(out.str(), "audio.signal").empty()) << out.str();
    }
    if (level == 5) {
      EXPECT_TRUE(lineOf(out.str(), "load.hosts").empty()) << out.str();
      EXPECT_TRUE(lineOf(out.str(), "requests.opcodes").empty()) << out.str();
    }
    previous = lines;
  }
  std::ostringstream out, err;
  EXPECT_EQ(skarnel::validate::main({"--plugin", "x", "--level", "11"}, out, err), 2);
  EXPECT_EQ(skarnel::validate::main({"--plugin", "x", "--level", "0"}, out, err), 2);
}

#if !defined(_WIN32)
TEST(Validator, ASignalEndsTheRunAtOnceWithThePartialReport) {
  // The plug-in sleeps for ever in effGetParamDisplay; SIGTERM arrives while
  // a check runs (in a slow build perhaps an earlier one than that).
  std::atomic<double> sentAt{0.0};
  const auto start = std::chrono::steady_clock::now();
  auto since = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sentAt = since();
    ::kill(::getpid(), SIGTERM);
  });
  const Report run = validate("deadlock", {"--timeout", "60"});
  const double ended = since();
  sender.join();
  EXPECT_EQ(run.exitCode, 130) << run.report;
  EXPECT_LT(ended - sentAt, 5.0) << run.report;
  EXPECT_NE(run.report.find("interrupted by signal 15 in "), std::string::npos) << run.report;
  EXPECT_FALSE(lineOf(run.report, "load.entry").empty()) << run.report;
  EXPECT_LT(checkLines(run.report), static_cast<size_t>(kAllChecks)) << run.report;
  EXPECT_TRUE(lineOf(run.report, "params.texts").empty()) << run.report;
}
#endif

struct Fault {
  const char* mode;
  const char* check;    // the check that must turn
  const char* verdict;  // to this
  const char* figure;   // with this in its line
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.mode << " -> " << fault.check; }

class FaultyPlugin : public testing::TestWithParam<Fault> {};

TEST_P(FaultyPlugin, TurnsTheCheckForItsFault) {
  const Fault fault = GetParam();
  // A short timeout for the plug-in that hangs, which still leaves room for
  // Windows processes under wine to start.
  const bool hangs = std::string(fault.mode) == "hang" || std::string(fault.mode) == "deadlock";
  const Report run = validate(
      fault.mode, hangs ? std::vector<std::string>{"--timeout", "10"} : std::vector<std::string>{});
  // A WARN alone leaves the exit code 0; a FAIL anywhere (a timing check
  // on a busy machine too) makes it 1.
  EXPECT_EQ(run.exitCode, linesWith(run.report, "FAIL").empty() ? 0 : 1) << run.report;
  const std::string line = lineOf(run.report, fault.check);
  EXPECT_EQ(line.rfind(std::string(fault.verdict) + " ", 0), 0u)
      << "no " << fault.verdict << " for " << fault.check << " in:\n"
      << run.report;
  EXPECT_NE(line.find(fault.figure), std::string::npos) << line;
  // The run goes on past the fault to its summary.
  EXPECT_EQ(checkLines(run.report), static_cast<size_t>(kAllChecks)) << run.report;
  EXPECT_NE(run.report.find(std::to_string(kAllChecks) + " checks at level 10"), std::string::npos)
      << run.report;
}

#if defined(SKARNEL_SANITIZED)
// The sanitizers' handlers may report the fault and exit.
const Fault kCrash{"crash", "params.texts", "FAIL", ""};
const Fault kAbort{"abort", "audio.rates", "FAIL", ""};
const Fault kNullHost{"null_host", "load.hosts", "FAIL", ""};
#elif defined(_WIN32)
const Fault kCrash{"crash", "params.texts", "FAIL", "exception 0xc0000005"};
const Fault kAbort{"abort", "audio.rates", "FAIL", ""};
const Fault kNullHost{"null_host", "load.hosts", "FAIL", "exception 0xc0000005"};
#else
const Fault kCrash{"crash", "params.texts", "FAIL", "crashed: signal 11"};
const Fault kAbort{"abort", "audio.rates", "FAIL", "crashed: signal 6"};
const Fault kNullHost{"null_host", "load.hosts", "FAIL", "crashed: signal 11"};
#endif

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyPlugin,
    testing::Values(Fault{"heap", "rt.alloc", "FAIL", "heap calls"},
                    Fault{"malloc", "rt.alloc", "FAIL", "heap calls"},
                    Fault{"stuck_nan", "input.nan", "FAIL", "not finite again"},
                    Fault{"extra_export", "load.exports", "WARN", "faultyHelper"},
                    Fault{"shared_state", "instances.sequence", "FAIL", "differ"},
                    Fault{"block_reset", "audio.split", "FAIL", "largest difference"},
                    Fault{"mains_reset", "lifecycle.mains", "WARN", "afresh"},
                    Fault{"write_past", "audio.blocks", "FAIL", "wrote outside"},
                    Fault{"subnormal", "tail.subnormal", "FAIL", "subnormal"},
                    Fault{"fp_mode", "fp.mode", "FAIL", "processReplacing changed the SSE"},
                    Fault{"quantise", "params.round-trip", "WARN", "differ"},
                    Fault{"index_clamp", "requests.indices", "FAIL", "parameters changed"},
                    Fault{"slow_silence", "tail.time", "FAIL", "limit"}, kCrash, kAbort,
                    Fault{"hang", "params.texts", "FAIL", "s of CPU time"},
                    Fault{"silent", "audio.signal", "FAIL", "silence"},
                    Fault{"silent", "audio.split", "FAIL", "only silence"},
                    Fault{"one_entry", "load.entry", "WARN", "no main"},
                    Fault{"no_double", "load.entry", "WARN", "null processDoubleReplacing"},
                    Fault{"stuck_inf", "input.+inf", "FAIL", "not finite again"},
                    Fault{"stuck_inf", "input.-inf", "FAIL", "not finite again"},
                    Fault{"huge_input", "input.1e30", "FAIL", "finite again after"},
                    Fault{"non_finite", "audio.finite", "FAIL", "first in run"},
                    Fault{"second_pass", "audio.in-place", "FAIL", "differing samples"},
                    Fault{"shared_scratch", "instances.parallel", "FAIL", "at once"},
                    Fault{"leak", "lifecycle.cycles", "FAIL", "(leaks)"},
                    Fault{"no_rate", "lifecycle.no-setup", "FAIL", "after the entry"}, kNullHost,
                    Fault{"param_end", "params.fuzz", "FAIL", "non-finite"},
                    Fault{"stuck_nan", "params.outside", "FAIL", "broken for good"},
                    Fault{"legacy", "requests.legacy", "FAIL", "non-finite"},
                    Fault{"unknown_opcode", "requests.opcodes", "FAIL", "differing"},
                    Fault{"two_step_set", "threads.concurrency", "FAIL", "reads outside"},
                    Fault{"deadlock", "params.texts", "FAIL", "stuck: no CPU time"},
                    Fault{"fp_load", "fp.mode", "FAIL", "loading the plug-in changed"},
                    // No fault, though earlier versions of the checks saw one.
                    Fault{"realloc", "lifecycle.cycles", "PASS", " 0 outstanding"},
                    Fault{"pass_through", "tail.subnormal", "PASS", "unchanged"},
                    Fault{"random_output", "audio.split", "INFO", "cannot be compared"},
                    Fault{"random_output", "instances.parallel", "INFO", "cannot be compared"}),
    [](const testing::TestParamInfo<Fault>& param) {
      return std::string(param.param.mode) + "_" + std::to_string(param.index);
    });

}  // namespace

// The checks' processes on Windows are this program once more: the
// validator's arguments after the word "validate".
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "validate") {
    return skarnel::validate::main(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                   std::cerr);
  }
  skarnel::validate::setChildArguments({"validate"});
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
