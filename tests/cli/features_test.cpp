// What users of audio tools reach for: a warm-up before the render, --null,
// dither as sox does it, and batches that skip what exists.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "command_support.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Runs the command line on short generated sounds and judges it from outside, by exit code,
// printed text and the files it leaves. Each test works in its own TempFolder, so a full listing
// of that folder can prove that nothing extra was written. Helpers make the input, the command
// renders it, and the result is read back as floats, integers or raw bytes. Single renders go
// through skarnel(), while the streaming tests join two processes with runPipeline(). Exit code 2
// is expected for options that contradict each other, 1 for a render that is refused or fails.
std::vector<float> tone(int frames, double amplitude) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Samples are interleaved, so frame i fills indices 2i and 2i + 1 with the same value: frame 3
    // writes 6 and 7.
    samples[2 * i] = samples[2 * i + 1] =
        static_cast<float>(amplitude * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
  }
  return samples;
}

// Both from and count are in samples, not frames, and the range must lie inside the vector because
// nothing checks it. Ten times the log of the mean square equals twenty times the log of the RMS:
// a sine of amplitude 0.01 has a mean square of 0.00005, about -43 dB. Pure silence gives minus
// infinity.
double rmsDb(const std::vector<float>& samples, size_t from, size_t count) {
  double squares = 0.0;
  for (size_t i = from; i < from + count; ++i) squares += samples[i] * samples[i];
  return 10.0 * std::log10(squares / static_cast<double>(count));
}

TEST(Features, AWarmUpLetsTheGainSettleBeforeTheRender) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // A quiet tone, below the threshold: nothing to reduce once settled.
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, tone(88200, 0.01));
  const std::vector<std::string> settings = {"-p", "Threshold=-20", "-p", "Ratio=4",
                                             "-p", "Release=100"};
  // The options under test go after the shared settings, so two renders differ only in them and in
  // the output name. The exit code is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  const auto render = [&](const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> args = {"render", in, "-o", folder.path(name)};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), options.begin(), options.end());
    const RunResult run = skarnel(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::make_pair(run.out, readSound(folder.path(name)).floats);
  };
  const auto [coldSummary, cold] = render({"--warm-up", "0"}, "cold.wav");
  // No option is passed here, so this render covers the default, which the summary must report as
  // 1.0 s.
  const auto [warmSummary, warm] = render({}, "warm.wav");
  // The sizes are asserted first because rmsDb would read past the end of a short file. They also
  // show that the warm-up adds no frames to the output.
  ASSERT_EQ(cold.size(), 2u * 88200);
  ASSERT_EQ(warm.size(), cold.size());
  // A tenth of a second is 4410 frames, or 8820 samples over two channels.
  const size_t tenth = 2 * 4410;
  EXPECT_LT(rmsDb(cold, 0, tenth), rmsDb(warm, 0, tenth) - 6.0) << "the cold start is ducked";
  // Index 2 * 44100 is one second into the cold render, when its gain has had time to recover. The
  // warm render must start within 3 dB of that level.
  EXPECT_NEAR(rmsDb(warm, 0, tenth), rmsDb(cold, 2 * 44100, tenth), 3.0);
  EXPECT_TRUE(contains(warmSummary, ", 1.0 s warm-up, ")) << warmSummary;
  EXPECT_FALSE(contains(coldSummary, "warm-up")) << coldSummary;
}

