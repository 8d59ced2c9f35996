// What the command makes of its inputs and how it reports them: non-finite
// and truncated inputs render with a warning (with --strict they fail), the
// same render gives the same bytes, format names and extensions are
// checked, and info and params read any VST 2.4 effect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Channels are interleaved, so 3000 stereo frames are 6000 samples and index 2001 is the right
// channel of frame 1000. Three of the four planted values are not finite; the fourth, 1.5, is
// finite but over full scale and must stay out of that count, so the message has to say 3 and not
// 4.
TEST(Inputs, NonFiniteSamplesAreCountedApartFromClippedOnes) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  std::vector<float> samples = testSignal(2, 3000, 44100);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  samples[2001] = std::numeric_limits<float>::infinity();
  samples[4002] = -std::numeric_limits<float>::infinity();
  samples[5000] = 1.5f;
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, samples);
  // Float output could carry a NaN and 16-bit output cannot, yet both must warn and keep all 3000
  // frames.
  for (const char* depth : {"32f", "16"}) {
    SCOPED_TRACE(depth);
    const std::string out = folder.path(std::string("out-") + depth + ".wav");
    const RunResult run = skarnel({"render", in, "-o", out, "--bit-depth", depth});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto warnings = lines(run.err);
    // Fatal, because the next check reads the first warning; it also makes the three bad samples
    // share one line.
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_TRUE(contains(warnings[0], "skarnel: warning: " + in +
                                          ": 3 input samples are not finite (NaN or infinite)"))
        << run.err;
    EXPECT_TRUE(contains(run.out, ", 3 non-finite in, ")) << run.out;
    EXPECT_EQ(readSound(out).info.frames, 3000);
  }
}

// A 16-bit stereo frame takes 4 bytes, so the cut leaves the 44 bytes of header and 16000 of
// audio. The size in the header is not touched, which is what lets the command compare 10000
// frames claimed with 4000 held.
TEST(Inputs, ATruncatedFileRendersWhatIsThereWithAWarning) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 10000, 44100));
  // The header still claims 10000 frames; 4000 are left.
  std::filesystem::resize_file(in, 44 + 4000 * 4);
  const RunResult run = skarnel({"render", in, "-o", folder.path("out.wav"), "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compared whole, not searched: the warning comes in spite of -q, and nothing else may be on
  // stderr.
  EXPECT_EQ(run.err, "skarnel: warning: " + in +
                         ": truncated: its header claims 10000 frames, it holds 4000; rendered "
                         "what is there\n");
  EXPECT_EQ(readSound(folder.path("out.wav")).info.frames, 4000);
}

// Here the input is whole when it is opened and loses its end while the render runs. Each pass
// needs a new folder, because the one before it leaves a shortened input behind.
TEST(Inputs, AnInputThatShrinksDuringTheRenderIsAWarningOrWithStrictAnError) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "no --strict");
    TempFolder folder;
    const std::string in = folder.path("in.wav");
    // Long enough, in blocks of one frame, to be cut in the middle.
    writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100 * 30, 44100));
    RunOptions options;
    bool cut = false;
    const auto started = std::chrono::steady_clock::now();
    options.signal = SIGCONT;  // harmless: the poll only cuts the input
    // The cut must come after the command has opened the file, or it would find a truncated input
    // instead, and before the render is through; 300 ms on this clock has to fall in that gap. The
    // flag keeps later polls from resizing the file again. What stays is one second, 44100 frames
    // of 1323000.
    options.signalWhen = [&] {
      if (!cut && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300)) {
        std::filesystem::resize_file(in, 44 + 44100 * 4);
        cut = true;
      }
      return cut;
    };
    std::vector<std::string> arguments = {"render",    in,  "-o",     folder.path("out.wav"),
                                          "--block",   "1", "--json", "--no-loudness",
                                          "--warm-up", "0"};
    if (strict) arguments.push_back("--strict");
    const RunResult run = runProgram(SKARNEL_COMMAND, arguments, options);
    // The count is the one from the opening, 1323000, not the 44100 frames left after the cut.
    const std::string fault = in + ": shrank during the render: it held " +
                              std::to_string(44100 * 30) + " frames when opened";
    const auto document = nlohmann::json::parse(run.out);
    if (strict) {
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_TRUE(contains(run.err, "skarnel: " + fault)) << run.err;
      ASSERT_EQ(document["failures"].size(), 1u) << document;
      EXPECT_TRUE(contains(document["failures"][0]["reason"].get<std::string>(),
                           "were there to read; nothing written (--strict)"));
      // With --strict the frames already rendered are dropped: neither out.wav nor a temporary
      // file is left.
      EXPECT_EQ(folder.list(), std::vector<std::string>{"in.wav"});
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "skarnel: warning: " + fault)) << run.err;
    const auto render = document["renders"][0];
    ASSERT_EQ(render["warnings"].size(), 1u) << render;
    EXPECT_TRUE(contains(render["warnings"][0].get<std::string>(), "shrank during the render"));
    EXPECT_LT(render["frames"].get<int64_t>(), 44100 * 30);
  }
}

