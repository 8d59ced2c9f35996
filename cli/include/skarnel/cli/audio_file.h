// Audio files through libsndfile: reading any format it reads, choosing the
// output format, and writing float frames with the conversion each format
// needs (dithered integers, floats, or libsndfile's own encoders).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skarnel/cli/dither.h"
#include "skarnel/cli/wav_pipe.h"

namespace skarnel::cli {

// The parts of a libsndfile format word.
struct SoundFormat {
  int major = 0;    // SF_FORMAT_WAV, ...
  int subtype = 0;  // SF_FORMAT_PCM_16, ...
  int word() const { return major | subtype; }
};

// "WAV", "FLAC", ...: libsndfile's name for a major format.
std::string majorFormatName(int major);
// "16-bit", "24-bit", "32-bit", "32-bit float", "Vorbis", ...
std::string subtypeName(int subtype);
// "WAV 24-bit".
std::string describeFormat(SoundFormat format);
// Bits of an integer PCM subtype, 0 for anything else.
int integerBits(int subtype);
// Bytes a sample of a PCM or float subtype takes in the file.
int bytesPerSample(SoundFormat format);

// The major format that a --format name or a file extension denotes
// ("wav", "aiff", "flac", "ogg", ... as libsndfile names them).
std::optional<int> majorFormatFor(const std::string& name);
// The extension written for a major format: "wav", "flac", "ogg", ...
std::string extensionFor(int major);
// The --format names of the formats libsndfile can write with these
// channels at this rate, for messages.
std::vector<std::string> formatNames(int channels, int sampleRate);

// Refuses, as a usage Failure, a --format name libsndfile does not know
// and an output name whose extension it does not know (without --format).
void checkFormatNames(const std::string& formatOption, const std::string& outputPath, int channels,
                      int sampleRate);

// What a render writes, from the input's format and the options:
// --format, else the output name's extension when libsndfile knows it, else
// the input's format; --bit-depth (16, 24, 32, 32f), else the input's
// subtype if the format holds it, else the nearest it does. Throws a usage
// Failure when the request cannot be written.
SoundFormat chooseOutputFormat(SoundFormat input, int channels, int sampleRate,
                               const std::string& formatOption, const std::string& bitDepthOption,
                               const std::string& outputPath);

// True when the format can be written to a pipe: what libsndfile writes
// without going back to its header (AU, FLAC, Ogg, raw), and WAV through a
// WavPipe; not AIFF, CAF, ...
bool canStream(SoundFormat format, int channels, int sampleRate);
// The --format names of the formats that can, for messages.
std::vector<std::string> streamingFormatNames();

// An open input file, read as interleaved floats (integers scaled so that
// full scale is 1.0).
class SoundFileReader {
 public:
  // Throws a file Failure with libsndfile's reason.
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int channels() const { return channels_; }
  int sampleRate() const { return sampleRate_; }
  // 0 when not known (a pipe).
  int64_t frames() const { return frames_; }
  bool knowsLength() const { return knowsLength_; }
  SoundFormat format() const { return format_; }
  // Reads up to `frames` frames; answers how many, 0 at the end. Throws on
  // a read error.
  int64_t read(float* interleaved, int64_t frames);
  // Opened from standard input ("-").
  bool fromStream() const { return stream_; }
  // The frames the header claims when the file holds fewer (libsndfile
  // then reads what is there and notes the header's figure in its log),
  // else -1.
  int64_t claimedFrames() const { return claimedFrames_; }

 private:
  std::string path_;
  void* file_ = nullptr;  // SNDFILE*
  int channels_ = 0;
  int sampleRate_ = 0;
  int64_t frames_ = 0;
  SoundFormat format_;
  bool stream_ = false;
  bool knowsLength_ = true;
  int64_t claimedFrames_ = -1;
};

// Writes interleaved float frames to an open descriptor in the chosen
// format. Integer PCM is quantised here (with dither below 32 bits when
// asked) so that clipped samples are counted; floats are written as they
// are and samples beyond full scale counted; other encodings go through
// libsndfile with clipping on.
// The most audio data a format with 32-bit sizes in its header holds, with
// room for the header's own chunks.
constexpr uint64_t kMaxSmallFileBytes = 0xFFFFFFFFull - 65536;

// Formats whose header tells sizes in 32 bits (WAV, AIFF, AU, ...): they
// cannot hold more than kMaxSmallFileBytes of audio.
bool hasSmallSizes(int major);

// What an output of `frames` frames (-1 if not known) is written as when it
// goes to a regular file: WAV past 4 GiB becomes RF64, and `note` says so;
// other formats with 32-bit sizes are refused (file Failure) before any
// work. A length not known before is checked as it is written.
SoundFormat fitOutputSize(SoundFormat format, int channels, int64_t frames,
                          const std::string& output, std::string& note);

// What lossy and compressing encoders take, as libsndfile offers it.
struct EncoderSettings {
  std::optional<double> quality;   // 0 to 1, 1 the best (libsndfile's compression level 1 - Q)
  std::optional<int> bitrateMode;  // SF_BITRATE_MODE_CONSTANT, _AVERAGE or _VARIABLE
};

class SoundFileWriter {
 public:
  // `name` is for messages. With `pipeFrames` set, the descriptor is a
  // pipe that takes `*pipeFrames` frames (-1 if not known); WAV then goes
  // through a WavPipe. Throws a file Failure.
  SoundFileWriter(int descriptor, const std::string& name, SoundFormat format, int channels,
                  int sampleRate, bool dither, uint64_t seed,
                  std::optional<int64_t> pipeFrames = std::nullopt,
                  const EncoderSettings& encoder = {});
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // Throws a file Failure on a short write (full disk, file size limit).
  void write(const float* interleaved, int64_t frames);
  // Finishes the file (headers); throws on failure.
  void close();

  bool dithers() const { return quantiser_ && quantiser_->dithers(); }
  // Integer outputs: samples set to the limit. Float outputs: samples
  // beyond full scale, kept as they are. Neither counts non-finite samples.
  uint64_t clipped() const;
  // Samples that were NaN or infinite (written as 0 or the limit in integer
  // outputs, as they are in float ones).
  uint64_t nonFinite() const { return nonFinite_; }
  bool keepsOvers() const { return keepsOvers_; }

 private:
  void fail(const std::string& what);
  std::string name_;
  std::unique_ptr<WavPipe> pipe_;
  void* file_ = nullptr;  // SNDFILE*
  int channels_;
  // Formats with 32-bit sizes: bytes of audio written, and the most they take.
  uint64_t bytes_ = 0;
  uint64_t maxBytes_ = 0;
  int bytesPerFrame_ = 0;
  bool keepsOvers_ = false;
  uint64_t overs_ = 0;
  uint64_t nonFinite_ = 0;
  std::optional<Quantiser> quantiser_;
  std::vector<int32_t> integers_;
};

}  // namespace skarnel::cli
