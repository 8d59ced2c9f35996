// Audio files through libsndfile: what is written reads back exactly at
// every integer width and as floats, and the output format follows the
// options, the output's name and the input in that order.
#include "skarnel/cli/audio_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "skarnel/cli/failure.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Writes one set of samples per subtype through SoundFileWriter and reads it back through
// SoundFileReader. The comparison is exact, so each value must be one that both a float and the
// file's width can hold.
TEST(SoundFiles, IntegerAndFloatSamplesReadBackExactly) {
  TempFolder folder;
  const struct {
    int subtype;
    int bits;  // 0: float
  } cases[] = {
      {SF_FORMAT_PCM_16, 16}, {SF_FORMAT_PCM_24, 24}, {SF_FORMAT_PCM_32, 32}, {SF_FORMAT_FLOAT, 0}};
  for (const auto& c : cases) {
    // Values that each width holds exactly, both ends of the range included.
    const double step = c.bits > 0 ? std::ldexp(1.0, 1 - c.bits) : 1e-7;
    // Eight values in all, four stereo frames. At 16 bits the step is 2^-15, so -4321 steps are
    // about -0.1319, which a float holds without rounding.
    std::vector<float> samples;
    for (const double k : {0.0, 1.0, -1.0, 1234.0, -4321.0}) {
      samples.push_back(static_cast<float>(k * step));
    }
    samples.push_back(-1.0f);
    // The highest level below full scale, 1 - 2^-15 at 16 bits. The exponent stops at 24 bits
    // because a float has 24 significant bits: 1 - 2^-31 would round up to 1.0, which is past the
    // top of the 32-bit range.
    samples.push_back(
        c.bits > 0 ? static_cast<float>(1.0 - std::ldexp(1.0, 1 - std::min(c.bits, 24))) : 1.5f);
    samples.push_back(0.5f);

    const std::string path = folder.path("file" + std::to_string(c.subtype) + ".wav");
    {
      // The test opens the descriptor and closes it itself once the writer is closed. Both must
      // happen before the reader opens the same path.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      SoundFileWriter writer(fd, path, {SF_FORMAT_WAV, c.subtype}, 2, 44100, false, 1);
      // The length is counted in frames, not samples: 8 samples over 2 channels make 4.
      writer.write(samples.data(), static_cast<int64_t>(samples.size() / 2));
      writer.close();
      ::close(fd);
      // Counting is not altering: the float file reports one sample beyond full scale, yet 1.5 has
      // to come back unchanged below.
      EXPECT_EQ(writer.clipped(), c.bits > 0 ? 0u : 1u);  // 1.5 is beyond full scale
    }
    SoundFileReader reader(path);
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.format().subtype, c.subtype);
    std::vector<float> back(samples.size());
    // A short read stops the test here, since the comparison below would otherwise look at values
    // that were never filled in.
    ASSERT_EQ(reader.read(back.data(), 4), 4);
    for (size_t i = 0; i < samples.size(); ++i)
      EXPECT_EQ(back[i], samples[i]) << c.subtype << " " << i;
  }
}

TEST(SoundFiles, OutputFormatFollowsOptionsThenNameThenInput) {
  const SoundFormat wav24{SF_FORMAT_WAV, SF_FORMAT_PCM_24};
  const SoundFormat wavFloat{SF_FORMAT_WAV, SF_FORMAT_FLOAT};
  const SoundFormat flac16{SF_FORMAT_FLAC, SF_FORMAT_PCM_16};
  // An extension that names no format, or no extension, keeps the input's container. A depth the
  // new container lacks is replaced: float input to FLAC becomes 24-bit, and Vorbis input, which
  // has no integer width, becomes 24-bit in WAV.
  const struct {
    SoundFormat input;
    const char* format;
    const char* bitDepth;
    const char* output;
    SoundFormat expected;
  } cases[] = {
      {wav24, "", "", "out.wav", wav24},
      {wav24, "", "", "out", wav24},
      {wav24, "", "", "out.xyz", wav24},
      {wav24, "", "16", "out.wav", {SF_FORMAT_WAV, SF_FORMAT_PCM_16}},
      {wav24, "", "32f", "out.wav", wavFloat},
      {wav24, "", "32", "out.wav", {SF_FORMAT_WAV, SF_FORMAT_PCM_32}},
      {wav24, "", "", "out.flac", {SF_FORMAT_FLAC, SF_FORMAT_PCM_24}},
      {wav24, "aiff", "", "out.wav", {SF_FORMAT_AIFF, SF_FORMAT_PCM_24}},
      {wavFloat, "flac", "", "out", {SF_FORMAT_FLAC, SF_FORMAT_PCM_24}},
      {flac16, "", "", "out.wav", {SF_FORMAT_WAV, SF_FORMAT_PCM_16}},
      {flac16, "ogg", "", "out", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
      {{SF_FORMAT_OGG, SF_FORMAT_VORBIS}, "", "", "out.wav", wav24},
  };
  for (const auto& c : cases) {
    const SoundFormat chosen =
        chooseOutputFormat(c.input, 2, 44100, c.format, c.bitDepth, c.output);
    // Container and subtype are compared together as one word, so a right container with a wrong
    // depth still fails.
    EXPECT_EQ(chosen.word(), c.expected.word())
        << c.format << "/" << c.bitDepth << "/" << c.output << ": " << describeFormat(chosen);
  }
}

TEST(SoundFiles, ImpossibleOutputFormatsAreRefusedWithTheChoices) {
  const SoundFormat wav24{SF_FORMAT_WAV, SF_FORMAT_PCM_24};
  const struct {
    const char* format;
    const char* bitDepth;
    const char* message;
  } cases[] = {
      {"flac", "32f", "FLAC files cannot hold 32-bit float samples; FLAC takes 16, 24"},
      {"ogg", "24", "leave --bit-depth out for OGG"},
      {"mp4", "", "unknown --format 'mp4'; libsndfile writes"},
      {"", "20", "--bit-depth takes 16, 24, 32 or 32f"},
  };
  // The output name is a valid WAV name in each case, so only the options can cause the refusal.
  // The line after the call is reached only if nothing was thrown.
  for (const auto& c : cases) {
    try {
      chooseOutputFormat(wav24, 2, 44100, c.format, c.bitDepth, "out.wav");
      ADD_FAILURE() << c.format << "/" << c.bitDepth << " accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kExitUsage);
      // The expected text is looked for anywhere in the message, which leaves room for text around
      // it such as the list of formats.
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
    }
  }
}

TEST(SoundFiles, UnreadableInputsSayWhy) {
  TempFolder folder;
  writeBytes(folder.path("noise.wav"), "this is not audio");
  // The empty name yields the temporary folder's own path, so the last case opens a directory. For
  // the noise file only the start of the message is checked, because the rest is worded elsewhere.
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {folder.path("missing.wav"), "cannot read: No such file or directory"},
      {folder.path("noise.wav"), "cannot read:"},
      {folder.path(""), "is a folder"},
  };
  for (const auto& c : cases) {
    try {
      SoundFileReader reader(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const Failure& failure) {
      // An input that cannot be read is a failure of the work, kExitFailed, whereas the bad
      // options above give kExitUsage.
      EXPECT_EQ(failure.code(), kExitFailed);
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
    }
  }
}

}  // namespace
}  // namespace skarnel::cli