TEST(Features, NullRendersForTheSummaryAndPictureAlone) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  const RunResult run = skarnel({"render", in, "--null", "--plot", folder.path("levels.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, in + " -> /dev/null: ")) << run.out;
  // The exact listing shows that no sound file was made, and that the plot brings a CSV of the
  // same base name.
  EXPECT_EQ(folder.list(), (std::vector<std::string>{"in.wav", "levels.csv", "levels.png"}));
  const RunResult both = skarnel({"render", in, "--null", "-o", folder.path("x.wav")});
  EXPECT_EQ(both.exitCode, 2);
}

TEST(Features, DitherAsSoxDoesItAndSilenceStaysSilent) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 4000, 44100));
  const std::string silence = folder.path("silence.wav");
  writeSound(silence, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100,
             std::vector<float>(2 * 4000, 0.0f));
  // The trailing comma in some of the expected texts matters: "WAV 24-bit, " cannot match "WAV
  // 24-bit (dithered)", so those rows prove that dither is off. Together the rows fix the
  // defaults: on at 16 bits, off at 24 unless asked for, off at 32.
  const struct {
    std::vector<std::string> options;
    const char* summary;
  } cases[] = {
      {{"--bit-depth", "16"}, "WAV 16-bit (dithered)"},
      {{"--bit-depth", "24"}, "WAV 24-bit, "},
      {{"--bit-depth", "24", "--dither"}, "WAV 24-bit (dithered)"},
      {{"--bit-depth", "16", "--no-dither"}, "WAV 16-bit, "},
      {{"--bit-depth", "32"}, "WAV 32-bit, "},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case a new file, 0.wav to 4.wav, so none meets an output that already
    // exists.
    std::vector<std::string> args = {"render", in, "-o", folder.path(std::to_string(n++) + ".wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = skarnel(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.summary)) << run.out;
  }
  // No dither option is given, so 16 bits would normally dither. Zeros in the output therefore
  // show that silence is left alone, not that dither was switched off.
  const RunResult quiet =
      skarnel({"render", silence, "-o", folder.path("quiet.wav"), "--bit-depth", "16", "-q"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  const Sound output = readSound(folder.path("quiet.wav"));
  ASSERT_EQ(output.integers.size(), 2u * 4000);
  EXPECT_EQ(output.integers, std::vector<int32_t>(2 * 4000, 0)) << "no dither noise on silence";
  EXPECT_EQ(skarnel({"render", in, "-o", folder.path("x.wav"), "--dither", "--no-dither"}).exitCode,
            2);
}

TEST(Features, ABatchSaysOnceWhatExistsAndCanSkipIt) {
  TempFolder folder;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    writeSound(folder.path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
               testSignal(1, 2000, 44100));
  }
  std::filesystem::create_directories(folder.path("out"));
  // The text is not a sound, so a later byte comparison reveals at once whether the file was
  // rendered over.
  writeBytes(folder.path("out/b.wav"), "an earlier render");
  const std::vector<std::string> inputs = {folder.path("a.wav"), folder.path("b.wav"),
                                           folder.path("c.wav"), "--out-dir", folder.path("out")};
  std::vector<std::string> args = {"render"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const RunResult refused = skarnel(args);
  EXPECT_EQ(refused.exitCode, 1);
  ASSERT_EQ(lines(refused.err).size(), 1u) << refused.err;
  EXPECT_TRUE(contains(refused.err, "skarnel: 1 of 3 outputs exist (" + folder.path("out/b.wav") +
                                        "); use --force to replace them or --skip-existing"))
      << refused.err;
  // The input a.wav comes before the blocked b.wav, so its missing output shows that the whole
  // batch is checked before the first render.
  EXPECT_FALSE(std::filesystem::exists(folder.path("out/a.wav")));

  // The same arguments run again with one flag added, so the change from refusal to success is due
  // to that flag.
  args.push_back("--skip-existing");
  const RunResult skipped = skarnel(args);
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_TRUE(contains(skipped.out, "skipping 1 of 3 inputs whose outputs exist")) << skipped.out;
  EXPECT_EQ(readBytes(folder.path("out/b.wav")), "an earlier render");
  EXPECT_EQ(readSound(folder.path("out/a.wav")).info.frames, 2000);
  EXPECT_EQ(readSound(folder.path("out/c.wav")).info.frames, 2000);
}

TEST(Features, StandardInputAndOutputWorkInAPipeline) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 30000, 44100));
  const std::string direct = folder.path("direct.wav");
  ASSERT_EQ(skarnel({"render", in, "-o", direct, "-q"}).exitCode, 0);

  // WAV from a pipe into a pipe: the header's sizes are exact.
  const auto [source, sink] =
      runPipeline({SKARNEL_COMMAND, "render", "-", "-o", "-"},
                  {SKARNEL_COMMAND, "render", "-", "-o", folder.path("twice.wav"), "--warm-up", "0",
                   "-p", "Gain=0n"},
                  in);
  EXPECT_EQ(source.exitCode, 0) << source.err;
  EXPECT_EQ(sink.exitCode, 0) << sink.err;
  EXPECT_TRUE(contains(source.err, "- -> -: ")) << "the summary goes to stderr: " << source.err;
  EXPECT_EQ(readSound(folder.path("twice.wav")).info.frames, 30000);

  // Through `cat`: the bytes of a render to a file, the same.
  const auto [render, cat] =
      runPipeline({SKARNEL_COMMAND, "render", in, "-o", "-", "-q"}, {"cat"}, "");
  EXPECT_EQ(render.exitCode, 0) << render.err;
  // Equal bytes from two separate runs also require that rendering is repeatable, including any
  // dither noise.
  EXPECT_EQ(cat.out, readBytes(direct));
  for (const char* format : {"au", "flac", "raw"}) {
    const auto [streamed, reader] = runPipeline(
        {SKARNEL_COMMAND, "render", in, "-o", "-", "-q", "--format", format}, {"cat"}, "");
    EXPECT_EQ(streamed.exitCode, 0) << format << ": " << streamed.err;
    // The bound is loose on purpose, since FLAC compresses: 30000 stereo frames at 16 bits take
    // 120000 bytes uncompressed.
    EXPECT_GT(reader.out.size(), 30000u) << format;
  }
  // 24-bit input (WAVE_FORMAT_EXTENSIBLE, as sox writes it) streams as
  // plain WAV at its depth, unless a format is asked for.
  const std::string wide = folder.path("wide.wav");
  writeSound(wide, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 44100, testSignal(2, 30000, 44100));
  const auto [wideRender, wideCopy] =
      runPipeline({SKARNEL_COMMAND, "render", "-", "-o", "-", "-q"},
                  {SKARNEL_COMMAND, "render", "-", "-o", folder.path("wide-out.wav"), "-q",
                   "--warm-up", "0", "-p", "Gain=0n"},
                  wide);
  EXPECT_EQ(wideRender.exitCode, 0) << wideRender.err;
  EXPECT_EQ(wideCopy.exitCode, 0) << wideCopy.err;
  const Sound wideOut = readSound(folder.path("wide-out.wav"));
  // The whole format word is compared, container and sample type together, so a WAVEX result would
  // fail even at 24 bits.
  EXPECT_EQ(wideOut.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_EQ(wideOut.info.frames, 30000);
  // AIFF goes back to its header: refused before anything is written.
  const auto [aiff, nothing] =
      runPipeline({SKARNEL_COMMAND, "render", in, "-o", "-", "--format", "aiff"}, {"cat"}, "");
  EXPECT_EQ(aiff.exitCode, 1);
  EXPECT_TRUE(contains(aiff.err, "AIFF cannot be written as a stream")) << aiff.err;
  EXPECT_EQ(nothing.out, "");
}

TEST(Features, AReaderThatLeavesEndsTheRenderCleanly) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // Twenty seconds of 16-bit stereo is about 3.5 MB, far more than a pipe buffers, so the render
  // is still writing when its reader leaves.
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100 * 20, 44100));
  // `head` reads a little and closes the pipe.
  const auto [render, head] =
      runPipeline({SKARNEL_COMMAND, "render", in, "-o", "-", "--plot", folder.path("levels.png")},
                  {"head", "-c", "1000"}, "");
  EXPECT_EQ(head.out.size(), 1000u);
  EXPECT_EQ(render.exitCode, 1) << render.err;
  // The message can only appear if the process outlives the closed pipe. The default action of
  // SIGPIPE would kill it before it could report or tidy up.
  EXPECT_TRUE(contains(render.err, "skarnel: -: writing failed: Broken pipe")) << render.err;
  EXPECT_EQ(folder.list(), std::vector<std::string>{"in.wav"}) << "no picture, no temporary file";
}

}  // namespace
}  // namespace skarnel::cli
