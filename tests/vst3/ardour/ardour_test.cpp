// Skarnel's VST 3 module in a real host: Ardour 7 from Debian, headless.
// Its scanner must index the bundle; a headless session (ardour7-lua, Dummy
// backend) loads it as VST3, sets parameters, exports, saves, reloads and
// exports again. Each Ardour process gets its own temporary HOME (so that its
// plug-in cache and settings are ours alone), runs in a process group of its
// own under a timeout, and is killed by pid if it overstays. Skips, saying
// why, where Ardour is not installed or cannot start here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../../cli/support.h"

namespace skarnel::vst3test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // -1: killed by a signal or by the timeout
  bool timedOut = false;
  std::string output;  // stdout and stderr
};

// Runs `program` with `args` in a process group of its own, `environment`
// added to ours, output to a file, stdin on /dev/null; after `timeout` the
// whole group is killed.
Outcome runWithTimeout(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       const std::string& logPath, std::chrono::seconds timeout) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);  // or the child writes our pending output again
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::freopen("/dev/null", "r", stdin);
    std::freopen(logPath.c_str(), "w", stdout);
    ::dup2(1, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome run;
  if (child < 0) return run;
  ::setpgid(child, child);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Whatever the program left running in its group goes with it.
  ::kill(-child, SIGKILL);
  run.exitCode = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = cli::readBytes(logPath);
  return run;
}

// RMS level in dBFS of frames [from, to) of a sound file (to = -1: to its
// end), over all channels; NaN if unreadable.
double levelDb(const std::string& path, sf_count_t from = 0, sf_count_t to = -1) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nan("");
  if (to < 0) to = info.frames;
  if (sf_seek(file, from, SEEK_SET) != from || to <= from) {
    sf_close(file);
    return std::nan("");
  }
  std::vector<double> samples(static_cast<size_t>((to - from) * info.channels));
  const sf_count_t read =
      sf_read_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  double sum = 0.0;
  for (sf_count_t i = 0; i < read; ++i)
    sum += samples[static_cast<size_t>(i)] * samples[static_cast<size_t>(i)];
  return read > 0 ? 10.0 * std::log10(sum / static_cast<double>(read) + 1e-30) : std::nan("");
}

// "param <index> <value>" lines of a session run.
std::map<int, double> parameters(const std::string& output) {
  std::map<int, double> values;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string tag;
    int index = 0;
    double value = 0.0;
    if (fields >> tag >> index >> value && tag == "param") values[index] = value;
  }
  return values;
}

class ArdourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {SKARNEL_ARDOUR_SCANNER, SKARNEL_ARDOUR_LUA}) {
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (Debian's ardour)";
    }
    fs::create_directories(home() + "/.vst3");
    fs::create_symlink(SKARNEL_VST3_PATH, home() + "/.vst3/Skarnel.vst3");
    const Outcome probe = ardour(SKARNEL_ARDOUR_LUA, {SKARNEL_ARDOUR_SCRIPT},
                                 {{"SKARNEL_MODE", "probe"}}, "probe.log");
    if (probe.output.find("ready") == std::string::npos) {
      GTEST_SKIP() << "ardour7-lua cannot run here: " << probe.output;
    }
  }

  std::string home() const { return folder_.path("home"); }

  Outcome ardour(const std::string& program, const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> environment, const char* log) {
    environment.emplace_back("HOME", home());
    environment.emplace_back("XDG_CONFIG_HOME", home() + "/.config");
    environment.emplace_back("XDG_CACHE_HOME", home() + "/.cache");
    // The libraries of Ardour's tools live beside them.
    environment.emplace_back("LD_LIBRARY_PATH", fs::path(SKARNEL_ARDOUR_SCANNER).parent_path());
    return runWithTimeout(program, args, environment, folder_.path(log), std::chrono::seconds(120));
  }

  Outcome scan() {
    return ardour(SKARNEL_ARDOUR_SCANNER, {"-f", home() + "/.vst3/Skarnel.vst3"}, {}, "scan.log");
  }

  // Ardour 7.3's headless session dies now and then of heap corruption
  // (abort or segfault) while it tears down its export channels at session
  // close, once a session has exported more than once: on a loaded machine
  // about one run in three, the same with Ardour's own compressor in place
  // of Skarnel, and none with a single export. So a run that a signal ends
  // before it is done is tried again, up to five times, from a fresh session
  // when creating one.
  Outcome session(const char* mode) {
    Outcome outcome;
    for (int attempt = 1; attempt <= 5; ++attempt) {
      if (std::string(mode) == "create") fs::remove_all(folder_.path("sessions"));
      fs::create_directories(folder_.path("sessions"));
      outcome = ardour(
          SKARNEL_ARDOUR_LUA, {SKARNEL_ARDOUR_SCRIPT},
          {{"SKARNEL_SESSION", folder_.path("sessions/skarnel")}, {"SKARNEL_MODE", mode}}, mode);
      if (outcome.timedOut || outcome.output.find("done") != std::string::npos ||
          outcome.exitCode != -1) {
        break;
      }
      std::printf(
          "ardour7-lua (%s) died, attempt %d: %s\n", mode, attempt,
          outcome.output.substr(outcome.output.size() > 300 ? outcome.output.size() - 300 : 0)
              .c_str());
    }
    return outcome;
  }

  std::string exported(const char* name) const {
    return folder_.path(std::string("sessions/skarnel/export/") + name + ".wav");
  }

  cli::TempFolder folder_;
};

