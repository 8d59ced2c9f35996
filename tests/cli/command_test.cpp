// The built skarnel command, run as a user runs it, on files the tests
// generate. Renders are compared with the plug-in driven directly through
// the host library; refusals are checked for their message, their exit code
// and for leaving every file as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_support.h"
#include "skarnel/host.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// libsndfile's int reads place a sample in the upper bits of a 32-bit word. Dividing by 2^(32 -
// bits) brings back the file's own level: at 16 bits the word 2147418112 over 65536 is 32767.
int64_t integerLevel(int32_t word, int bits) { return word / (int64_t{1} << (32 - bits)); }

int64_t roundedLevel(float sample, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  return static_cast<int64_t>(
      std::clamp(std::floor(static_cast<double>(sample) * scale + 0.5), -scale, scale - 1.0));
}

// Requests in the command's own syntax. They go to the render as -p options and to resolvedValues
// for the direct render, so the two cannot drift apart.
const std::vector<std::string> kCompress = {"Threshold=-20", "Ratio=4", "Attack=1", "Release=30"};

// ---------------------------------------------------------------------------

TEST(Render, OutputMatchesThePluginDrivenDirectly) {
  const struct {
    int channels;
    int subtype;
    int bits;  // 0 for float
    int rate;
  } cases[] = {
      {2, SF_FORMAT_FLOAT, 0, 44100},   {1, SF_FORMAT_FLOAT, 0, 44100},
      {2, SF_FORMAT_PCM_16, 16, 44100}, {1, SF_FORMAT_PCM_16, 16, 44100},
      {2, SF_FORMAT_PCM_24, 24, 48000}, {1, SF_FORMAT_PCM_24, 24, 44100},
  };
  // Resolved once for all cases: the normalised values are asked for without any file, so they do
  // not depend on the channel count or rate.
  const auto settings = resolvedValues(kCompress);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, subtype " + std::to_string(c.subtype));
    TempFolder folder;
    const std::string in = folder.path("in.wav");
    const std::string out = folder.path("out.wav");
    // Not a whole number of blocks.
    writeSound(in, SF_FORMAT_WAV | c.subtype, c.channels, c.rate,
               testSignal(c.channels, 30011, c.rate));
    // No warm-up and no dither: the plug-in's output exactly, as a host plays it.
    std::vector<std::string> args = {"render", in, "-o", out, "--no-dither", "--warm-up", "0"};
    for (const std::string& request : kCompress) {
      args.push_back("-p");
      args.push_back(request);
    }
    const RunResult run = skarnel(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when stderr is not a terminal";

    // The expected output is rendered from the file as read back, not from testSignal's floats. A
    // 16-bit file has already rounded them, and the command saw only the rounded ones.
    const Sound input = readSound(in);
    const Sound output = readSound(out);
    EXPECT_EQ(output.info.frames, input.info.frames);
    EXPECT_EQ(output.info.channels, c.channels);
    EXPECT_EQ(output.info.samplerate, c.rate);
    EXPECT_EQ(output.info.format, SF_FORMAT_WAV | c.subtype);
    const auto expected = renderDirectly(input.floats, c.channels, c.rate, settings);
    // Mismatches are counted and reported once. A stereo case has 60022 samples, and a message for
    // each would bury the result.
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (c.bits == 0) {
        mismatches += output.floats[i] != expected[i];
      } else {
        // The plug-in's float is rounded to the file's width first, because the file cannot hold
        // anything finer.
        mismatches += integerLevel(output.integers[i], c.bits) != roundedLevel(expected[i], c.bits);
      }
    }
    EXPECT_EQ(mismatches, 0u);
    // The compressor did work: the output is not the input.
    EXPECT_NE(output.floats, input.floats);
    // The summary has to show the value the plug-in displays for the request, not merely echo what
    // was typed.
    EXPECT_TRUE(contains(run.out, "Threshold: -20.0 dB (")) << run.out;
    EXPECT_TRUE(contains(run.out, "x real time")) << run.out;
  }
}

// Two renders of one input must be identical byte for byte, so the dither noise has to start from
// the same state in each run. The second half measures that noise against the undithered plug-in
// output.
TEST(Render, IntegerOutputsAreDitheredReproducibly) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 20000, 44100));
  // Quiet mode has to leave stdout empty even on success, so the exit code is the only sign that
  // the render worked.
  for (const char* name : {"a.wav", "b.wav"}) {
    const RunResult run = skarnel({"render", in, "-o", folder.path(name), "-q", "--warm-up", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "-q prints nothing";
  }
  EXPECT_EQ(readBytes(folder.path("a.wav")), readBytes(folder.path("b.wav")));

  const Sound input = readSound(in);
  const Sound output = readSound(folder.path("a.wav"));
  // With no settings given the plug-in keeps its defaults, as it does in the renders above. Their
  // warm-up is 0 because the direct render starts cold too.
  const auto expected = renderDirectly(input.floats, 2, 44100, {});
  size_t differing = 0;
  double errorSum = 0.0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The exact value on the 16-bit scale, kept unrounded so that the error below includes both
    // dither and rounding.
    const double exact = static_cast<double>(expected[i]) * 32768.0;
    const double error = static_cast<double>(integerLevel(output.integers[i], 16)) - exact;
    ASSERT_LT(std::fabs(error), 1.5) << i;  // +-1 LSB of dither and the rounding
    errorSum += error;
    differing += integerLevel(output.integers[i], 16) != roundedLevel(expected[i], 16);
  }
  // Of 40000 samples more than 5000 must land on another level than plain rounding would give. An
  // output written without dither would show none.
  EXPECT_GT(differing, expected.size() / 8) << "dither changes many samples";
  // The dither must not shift the signal: the mean error stays within 0.02 of a level. Cutting off
  // the fraction instead of rounding would leave a mean near half a level.
  EXPECT_NEAR(errorSum / static_cast<double>(expected.size()), 0.0, 0.02);
}

