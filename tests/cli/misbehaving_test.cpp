// A plug-in that misbehaves never makes a failed run look like a success:
// one that ends the process in its entry point or its processing gives a
// message and an exit code other than 0, and one that hangs still lets a
// stopping signal end the command. No file is left half-written. `bench`
// tells of a peer that crashes and measures the others.
#include <gtest/gtest.h>

#include <csignal>

#include "command_support.h"
#include "support.h"

namespace skarnel::cli {
namespace {

TEST(Misbehaving, APluginThatEndsTheProcessOrHangsLosesNoFile) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100, 44100));
  writeBytes(folder.path("out.wav"), "an earlier render");
  const struct {
    const char* mode;
    int signalAtMs;  // 0 for none
    int exitCode;    // -1: ended by the signal
    const char* message;
  } cases[] = {
      {"exit-in-entry", 0, 3, "the plug-in ended the process before the work was done"},
      {"exit-in-process", 0, 3, "the plug-in ended the process before the work was done"},
      // The first SIGTERM finds no block boundary; a second later it ends
      // the command, as timeout(1) expects.
      {"hang-in-process", 300, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RunOptions options;
    options.environment = {{"SKARNEL_MISBEHAVE", c.mode}};
    options.timeoutSeconds = 30;
    if (c.signalAtMs > 0) {
      options.signal = SIGTERM;
      options.signalAtMs = {c.signalAtMs};
    }
    const RunResult run = runProgram(SKARNEL_COMMAND,
                                     {"render", in, "-o", folder.path("out.wav"), "--force",
                                      "--plugin", SKARNEL_MISBEHAVING_EFFECT},
                                     options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == -1) {
      EXPECT_EQ(run.signal, SIGTERM) << "not the test's SIGKILL after its timeout";
      EXPECT_LT(run.seconds, 20.0);
    }
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(readBytes(folder.path("out.wav")), "an earlier render");
    EXPECT_EQ(folder.list(), (std::vector<std::string>{"in.wav", "out.wav"}));
  }
  // Well behaved, the same plug-in renders.
  const RunResult run = skarnel({"render", in, "-o", folder.path("out.wav"), "--force", "-q",
                                 "--plugin", SKARNEL_MISBEHAVING_EFFECT});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

#ifdef SKARNEL_HAVE_PEERBENCH
TEST(Misbehaving, BenchTellsOfACrashingPeerAndMeasuresTheOthers) {
  RunOptions options;
  options.environment = {{"SKARNEL_MISBEHAVE", "crash-in-process"}};
  const RunResult run =
      runProgram(SKARNEL_COMMAND,
                 {"bench", "--skarnel", SKARNEL_PLUGIN, "--plugin", SKARNEL_MISBEHAVING_EFFECT,
                  "--blocks", "64", "--rounds", "1", "--seconds", "0.01"},
                 options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.err, std::string("bench: ") + SKARNEL_MISBEHAVING_EFFECT + ": "))
      << run.err;
  EXPECT_TRUE(contains(run.err, "; left out of the table")) << run.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's own handler reports the crash and exits instead.)
  EXPECT_TRUE(contains(run.err, ": crashed: Segmentation fault (signal 11)")) << run.err;
#endif
  EXPECT_TRUE(contains(run.out, "Skarnel")) << run.out;
}
#endif

}  // namespace
}  // namespace skarnel::cli