// Five single renders share three inputs. A failing one must give the same reason on stderr and in
// the JSON, also when a picture or a stream is asked for.
TEST(Inputs, StrictMakesTheWarningsAboutADamagedInputErrors) {
  TempFolder folder;
  const std::string clean = folder.path("clean.wav");
  writeSound(clean, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 3000, 44100));
  const std::string nonFinite = folder.path("nan.wav");
  std::vector<float> samples = testSignal(2, 3000, 44100);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  writeSound(nonFinite, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, samples);
  const std::string truncated = folder.path("cut.wav");
  writeSound(truncated, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 10000, 44100));
  std::filesystem::resize_file(truncated, 44 + 4000 * 4);
  const std::string cutShort = truncated +
                               ": truncated: its header claims 10000 frames, it holds 4000; "
                               "nothing written (--strict)";
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    std::string reason;  // empty: the render succeeds
  } cases[] = {
      {"a sound input", clean, {}, ""},
      {"non-finite samples",
       nonFinite,
       {},
       nonFinite + ": 1 input samples are not finite "
                   "(NaN or infinite); nothing written "
                   "(--strict)"},
      {"cut short", truncated, {}, cutShort},
      {"cut short, with a picture", truncated, {"--plot", folder.path("levels.png")}, cutShort},
      {"cut short, to standard output", truncated, {"--format", "wav"}, cutShort},
  };
  const std::string out = folder.path("out.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case succeeds and leaves out.wav; without this the folder check of the next case
    // would find it. Removing a file that is not there is no error.
    std::filesystem::remove(out);
    // Two extra arguments are not enough to tell the stream case, since the picture case has two
    // as well; the first of them decides.
    const bool toStream = c.more.size() == 2 && c.more[0] == "--format";
    std::vector<std::string> arguments = {"render",   c.input, "-o", toStream ? "-" : out,
                                          "--strict", "--json"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const RunResult run = skarnel(arguments);
    // On standard output the summary goes to stderr, after the audio there.
    const std::string report = toStream ? run.err.substr(run.err.find('{')) : run.out;
    // The parser takes no text after the document, so in the stream case the summary must be the
    // last thing on stderr. What comes before its first brace, such as the error line, has been
    // cut off above.
    const auto document = nlohmann::json::parse(report);
    if (c.reason.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(document["renders"].size(), 1u);
      EXPECT_TRUE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "skarnel: " + c.reason + "\n")) << run.err;
    EXPECT_EQ(document["renders"].size(), 0u) << document;
    ASSERT_EQ(document["failures"].size(), 1u) << document;
    EXPECT_EQ(document["failures"][0]["reason"], c.reason);
    if (toStream) {
      // Not even a header may have gone out, as bytes sent down a stream cannot be taken back.
      EXPECT_TRUE(run.out.empty());
    }
    // The three inputs and nothing else: no output, picture or temporary file.
    EXPECT_EQ(folder.list(), (std::vector<std::string>{"clean.wav", "cut.wav", "nan.wav"}));
  }

  // In a batch the others are rendered.
  const RunResult batch =
      skarnel({"render", clean, truncated, "--out-dir", folder.path("rendered"), "--strict", "-q"});
  EXPECT_EQ(batch.exitCode, 1) << batch.err;
  EXPECT_EQ(batch.err, "skarnel: " + cutShort + "\n");
  EXPECT_TRUE(std::filesystem::exists(folder.path("rendered/clean.wav")));
  EXPECT_FALSE(std::filesystem::exists(folder.path("rendered/cut.wav")));
}