// Each case is judged twice, by the format libsndfile finds in the written file and by what the
// summary calls it. The float input makes a change of depth visible, as in the FLAC case that
// falls back to 24-bit.
TEST(Render, FormatAndDepthFollowTheOptions) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 5000, 44100));
  const struct {
    std::vector<std::string> options;
    const char* output;
    int format;
    const char* summary;
    bool exactLength = true;  // lossy codecs pad their frames
  } cases[] = {
      {{"--bit-depth", "16"}, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV 16-bit (dithered)"},
      {{"--bit-depth", "24", "--no-dither"},
       "b.wav",
       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
       "WAV 24-bit,"},
      {{"--bit-depth", "32"}, "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "WAV 32-bit,"},
      {{}, "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC 24-bit"},
      {{"--format", "aiff", "--bit-depth", "16"},
       "e.snd",
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       "AIFF 16-bit"},
      {{"--format", "ogg"}, "f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "OGG Vorbis"},
      // As the installed libsndfile writes them.
      {{}, "g.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MPEG Layer III", false},
      {{"--format", "mp3"}, "h.out", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MPEG", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", in, "-o", folder.path(c.output)};
    // The options come after the input and output, so this also shows that the command accepts
    // them in that position.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = skarnel(args);
    ASSERT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
    const Sound output = readSound(folder.path(c.output));
    EXPECT_EQ(output.info.format, c.format) << c.output;
    // Lossless files keep the 5000 frames exactly. The MP3 cases may be longer, but losing frames
    // is still an error.
    if (c.exactLength) {
      EXPECT_EQ(output.info.frames, 5000) << c.output;
    } else {
      EXPECT_GE(output.info.frames, 5000) << c.output;
    }
    EXPECT_TRUE(contains(run.out, c.summary)) << run.out;
  }
  // --quality reaches the encoder: the best is the largest file.
  for (const char* quality : {"1", "0.2"}) {
    const RunResult run =
        skarnel({"render", in, "-o", folder.path(std::string("q") + quality + ".mp3"), "--quality",
                 quality, "--bitrate-mode", "variable"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_GT(std::filesystem::file_size(folder.path("q1.mp3")),
            std::filesystem::file_size(folder.path("q0.2.mp3")));
  // An MP3 read back renders to WAV, in samples.
  const RunResult back = skarnel({"render", folder.path("g.mp3"), "-o", folder.path("back.wav")});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(readSound(folder.path("back.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
}

// The count in the summary is checked against the file: the number of samples sitting at either
// end of the 16-bit range must be the number reported as clipped.
TEST(Render, ClippedSamplesAreCounted) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // Gain +6 dB on a sine of peak 0.9 drives it past full scale.
  std::vector<float> loud(2 * 4410);
  for (size_t i = 0; i < loud.size(); ++i) {
    loud[i] =
        static_cast<float>(0.9 * std::sin(2.0 * M_PI * 100.0 * static_cast<double>(i / 2) / 44100));
  }
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, loud);
  RunResult run =
      skarnel({"render", in, "-o", folder.path("int.wav"), "--bit-depth", "16", "-p", "Gain=+6"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Sound clipped = readSound(folder.path("int.wav"));
  size_t atLimit = 0;
  for (const int32_t word : clipped.integers) {
    const int64_t level = integerLevel(word, 16);
    atLimit += level == 32767 || level == -32768;
  }
  // This guards the comparison that follows: with nothing clipped, the test would prove nothing.
  ASSERT_GT(atLimit, 0u);
  EXPECT_TRUE(contains(run.out, ", " + std::to_string(atLimit) + " clipped,")) << run.out;

  // The same gain into a float file loses nothing, because float samples can exceed 1. The summary
  // therefore speaks of samples over full scale instead of clipped ones.
  run = skarnel({"render", in, "-o", folder.path("float.wav"), "-p", "Gain=+6"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "over full scale (kept)")) << run.out;
}

// The old contents are not audio, so a readable result can only come from the new render.
TEST(Render, ForceReplacesAnExistingOutput) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, testSignal(1, 3000, 44100));
  writeBytes(folder.path("out.wav"), "old contents");
  const RunResult run = skarnel({"render", in, "-o", folder.path("out.wav"), "--force"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The warm-up is left at the command's default here, and the result must still equal a direct
  // render from a cold start with the plug-in's default values.
  EXPECT_EQ(readSound(folder.path("out.wav")).floats,
            renderDirectly(readSound(in).floats, 1, 44100, {}));
  // The exact listing also catches temporary files that a replacement might leave beside the
  // output.
  EXPECT_EQ(folder.list(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// ---------------------------------------------------------------------------

TEST(Parameters, ByNamePrefixIndexDisplayValueAndNormalisedValue) {
  // Each request is paired with the parameter it must reach and the text the plug-in then
  // displays. Names match without regard to case, by a part such as "clip", with a hyphen for the
  // space, or by index. A trailing n marks a normalised value: 0.5n on Threshold shows -20.1,
  // where a plain -12 means the displayed value.
  const struct {
    const char* request;
    int32_t index;
    const char* shows;
  } cases[] = {
      {"Threshold=-12", 4, "-12.0"},  {"THRESHOLD=-12", 4, "-12.0"},
      {"thresh=-12 dB", 4, "-12.0"},  {"4=-12", 4, "-12.0"},
      {"Threshold=0.5n", 4, "-20.1"}, {"Attack=10", 6, "10.0"},
      {"0 dB clip=Atan", 10, "Atan"}, {"clip=sharp", 10, "Sharp sinus"},
      {"Ratio=1:4", 5, "1:4.0"},      {"ratio=inf", 5, "1:-inf"},
      {"big-freq=200", 0, "200.0"},   {"Affect lows=-6", 3, "-6.0"},
      {"Gain=+3", 8, "+3.0"},         {"Drive=0.8", 11, "0.8"},
      {"stereo link=0", 12, "0.0"},   {"Release=1000ms", 7, "1000.0"},
  };
  for (const auto& c : cases) {
    const RunResult run = skarnel({"params", "--json", "--param", c.request});
    ASSERT_EQ(run.exitCode, 0) << c.request << ": " << run.err;
    const auto parameters = nlohmann::json::parse(run.out)["parameters"];
    // Fatal, because the next line indexes the array by parameter number.
    ASSERT_EQ(parameters.size(), 13u);
    EXPECT_EQ(parameters[c.index]["display"], c.shows) << c.request;
  }
  const RunResult normalised = skarnel({"params", "--json", "-p", "Threshold=0.8n"});
  // Read back as a float, the value must be exactly the nearest float to 0.8, so neither parsing
  // the request nor printing the JSON may lose precision.
  EXPECT_EQ(nlohmann::json::parse(normalised.out)["parameters"][4]["value"].get<float>(), 0.8f);
}

// The same list is checked as a table for people and as JSON for programs.
TEST(Parameters, ListShowsEveryParameterWithItsTexts) {
  const RunResult run = skarnel({"params"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto rows = lines(run.out);
  // One heading and 13 parameters, so parameter i stands on row i + 1: Threshold, index 4, is on
  // row 5, and Stereo link, index 12, on row 13.
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_TRUE(contains(rows[0], "index") && contains(rows[0], "normalised"));
  EXPECT_TRUE(contains(rows[5], "Threshold") && contains(rows[5], "dB") &&
              contains(rows[5], "+10.0"))
      << rows[5];
  EXPECT_TRUE(contains(rows[13], "Stereo link") && contains(rows[13], "not announced")) << rows[13];

  const auto json = nlohmann::json::parse(skarnel({"params", "--json"}).out);
  EXPECT_EQ(json["parameters"][10]["name"], "0 dB clip");
  // The trailing space belongs to the text the plug-in displays, and the JSON passes it on
  // untrimmed.
  EXPECT_EQ(json["parameters"][10]["display"], "OFF ");
  // Compared as a double, so the JSON must carry the short decimal. The float widened to double
  // would print as 0.56234198..., which is a different number.
  EXPECT_EQ(json["parameters"][8]["value"], 0.562342);
  // Index 10 is the last announced parameter. The plug-in announces 11, indices 0 to 10, but also
  // answers for 11 and 12.
  EXPECT_EQ(json["parameters"][10]["announced"], true);
  EXPECT_EQ(json["parameters"][11]["announced"], false);
}

TEST(Info, IdentityAsTheHostSeesIt) {
  const RunResult run = skarnel({"info", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["effectName"], "Skarnel v1.3");
  EXPECT_EQ(info["vendor"], "Orvantis");
  EXPECT_EQ(info["product"], "Brenmark");
  EXPECT_EQ(info["vendorVersion"], 1000);
  EXPECT_EQ(info["vstVersion"], 2400);
  EXPECT_EQ(info["uniqueIdText"], "Skrl");
  // The count the plug-in announces, next to the larger count it answers for. Both must be
  // reported, since a host that trusts the first would miss the last two parameters.
  EXPECT_EQ(info["parameters"], 11);
  EXPECT_EQ(info["answeredParameters"], 13);
  EXPECT_EQ(info["inputs"], 2);
  EXPECT_EQ(info["outputs"], 2);
  EXPECT_EQ(info["flagNames"], "CanReplacing");
  const RunResult text = skarnel({"info"});
  // The identifier is four ASCII characters packed into one number, the first in the highest byte:
  // S is 53, k is 6b, r is 72 and l is 6c in hexadecimal.
  EXPECT_TRUE(contains(text.out, "'Skrl' 0x536b726c")) << text.out;
}

// ---------------------------------------------------------------------------

// Every refusal: its message on one line, its exit code, and every file in
// the folder as it was.
TEST(Refusals, SayWhyAndLeaveEveryFileAsItWas) {
  // One folder serves all the cases. That works because each refusal has to leave it untouched, so
  // the next case starts from the same files.
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // Long enough for the size limit in the last case: 50000 stereo frames at 16 bits are 200000
  // bytes, well over the 60000 allowed there.
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 50000, 44100));
  writeSound(folder.path("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100,
             testSignal(3, 1000, 44100));
  writeBytes(folder.path("garbage.wav"), std::string(2000, 'x'));
  writeBytes(folder.path("existing.wav"), "an earlier output");
  writeBytes(folder.path("text.so"), "not a shared object");
  // 16-bit stereo WAV headers with rates no format holds, and one too low
  // to measure loudness at.
  const auto writeRate = [&](const std::string& name, uint32_t rate) {
    std::string bytes;
    // Appends the low bytes of a number, lowest first, as WAV headers store them: the value 16 in
    // 4 bytes becomes 10 00 00 00 in hexadecimal.
    const auto put = [&](uint32_t value, int size) {
      for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
    };
    bytes += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for the
    // data chunk's head and 4000 of samples make 4036.
    put(36 + 4000, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    // The format fields in their fixed order: PCM, two channels, the rate, bytes per second, 4
    // bytes per frame and 16 bits per sample. Apart from the rate they describe an ordinary file,
    // so the rate alone can cause the refusal.
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    // 4000 bytes of silence are 1000 frames, so the files are not refused for being empty.
    put(4000, 4);
    bytes += std::string(4000, '\0');
    writeBytes(folder.path(name), bytes);
  };
  writeRate("rate0.wav", 0);
  // This rate fits the header's unsigned field but not a signed 32-bit int, whose largest value is
  // 2147483647.
  writeRate("rate-huge.wav", 3000000000u);
  writeRate("rate1.wav", 1);
  // No case may create this file. If one did, the snapshot after it would show an extra entry.
  const std::string fresh = folder.path("new.wav");

  // The exit code tells the kind of refusal: 1 when a file cannot be read or written, 2 when the
  // request itself is wrong, 3 when the plug-in cannot be used. With --out-dir the output keeps
  // the input's name, so pointing it at the input's folder would overwrite the input, and --force
  // does not lift that rule.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
    long fileSizeLimit;
  } cases[] = {
      {{"render", in, "-o", folder.path("existing.wav")},
       1,
       "existing.wav: exists; use --force to replace it",
       0},
      {{"render", in, "-o", in, "--force"},
       2,
       "is an input file; skarnel never writes over its input",
       0},
      {{"render", in, "--out-dir", folder.root(), "--force"}, 2, "is an input file", 0},
      {{"render", folder.path("garbage.wav"), "-o", fresh}, 1, "garbage.wav: cannot read:", 0},
      {{"render", folder.path("missing.wav"), "-o", fresh},
       1,
       "missing.wav: cannot read: No such file",
       0},
      {{"render", folder.path("three.wav"), "-o", fresh},
       1,
       "has 3 channels; skarnel renders mono and stereo files only",
       0},
      {{"render", in, "-o", fresh, "--plugin", folder.path("text.so")},
       3,
       "plug-in not loaded: cannot load",
       0},
      {{"render", in, "-o", fresh, "--plugin", folder.path("missing.so")}, 3, "No such file", 0},
      {{"render", in, "-o", fresh, "--plugin", SKARNEL_NO_ENTRY},
       3,
       "exports neither VSTPluginMain nor main",
       0},
      {{"render", in, "-o", fresh, "--plugin", SKARNEL_MONO_EFFECT},
       3,
       "has 1 inputs and 1 outputs; skarnel drives effects with 2 inputs and 2 outputs",
       0},
      {{"render", in, "-o", fresh, "-p", "Treshold=-12"},
       2,
       "no parameter named 'Treshold'; parameters are Big freq.",
       0},
      {{"render", in, "-o", fresh, "-p", "a=1"},
       2,
       "parameter name 'a' is ambiguous: it could be Affect highs (1)",
       0},
      {{"render", in, "-o", fresh, "-p", "Threshold=+20"},
       2,
       "Threshold=+20: out of range; Threshold shows from -oo to +10.0 dB",
       0},
      {{"render", in, "-o", fresh, "-p", "0 dB clip=hard"},
       2,
       "not a value of 0 dB clip, which shows OFF, Sinus, Sinus wrap, Sharp sinus, Atan",
       0},
      {{"render", in, "-o", fresh, "-p", "Ratio=2n"},
       2,
       "a normalised value lies between 0n and 1n",
       0},
      {{"render", in, "-o", fresh, "--format", "flac", "--bit-depth", "32f"},
       2,
       "FLAC files cannot hold 32-bit float samples; FLAC takes 16, 24",
       0},
      {{"render", in, "-o", fresh, "--format", "mp4"}, 2, "unknown --format 'mp4'", 0},
      {{"render", in, folder.path("three.wav"), "-o", fresh}, 2, "-o takes one input", 0},
      {{"render", in}, 2, "render wants one of -o OUT (one input), --out-dir DIR or --null", 0},
      {{"render", in, "-o", fresh, "--block", "0"}, 2, "--block", 0},
      // A short line, not the range of a double.
      {{"render", in, "-o", fresh, "--jobs", "0"},
       2,
       "--jobs: Value 0 not in range 1 to 1024 (see skarnel --help)",
       0},
      {{"render", in, "-o", fresh, "--quality", "0.5"},
       2,
       "new.wav: libsndfile takes no --quality for WAV 16-bit",
       0},
      {{"render", in, "-o", fresh, "--jobs", "abc"},
       2,
       "--jobs: wants a whole number, not abc (see skarnel --help)",
       0},
      {{"render", in, "-o", fresh, "--warm-up", "nan"},
       2,
       "--warm-up: wants seconds from 0 to 60, not nan",
       0},
      {{"render", folder.path("rate0.wav"), "-o", fresh},
       1,
       "rate0.wav: its header gives a sample rate or channel count no audio can have",
       0},
      {{"render", folder.path("rate-huge.wav"), "-o", fresh},
       1,
       "rate-huge.wav: its header gives a sample rate or channel count no audio can have",
       0},
      {{"render", folder.path("rate1.wav"), "-o", fresh},
       1,
       "rate1.wav: loudness cannot be measured at 1 Hz; render it with --no-loudness",
       0},
      {{"render", in, "-o", folder.path("nowhere/new.wav")}, 1, "cannot create a file in", 0},
      {{"render", in, "-o", fresh}, 1, "new.wav: writing failed: File too large", 60000},
  };

  for (const auto& c : cases) {
    RunOptions options;
    // Nonzero only in the last row, where writing starts and then fails partway. That makes it the
    // case in which a partial output has to be removed again.
    options.fileSizeLimit = c.fileSizeLimit;
    expectRefused(folder, {c.args, c.exitCode, c.message}, options);
  }
}

// The bad file stands second on the command line, with good ones after it, so a batch that stopped
// at the first failure would leave two outputs missing.
TEST(Batch, OneBadFileDoesNotStopTheOthers) {
  TempFolder folder;
  const std::vector<std::string> good = {"one.wav", "two.wav", "three.flac"};
  // The three good inputs differ in rate, channel count, width and container, so each render has
  // to set itself up from its own file.
  writeSound(folder.path("one.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
             testSignal(2, 9000, 44100));
  writeSound(folder.path("two.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050,
             testSignal(1, 7000, 22050));
  writeSound(folder.path("three.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000,
             testSignal(2, 8000, 48000));
  writeBytes(folder.path("bad.wav"), "not audio at all");
  const std::string out = folder.path("out");
  const RunResult run = skarnel({"render", folder.path("one.wav"), folder.path("bad.wav"),
                                 folder.path("two.wav"), folder.path("three.flac"), "--out-dir",
                                 out, "--jobs", "2", "-p", "Threshold=-20", "--warm-up", "0"});
  // One failure among four is enough for exit code 1, even though the other three outputs are
  // written.
  EXPECT_EQ(run.exitCode, 1);
  const auto errorLines = lines(run.err);
  ASSERT_EQ(errorLines.size(), 1u) << run.err;
  EXPECT_TRUE(contains(errorLines[0], "bad.wav: cannot read")) << run.err;
  EXPECT_TRUE(contains(run.out, "rendered 3 of 4 files")) << run.out;
  EXPECT_TRUE(contains(run.out, "1 failed")) << run.out;

  std::vector<std::string> expectedFiles = {"one.wav", "three.flac", "two.wav"};
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    written.push_back(entry.path().filename().string());
  }
  // Directory iteration gives no fixed order, so the names are sorted before they are compared
  // with a list already in order.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expectedFiles);
  const auto settings = resolvedValues({"Threshold=-20"});
  const Sound two = readSound(folder.path("two.wav"));
  // The mono float file can be compared exactly, as no dither or rounding comes between the
  // plug-in and a float output. It also shows that working with two jobs does not mix up the
  // files' states.
  EXPECT_EQ(readSound(out + "/two.wav").floats, renderDirectly(two.floats, 1, 22050, settings));
  EXPECT_EQ(readSound(out + "/three.flac").info.frames, 8000);

  // --json tells each failure's reason, and each render's levels.
  const RunResult json = skarnel({"render", folder.path("one.wav"), folder.path("bad.wav"),
                                  "--out-dir", folder.path("again"), "--json", "--warm-up", "0"});
  EXPECT_EQ(json.exitCode, 1);
  const auto document = nlohmann::json::parse(json.out);
  ASSERT_EQ(document["failures"].size(), 1u) << document;
  EXPECT_EQ(document["failures"][0]["input"], folder.path("bad.wav"));
  EXPECT_TRUE(
      contains(document["failures"][0]["reason"].get<std::string>(), "bad.wav: cannot read"));
  // Only one.wav succeeds in this run, so the first entry of the renders is its own.
  const auto levels = document["renders"][0]["levels"];
  const Sound one = readSound(folder.path("one.wav"));
  float peak = 0.0f;
  // The peak is the largest magnitude of either sign over both channels, and in decibels it is 20
  // times its base-10 logarithm: 0.5 would give about -6.02.
  for (const float sample : one.floats) peak = std::max(peak, std::fabs(sample));
  EXPECT_NEAR(levels["input"]["peakDbfs"].get<double>(), 20.0 * std::log10(peak), 1e-6);
  EXPECT_EQ(levels["input"]["fullScale"], 0);
  // An RMS can equal the peak only if each sample has the same magnitude, so for this signal it
  // must be strictly lower.
  EXPECT_LT(levels["output"]["rmsDbfs"].get<double>(), levels["output"]["peakDbfs"].get<double>());
}

// ---------------------------------------------------------------------------

TEST(Pictures, RenderPlotWritesThePictureAndItsData) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // Exactly one second, so that the 10 ms windows come out at 100 with none left over.
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, testSignal(2, 44100, 44100));
  const RunResult run = skarnel({"render", in, "-o", folder.path("out.wav"), "--plot",
                                 folder.path("levels.png"), "-p", "Threshold=-20"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The eight bytes that begin each PNG file, which show that a picture was really written under
  // the name.
  EXPECT_EQ(readBytes(folder.path("levels.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The data takes the picture's name with its extension changed to csv.
  const auto rows = lines(readBytes(folder.path("levels.csv")));
  ASSERT_EQ(rows.size(), 101u);  // a header and 10 ms windows
  EXPECT_EQ(rows[0],
            "time_s,input_rms_dbfs,output_rms_dbfs,gain_reduction_db,input_peak_dbfs,"
            "output_peak_dbfs");
  EXPECT_EQ(rows[1].rfind("0.0000,", 0), 0u);
  EXPECT_EQ(folder.list(),
            (std::vector<std::string>{"in.wav", "levels.csv", "levels.png", "out.wav"}));

  // A second run refuses to replace the picture, and writes nothing.
  const RunResult again =
      skarnel({"render", in, "-o", folder.path("other.wav"), "--plot", folder.path("levels.png")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(contains(again.err, "levels.png: exists")) << again.err;
  EXPECT_FALSE(std::filesystem::exists(folder.path("other.wav")));
}

TEST(Pictures, LinesBreakAcrossDigitalSilence) {
  TempFolder folder;
  // Tone, a second of digital silence, tone.
  std::vector<float> samples = testSignal(2, 3 * 8000, 8000);
  // The vector is interleaved stereo at 8000 Hz, so frame 8000 starts at index 16000. Indices
  // 16000 up to 32000 cover the second from 1 s to 2 s.
  std::fill(samples.begin() + 2 * 8000, samples.begin() + 4 * 8000, 0.0f);
  writeSound(folder.path("gap.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000, samples);
  // A gnuplot that keeps the data it is given: NaN, where gnuplot breaks a
  // line; it draws one on across the empty fields of the CSV beside the picture.
  std::filesystem::create_directories(folder.path("bin"));
  // The script copies its third argument, the data file, to the path in SKARNEL_PLOT_DATA. The
  // copy is needed because the test has no other name for that data.
  writeBytes(folder.path("bin/gnuplot"), "#!/bin/sh\ncp \"$3\" \"$SKARNEL_PLOT_DATA\"\nexit 1\n");
  // The script must be executable, or the search through PATH would pass over it and find another
  // gnuplot.
  std::filesystem::permissions(folder.path("bin/gnuplot"), std::filesystem::perms::owner_all);
  RunOptions options;
  // The script's folder comes first so that it is found before an installed gnuplot. The rest of
  // PATH stays, since the script itself needs cp.
  options.environment = {{"PATH", folder.path("bin") + ":" + std::getenv("PATH")},
                         {"SKARNEL_PLOT_DATA", folder.path("data.txt")}};
  // The result is not checked: the script ends with status 1 and draws no picture, and only the
  // data it copied matters here.
  runProgram(SKARNEL_COMMAND,
             {"render", folder.path("gap.wav"), "--null", "--plot", folder.path("gap.png"),
              "--warm-up", "0"},
             options);
  const std::vector<std::string> rows = lines(readBytes(folder.path("data.txt")));
  // Three seconds in 10 ms windows are about 300 rows. The fatal check makes sure that the rows
  // indexed below exist.
  ASSERT_GT(rows.size(), 250u);
  // 1.5 s: silence in and out, no gain reduction either.
  EXPECT_EQ(rows[151], "1.5000,NaN,NaN,NaN,NaN,NaN");
  // Below one heading row, row n starts at (n - 1) * 10 ms. Row 50 is therefore at 0.49 s, inside
  // the first tone, while row 151 falls at 1.5 s in the silence.
  EXPECT_FALSE(contains(rows[50], "NaN")) << rows[50];
}

TEST(Pictures, CurveMeasuresTransferAndClipCurvesThroughThePlugin) {
  TempFolder folder;
  const RunResult run = skarnel({"curve", "-o", folder.path("curve.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readBytes(folder.path("curve.png")).substr(0, 4), "\x89PNG");
  EXPECT_TRUE(contains(run.out, "clip curves: OFF, Sinus, Sinus wrap, Sharp sinus, Atan"))
      << run.out;

  // At the defaults the compressor stage is off and the gain is 0 dB.
  const auto transfer = lines(readBytes(folder.path("curve.csv")));
  // A heading and 67 measured points.
  ASSERT_EQ(transfer.size(), 68u);
  EXPECT_EQ(transfer[0], "input_dbfs,output_dbfs");
  for (size_t i = 1; i < transfer.size(); ++i) {
    // Number parsing stops at the comma, so the whole row yields its first field. The second is
    // parsed from just behind the comma.
    const double in = std::stod(transfer[i]);
    const double out = std::stod(transfer[i].substr(transfer[i].find(',') + 1));
    EXPECT_NEAR(out, in, 0.002) << transfer[i];
  }

  // Clip curves, sample in to sample out, at the defaults' gain of
  // 1.0000035: the clip stage's own values at 1, 2 and 5.
  const auto clip = lines(readBytes(folder.path("curve-clip.csv")));
  EXPECT_EQ(clip[0], "input,OFF,Sinus,Sinus wrap,Sharp sinus,Atan");
  // The inputs lie at and beyond full scale, where the curves part. Sinus holds 0.9885 at both 2
  // and 5, while Sinus wrap turns back to 0.8988 and then reaches -0.9885.
  const struct {
    const char* input;
    double sinus, wrap, sharp, atan;
  } points[] = {
      {"1.0000", 0.8317941, 0.8317941, 0.9260291, 0.6614925},
      {"2.0000", 0.9885, 0.8988405, 0.9803329, 0.8178921},
      {"5.0000", 0.9885, -0.9885, 0.9803329, 0.9254441},
  };
  for (const auto& point : points) {
    // The comma is part of the prefix, so the first field must match as a whole and not just begin
    // with these digits.
    const auto row = std::find_if(clip.begin(), clip.end(), [&](const std::string& line) {
      return line.rfind(std::string(point.input) + ",", 0) == 0;
    });
    ASSERT_NE(row, clip.end()) << point.input;
    std::vector<double> values;
    std::stringstream fields(*row);
    for (std::string field; std::getline(fields, field, ',');) values.push_back(std::stod(field));
    // The input and five curves, in the heading's order. The count is checked first because the
    // columns are picked by position.
    ASSERT_EQ(values.size(), 6u);
    // With clipping off the output is the input times the default gain. At 5 that is off by about
    // 0.00002, which is why this tolerance is wider than the others.
    EXPECT_NEAR(values[1], values[0], 1e-4);
    EXPECT_NEAR(values[2], point.sinus, 1e-5);
    EXPECT_NEAR(values[3], point.wrap, 1e-5);
    EXPECT_NEAR(values[4], point.sharp, 1e-5);
    EXPECT_NEAR(values[5], point.atan, 1e-5);
  }

  // Compressing settings bend the curve: a hard ratio holds the output
  // near the threshold.
  const RunResult squeezed = skarnel({"curve", "-o", folder.path("hard.png"), "-p", "Threshold=-30",
                                      "-p", "Ratio=inf", "-p", "Release=10"});
  ASSERT_EQ(squeezed.exitCode, 0) << squeezed.err;
  const auto hard = lines(readBytes(folder.path("hard.csv")));
  // The output field of the last row. At the defaults it would equal the input beside it, so a low
  // value here comes from the compression.
  const double loudest = std::stod(hard.back().substr(hard.back().find(',') + 1));
  EXPECT_LT(loudest, -10.0) << hard.back();
}

TEST(Demo, WritesItsFilesAndSummaryFromOneOption) {
  TempFolder folder;
  // Neither demo nor demo/out exists yet, so the command has to create both levels.
  const std::string out = folder.path("demo/out");
  const RunResult run = skarnel({"demo", "--out-dir", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"demo-input.wav", "demo-output.wav", "demo.png", "demo.csv"}) {
    EXPECT_TRUE(std::filesystem::exists(out + "/" + name)) << name;
  }
  for (const char* part : {"input:  peak ", "output: peak ", " RMS ",
                           "largest gain reduction: ", "speed: ", "x real time"}) {
    EXPECT_TRUE(contains(run.out, part)) << part << "\n" << run.out;
  }
  const Sound input = readSound(out + "/demo-input.wav");
  const Sound output = readSound(out + "/demo-output.wav");
  EXPECT_EQ(output.info.frames, input.info.frames);
  // At least three seconds, which is 132300 frames at 44100 Hz.
  EXPECT_GE(input.info.frames, 44100 * 3);
  // The demo's settings compress: the output is the plug-in's render of the input.
  EXPECT_EQ(readSound(out + "/demo-output.wav").info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);

  // All the files are there from the first run, so the same command is now refused until --force
  // is given.
  const RunResult again = skarnel({"demo", "--out-dir", out});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(contains(again.err, "exists; use --force")) << again.err;
  EXPECT_EQ(skarnel({"demo", "--out-dir", out, "--force", "-q"}).exitCode, 0);

  // Peaks above full scale say how many samples the file lost to them.
  const RunResult loud = skarnel({"demo", "--out-dir", out, "--force", "-p", "Gain=1n"});
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  const Sound clipped = readSound(out + "/demo-output.wav");
  size_t atFullScale = 0;
  for (const int32_t sample : clipped.integers) {
    // A 24-bit level fills the upper bits of the word, so the highest one, 8388607, reads as
    // 2147483392, exactly INT32_MAX - 255. The margin of 255 therefore takes in only the outermost
    // level at each end.
    if (sample >= INT32_MAX - 255 || sample <= INT32_MIN + 255) ++atFullScale;
  }
  // Without a single sample at the limit, the count compared below would be zero and the loud case
  // would not have been reached.
  EXPECT_GT(atFullScale, 0u);
  EXPECT_TRUE(contains(loud.out,
                       ", " + std::to_string(atFullScale) + " samples clipped in the 24-bit file"))
      << loud.out;
}

// Whether the two subcommands exist is decided when the tests are compiled, through the same pair
// of macros in both tables. Either way the command must recognise the name.
TEST(Subcommands, LibrarySubcommandsAreForwardedOrSayTheyAreNotBuilt) {
  const struct {
    const char* name;
    bool built;
  } cases[] = {
#ifdef SKARNEL_HAVE_VALIDATOR
      {"validate", true},
#else
      {"validate", false},
#endif
#ifdef SKARNEL_HAVE_PEERBENCH
      {"bench", true},
#else
      {"bench", false},
#endif
  };
  for (const auto& c : cases) {
    // Asking for help needs no files, so it shows whether the subcommand is there without starting
    // its work.
    const RunResult run = skarnel({c.name, "--help"});
    if (c.built) {
      EXPECT_FALSE(contains(run.err, "not built")) << run.err;
      // Their errors in the command's form: one line, its exit codes.
      const RunResult bogus = skarnel({c.name, "--bogus-option"});
      // The library's own complaint about an option has to arrive as a usage error, under the
      // command's prefix followed by the subcommand's name.
      EXPECT_EQ(bogus.exitCode, 2) << bogus.err;
      ASSERT_EQ(lines(bogus.err).size(), 1u) << bogus.err;
      EXPECT_EQ(bogus.err.rfind(std::string("skarnel: ") + c.name + ": ", 0), 0u) << bogus.err;
    } else {
      EXPECT_EQ(run.exitCode, 1);
      // The whole of stderr is compared, so nothing may be printed besides this line. The exit
      // code is 1 and not 2, because the request itself was well formed.
      EXPECT_EQ(run.err, std::string("skarnel: ") + c.name + " is not built into this skarnel\n");
    }
  }
  // A plug-in that does not load: exit code 3 in every subcommand.
  const std::vector<std::string> unloadables[] = {
#ifdef SKARNEL_HAVE_VALIDATOR
      {"validate", "--plugin", "/nonexistent/effect.so"},
#endif
#ifdef SKARNEL_HAVE_PEERBENCH
      {"bench", "--plugin=/nonexistent/peer.so@Threshold=0.5"},
      {"bench", "--params", "/nonexistent/peer.so"},
#endif
      {"info", "--plugin", "/nonexistent/effect.so"},
  };
  // The info row is present in any build, so the loop always has at least one case. The bench rows
  // name the plug-in in other ways than --plugin with a plain path, and must end with the same
  // code.
  for (const auto& args : unloadables) {
    const RunResult unloadable = skarnel(args);
    EXPECT_EQ(unloadable.exitCode, 3) << unloadable.err;
    EXPECT_EQ(lines(unloadable.err).size(), 1u) << unloadable.err;
    EXPECT_TRUE(contains(unloadable.err, "skarnel: plug-in not loaded: ")) << unloadable.err;
  }
  // A name the command does not know is a usage error with one line, unlike a known subcommand
  // that was left out of the build.
  const RunResult unknown = skarnel({"mix"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(lines(unknown.err).size(), 1u) << unknown.err;
}

}  // namespace
}  // namespace skarnel::cli