TEST_F(ArdourTest, TheScannerIndexesTheBundle) {
  const Outcome run = scan();
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string cache;
  for (const auto& entry : fs::recursive_directory_iterator(home() + "/.cache")) {
    if (entry.path().extension() == ".v3i") cache += cli::readBytes(entry.path());
  }
  EXPECT_NE(cache.find("uid=\"536B726C565354339A41C2E70D5B8F16\""), std::string::npos) << cache;
  EXPECT_NE(cache.find("name=\"Skarnel v1.3\""), std::string::npos) << cache;
  EXPECT_NE(cache.find("category=\"Fx|Dynamics\""), std::string::npos) << cache;
  EXPECT_NE(cache.find("n_inputs=\"2\" n_outputs=\"2\""), std::string::npos) << cache;
}

// A compressing setting lowers the exported level, and so does automation
// that moves to it; the saved session comes back with the values and the
// sound.
TEST_F(ArdourTest, AHeadlessSessionAutomatesSavesAndReloadsIt) {
  const Outcome scanned = scan();
  ASSERT_EQ(scanned.exitCode, 0) << scanned.output;
  const Outcome created = session("create");
  ASSERT_FALSE(created.timedOut) << created.output;
  ASSERT_NE(created.output.find("done"), std::string::npos) << created.output;
  const auto set = parameters(created.output);
  ASSERT_EQ(set.size(), 11u) << created.output;
  // Ardour shows and sets plain values: display units.
  EXPECT_NEAR(set.at(4), -42.3, 1e-4) << "Threshold in dB";
  EXPECT_EQ(set.at(5), 26.0) << "Ratio's top, 1:-inf";
  EXPECT_NEAR(set.at(6), 0.15, 1e-6) << "Attack in ms";
  EXPECT_EQ(set.at(10), 2.0) << "the clip mode's step";

  const double plain = levelDb(exported("plain"));
  const double compressed = levelDb(exported("compressed"));
  EXPECT_GT(plain, -20.0) << "the noise must come through";
  EXPECT_LT(compressed, plain - 10.0) << "plain " << plain << " dB, compressed " << compressed;
  const double before = levelDb(exported("automated"), 0, 48000);
  const double after = levelDb(exported("automated"), 48000);
  EXPECT_GT(before, -20.0);
  EXPECT_LT(after, before - 10.0) << "automated: " << before << " dB, then " << after;

  const Outcome reloaded = session("reload");
  ASSERT_FALSE(reloaded.timedOut) << reloaded.output;
  ASSERT_NE(reloaded.output.find("done"), std::string::npos) << reloaded.output;
  EXPECT_EQ(parameters(reloaded.output), set) << reloaded.output;
  const double again = levelDb(exported("reloaded"));
  EXPECT_NEAR(again, compressed, 1.0);
  std::printf(
      "levels (dBFS RMS): plain %.1f, compressed %.1f, automated %.1f then %.1f, reloaded %.1f\n",
      plain, compressed, before, after, again);
}

}  // namespace
}  // namespace skarnel::vst3test