// All ten formats are written once and then, after one pause, once more, so that each pair is at
// least a second apart at the cost of a single sleep. The prefix keeps the two sets apart in one
// folder, as in 1-a.wav and 2-a.wav.
TEST(Inputs, TheSameRenderGivesTheSameBytesInEveryFormat) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, testSignal(2, 9000, 48000));
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool bytes;  // false: the same samples (Ogg streams get a random serial number)
  } cases[] = {
      {"a.wav", {"--bit-depth", "16"}, true},
      {"b.wav", {"--bit-depth", "24"}, true},
      {"c.wav", {"--bit-depth", "32f"}, true},
      {"d.aiff", {"--bit-depth", "32f"}, true},
      {"e.flac", {}, true},
      {"f.caf", {}, true},
      {"g.w64", {}, true},
      {"h.au", {"--bit-depth", "32f"}, true},
      {"i.rf64", {"--bit-depth", "24"}, true},
      {"j.ogg", {}, false},
  };
  for (const char* run : {"1-", "2-"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = {"render", in, "-o", folder.path(run + std::string(c.name)),
                                       "-q"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult result = skarnel(args);
      ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
    }
    // A second apart, so that a time stamp would differ.
    if (std::string(run) == "1-") ::sleep(1);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string one = folder.path("1-" + std::string(c.name));
    const std::string two = folder.path("2-" + std::string(c.name));
    if (c.bytes) {
      EXPECT_EQ(readBytes(one), readBytes(two));
    } else {
      EXPECT_EQ(readSound(one).floats, readSound(two).floats);
    }
  }
}

// Both refusals are usage errors with exit code 2. The formats offered depend on the input, here
// mono at 44100 Hz, so the list must leave out those that cannot hold it.
TEST(Inputs, FormatNamesAndExtensionsAreChecked) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, testSignal(1, 1000, 44100));
  const RunResult extension = skarnel({"render", in, "-o", folder.path("out.xyz")});
  EXPECT_EQ(extension.exitCode, 2);
  EXPECT_TRUE(contains(extension.err,
                       "out.xyz: unknown file extension '.xyz'; name the format "
                       "with --format; libsndfile writes "))
      << extension.err;
  const RunResult format = skarnel({"render", in, "-o", folder.path("out"), "--format", "mp4"});
  EXPECT_EQ(format.exitCode, 2);
  EXPECT_EQ(lines(format.err).size(), 1u);
  EXPECT_TRUE(contains(format.err, "unknown --format 'mp4'; libsndfile writes ")) << format.err;
  EXPECT_TRUE(contains(format.err, "flac")) << format.err;
  EXPECT_TRUE(contains(format.err, "(for 1 channel at 44100 Hz)")) << format.err;
  // Opus takes 48000 Hz and a few lower rates, not 44100.
  EXPECT_FALSE(contains(format.err, "opus")) << format.err;
  EXPECT_EQ(folder.list(), std::vector<std::string>{"in.wav"});
}

// A failed open gives no handle to keep its reason in, so libsndfile keeps it in one place for the
// whole process. With eight jobs failing at once, one could read a reason another has already
// reset, which would show as "No Error"; 24 bad files give that race many chances.
TEST(Inputs, EveryFailureInABatchGivesLibsndfilesOwnReason) {
  TempFolder folder;
  std::vector<std::string> args = {"render"};
  for (int i = 0; i < 24; ++i) {
    const std::string name = folder.path("bad" + std::to_string(i) + ".wav");
    // The RIFF tag is there but no WAVE form follows it, so the file cannot be opened as sound.
    writeBytes(name, "RIFF but nothing after it " + std::to_string(i));
    args.push_back(name);
  }
  args.insert(args.end(), {"--out-dir", folder.path("out"), "--jobs", "8"});
  const RunResult run = skarnel(args);
  EXPECT_EQ(run.exitCode, 1);
  const auto errors = lines(run.err);
  ASSERT_EQ(errors.size(), 24u) << run.err;
  for (const std::string& line : errors) {
    EXPECT_TRUE(contains(line, ": cannot read: ")) << line;
    EXPECT_FALSE(contains(line, "No Error")) << line;
  }
}

// The effect has one input and one output. Describing it must work, while render turns it down
// with exit code 3.
TEST(Inputs, InfoAndParamsReadAnyEffect) {
  const RunResult info = skarnel({"info", "--json", "--plugin", SKARNEL_MONO_EFFECT});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const auto identity = nlohmann::json::parse(info.out);
  EXPECT_EQ(identity["inputs"], 1);
  EXPECT_EQ(identity["outputs"], 1);
  const RunResult params = skarnel({"params", "--plugin", SKARNEL_MONO_EFFECT});
  EXPECT_EQ(params.exitCode, 0) << params.err;
  // No x.wav is made for this test, so exit code 3 has to come from the plug-in, before a missing
  // input is reported.
  const RunResult render =
      skarnel({"render", "x.wav", "-o", "y.wav", "--plugin", SKARNEL_MONO_EFFECT});
  EXPECT_EQ(render.exitCode, 3) << render.err;
}

}  // namespace
}  // namespace skarnel::cli
