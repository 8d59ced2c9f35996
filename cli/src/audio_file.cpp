/*
 * Reads, chooses and writes sound file formats through libsndfile. A --format name or file
 * extension becomes a major format code by way of tables built once from the library's own lists,
 * and chooseOutputFormat pairs that code with an encoding sf_format_check accepts. fitOutputSize
 * can turn a WAV that would grow too large into RF64. The reader hands out interleaved floats; the
 * writer takes the same, quantises them for integer encodings and counts samples beyond full
 * scale. A writer is finished with close(), which reports errors that the destructor would drop.
 */
#include "skarnel/cli/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char holds for bytes above 127 where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct MajorFormat {
  int major;
  std::string name;       // libsndfile's full name
  std::string shortName;  // first word
  std::string extension;
};

const std::vector<MajorFormat>& majorFormats() {
  // Filled at the first call and kept for the rest of the process; C++ guards the initialisation
  // of a local static against concurrent first calls.
  static const std::vector<MajorFormat> formats = [] {
    std::vector<MajorFormat> list;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      // The field works both ways: it carries the list index in and comes back holding the format
      // code.
      info.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
      const std::string name = info.name != nullptr ? info.name : "";
      // "AIFF (Apple/SGI)" becomes "AIFF". A name with neither space nor bracket stays whole,
      // since find_first_of then gives npos and substr takes everything.
      std::string shortName = name.substr(0, name.find_first_of(" ("));
      // NIST Sphere shares "WAV" with Microsoft's format.
      if (name.find("NIST") != std::string::npos) shortName = "NIST";
      list.push_back({info.format & SF_FORMAT_TYPEMASK, name, shortName,
                      info.extension != nullptr ? info.extension : ""});
    }
    return list;
  }();
  return formats;
}

// --format names and extensions, lower case.
const std::map<std::string, int>& formatsByName() {
  static const std::map<std::string, int> names = [] {
    std::map<std::string, int> map = {{"wav", SF_FORMAT_WAV},  {"wave", SF_FORMAT_WAV},
                                      {"aif", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF},
                                      {"ogg", SF_FORMAT_OGG},  {"opus", SF_FORMAT_OGG},
                                      {"mp3", SF_FORMAT_MPEG}};
    // emplace leaves a key that is already there alone. The fixed names above therefore win over
    // libsndfile's, and where two formats share a name or extension, the first one listed keeps
    // it.
    for (const MajorFormat& format : majorFormats()) {
      map.emplace(lower(format.shortName), format.major);
      if (!format.extension.empty()) map.emplace(lower(format.extension), format.major);
    }
    return map;
  }();
  return names;
}

// Asks about the combination of container, encoding, channel count and rate without opening a
// file. `format` is a major code and a subtype joined with |.
bool canWrite(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

struct BitDepth {
  const char* option;
  int subtype;
};
// "32" is integer and "32f" is float. The order here is also the order in which chooseOutputFormat
// lists the depths a format can take.
constexpr BitDepth kBitDepths[] = {{"16", SF_FORMAT_PCM_16},
                                   {"24", SF_FORMAT_PCM_24},
                                   {"32", SF_FORMAT_PCM_32},
                                   {"32f", SF_FORMAT_FLOAT}};

// Empty when errno is 0, so callers clear errno before the libsndfile call they want explained;
// otherwise the reason of some older failure would be reported.
std::string systemReason() { return errno != 0 ? std::strerror(errno) : ""; }

}  // namespace

std::string majorFormatName(int major) {
  for (const MajorFormat& format : majorFormats()) {
    if (format.major == major) return format.shortName;
  }
  // Major codes sit above the low 16 bits, so the shift gives a short number: an unlisted 0x7F0000
  // reads "format 127".
  return "format " + std::to_string(major >> 16);
}

std::string subtypeName(int subtype) {
  // Common encodings get fixed short names that fit after a format name, as in "WAV 24-bit".
  // Others are looked up in libsndfile's own list, and a code missing there is shown as a number.
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
      return "8-bit";
    case SF_FORMAT_PCM_U8:
      return "8-bit unsigned";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    default:
      break;
  }
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0 &&
        info.format == subtype && info.name != nullptr) {
      return info.name;
    }
  }
  return "encoding " + std::to_string(subtype);
}

std::string describeFormat(SoundFormat format) {
  return majorFormatName(format.major) + " " + subtypeName(format.subtype);
}

// Bits of an integer sample, or 0 for floats and lossy encodings. Callers also use "above 0" as
// the test for integer samples: the writer creates its quantiser on it. ALAC counts by the depth
// it decodes to, although it is compressed.
int integerBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
      return 16;
    case SF_FORMAT_ALAC_20:
      return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return 32;
    default:
      return 0;
  }
}

std::optional<int> majorFormatFor(const std::string& name) {
  const auto& names = formatsByName();
  // The table's keys are lower case, so the name must be lowered before the lookup: "WAV" and
  // "wav" find the same entry.
  const auto found = names.find(lower(name));
  if (found == names.end()) return std::nullopt;
  return found->second;
}

std::string extensionFor(int major) {
  // Ogg has a fixed answer, whatever extension libsndfile lists for it. A format listed without an
  // extension falls through to its short name in lower case.
  if (major == SF_FORMAT_OGG) return "ogg";
  for (const MajorFormat& format : majorFormats()) {
    if (format.major == major && !format.extension.empty()) return format.extension;
  }
  return lower(majorFormatName(major));
}

std::vector<std::string> formatNames(int channels, int sampleRate) {
  std::vector<std::string> names;
  for (const auto& [name, major] : formatsByName()) {
    bool writable = false;
    // A format counts as writable once one of these encodings fits. The result follows the map's
    // alphabetical order and holds aliases as separate names, such as "wav" and "wave".
    for (const int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS,
                              SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III}) {
      writable = writable || canWrite(major | subtype, channels, sampleRate);
    }
    // Opus takes a few rates only, which sf_format_check does not know.
    const bool opusRate = sampleRate == 8000 || sampleRate == 12000 || sampleRate == 16000 ||
                          sampleRate == 24000 || sampleRate == 48000;
    if (writable && (name != "opus" || opusRate)) names.push_back(name);
  }
  return names;
}

void checkFormatNames(const std::string& formatOption, const std::string& outputPath, int channels,
                      int sampleRate) {
  // A lambda, so that the formats are probed for the message only when a name is refused.
  const auto known = [&] {
    return "; libsndfile writes " + joinList(formatNames(channels, sampleRate)) + " (for " +
           std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + " at " +
           std::to_string(sampleRate) + " Hz)";
  };
  // A --format name decides alone: once it is known, the extension is not looked at, and "out.xyz"
  // passes. Without --format, a path with no extension passes too, and chooseOutputFormat keeps
  // the input's format for it.
  if (!formatOption.empty()) {
    if (!majorFormatFor(formatOption)) {
      throw usageError("unknown --format '" + formatOption + "'" + known());
    }
    return;
  }
  std::string extension = std::filesystem::path(outputPath).extension().string();
  if (extension.empty()) return;
  // path::extension() keeps the leading dot, which the table's names do not have.
  extension.erase(0, 1);
  if (!majorFormatFor(extension)) {
    throw usageError(outputPath + ": unknown file extension '." + extension +
                     "'; name the format with --format" + known());
  }
}

namespace {

// libsndfile keeps the reason of a failed open in one place for the whole
// process: opens are taken one at a time, and the reason read at once.
std::mutex openMutex;

}  // namespace

// The container comes from --format, else from a known extension, else from the input. The
// encoding comes from --bit-depth, else from the first candidate that can be written. The result
// has passed canWrite for these channels and this rate; when nothing fits, a usage error is
// thrown.
SoundFormat chooseOutputFormat(SoundFormat input, int channels, int sampleRate,
                               const std::string& formatOption, const std::string& bitDepthOption,
                               const std::string& outputPath) {
  SoundFormat output = input;
  std::string requested;  // the name that chose the format, if any
  if (!formatOption.empty()) {
    const auto major = majorFormatFor(formatOption);
    if (!major) {
      throw usageError("unknown --format '" + formatOption + "'; libsndfile writes " +
                       joinList(formatNames(channels, sampleRate)));
    }
    output.major = *major;
    requested = lower(formatOption);
  } else {
    std::string extension = std::filesystem::path(outputPath).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (const auto major = majorFormatFor(extension)) {
      output.major = *major;
      // Kept beside the major code because "ogg" and "opus" both map to SF_FORMAT_OGG, and the
      // choice of encoding below needs to tell them apart.
      requested = lower(extension);
    }
  }
  const std::string formatName = majorFormatName(output.major);

  // An explicit depth is taken or refused, not replaced by a near one. For "32f" with FLAC,
  // canWrite fails and the error names the depths from kBitDepths that FLAC does take.
  if (!bitDepthOption.empty()) {
    const BitDepth* depth = nullptr;
    for (const BitDepth& candidate : kBitDepths) {
      if (bitDepthOption == candidate.option) depth = &candidate;
    }
    if (depth == nullptr) {
      throw usageError("--bit-depth takes 16, 24, 32 or 32f, not '" + bitDepthOption + "'");
    }
    output.subtype = depth->subtype;
    if (!canWrite(output.word(), channels, sampleRate)) {
      std::vector<std::string> possible;
      for (const BitDepth& candidate : kBitDepths) {
        if (canWrite(output.major | candidate.subtype, channels, sampleRate)) {
          possible.push_back(candidate.option);
        }
      }
      const std::string depthName =
          bitDepthOption == "32f" ? "32-bit float" : bitDepthOption + "-bit";
      throw usageError(formatName + " files cannot hold " + depthName + " samples" +
                       (possible.empty() ? "; leave --bit-depth out for " + formatName
                                         : "; " + formatName + " takes " + joinList(possible)));
    }
    return output;
  }

  // The input's encoding, where it is samples as they are or the format
  // stays: an MP3's Layer III is no encoding for WAV.
  std::vector<int> candidates;
  if (output.major == input.major || integerBits(input.subtype) > 0 ||
      input.subtype == SF_FORMAT_FLOAT || input.subtype == SF_FORMAT_DOUBLE) {
    candidates.push_back(input.subtype);
  }
  if (output.major == SF_FORMAT_OGG) {
    // Placed ahead of the input's encoding: with "out.opus", a Vorbis input would otherwise stay
    // Vorbis, since Ogg can hold that as well.
    if (requested == "opus") candidates.insert(candidates.begin(), SF_FORMAT_OPUS);
    candidates.push_back(SF_FORMAT_VORBIS);
    candidates.push_back(SF_FORMAT_OPUS);
  } else if (output.major == SF_FORMAT_MPEG) {
    candidates.push_back(SF_FORMAT_MPEG_LAYER_III);
  } else {
    // Fallbacks after the input's own encoding. A 16-bit WAV written as FLAC stays 16-bit; a float
    // WAV written as FLAC becomes 24-bit, since FLAC takes no floats; an MP3 written as WAV has no
    // candidate of its own and starts at 24-bit.
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT});
  }
  for (const int subtype : candidates) {
    if (canWrite(output.major | subtype, channels, sampleRate)) {
      output.subtype = subtype;
      return output;
    }
  }
  throw usageError("libsndfile cannot write " + std::to_string(channels) + " channel(s) at " +
                   std::to_string(sampleRate) + " Hz as " + formatName);
}

// Used to work out sizes in advance. Subtypes not named here count as 4 bytes, which is exact for
// 32-bit integers and 32-bit floats.
int bytesPerSample(SoundFormat format) {
  switch (format.subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 4;
  }
}

bool canStream(SoundFormat format, int channels, int sampleRate) {
  if (format.major == SF_FORMAT_WAV) {
    // Through a WavPipe: sizes in the header, samples as they come.
    const int bits = integerBits(format.subtype);
    return (bits > 0 || format.subtype == SF_FORMAT_FLOAT || format.subtype == SF_FORMAT_DOUBLE) &&
           canWrite(format.word(), channels, sampleRate);
  }
  // libsndfile itself says, on a pipe of our own.
  int ends[2];
  // O_CLOEXEC keeps the two ends out of a program that another thread may start meanwhile.
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  SF_INFO info{};
  info.format = format.word();
  info.channels = channels;
  info.samplerate = sampleRate;
  // SF_FALSE leaves the descriptor to this function, so sf_close does not close it. The read end
  // stays open until after sf_close, because writing to a pipe without a reader raises SIGPIPE.
  SNDFILE* file = sf_open_fd(ends[1], SFM_WRITE, &info, SF_FALSE);
  // Nothing reads the pipe: the header must not fill it. It holds 64 KiB.
  if (file != nullptr) sf_close(file);
  ::close(ends[0]);
  ::close(ends[1]);
  return file != nullptr;
}

std::vector<std::string> streamingFormatNames() {
  std::vector<std::string> names;
  for (const MajorFormat& format : majorFormats()) {
    // 16-bit PCM stands for the containers of plain samples and Vorbis for Ogg. The break keeps a
    // format from being listed twice, and canWrite spares pairs that cannot exist the trial on a
    // pipe.
    for (const int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS}) {
      if (canWrite(format.major | subtype, 2, 44100) &&
          canStream({format.major, subtype}, 2, 44100)) {
        names.push_back(lower(format.shortName));
        break;
      }
    }
  }
  return names;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// libsndfile's log of the header has "data : 40000 (should be 16000)" (or
// "SSND : ..." in AIFF) for a file cut short: the frames the header claims
// are in the same ratio to the frames there.
int64_t claimedFramesIn(SNDFILE* file, int64_t frames) {
  std::vector<char> log(16384);
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  log.back() = '\0';
  const std::string text = log.data();
  // The leading newline ties the match to the start of a log line, so that the same word within
  // other text is passed over.
  for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
    const size_t at = text.find(chunk);
    if (at == std::string::npos) continue;
    long long claimed = 0;
    long long there = 0;
    // Both numbers must be read and the claim must be the larger one; otherwise the file does not
    // count as cut short and the result stays -1.
    if (std::sscanf(text.c_str() + at + std::strlen(chunk), "%lld (should be %lld)", &claimed,
                    &there) != 2 ||
        there <= 0 || claimed <= there || frames <= 0) {
      continue;
    }
    // With 4000 frames read from "40000 (should be 16000)", the header claimed 4000 * 40000 /
    // 16000 = 10000 frames. Doubles keep the product from overflowing 64 bits in long files.
    return static_cast<int64_t>(static_cast<double>(frames) * static_cast<double>(claimed) /
                                static_cast<double>(there));
  }
  return -1;
}

}  // namespace

// Opens the path, or standard input for "-", and throws a file error when that fails. SF_FALSE
// below leaves standard input's descriptor open when the reader is destroyed.
SoundFileReader::SoundFileReader(const std::string& path) : path_(path) {
  SF_INFO info{};
  if (path == "-") {
    stream_ = true;
    const std::lock_guard lock(openMutex);
    file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
    if (file_ == nullptr) {
      throw fileError("- (standard input): cannot read: " + std::string(sf_strerror(nullptr)));
    }
  } else {
    struct stat status {};
    // Asked before libsndfile so that a missing file gets the system's own reason and a folder
    // gets a plain message.
    if (::stat(path.c_str(), &status) != 0) {
      throw fileError(path + ": cannot read: " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) throw fileError(path + ": is a folder, not an audio file");
    // Held until the end of the block, so that sf_strerror(nullptr) below still speaks of this
    // open and not of one in another thread.
    const std::lock_guard lock(openMutex);
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
      const std::string reason = sf_strerror(nullptr);
      // libsndfile's words for a header with a sample rate of 0 or one
      // beyond its 32-bit signed number.
      if (reason.find("SF_INFO struct incomplete") != std::string::npos) {
        throw fileError(path + ": its header gives a sample rate or channel count no audio can " +
                        "have (0, or beyond what any format holds)");
      }
      throw fileError(path + ": cannot read: " + reason);
    }
  }
  channels_ = info.channels;
  sampleRate_ = info.samplerate;
  frames_ = info.frames;
  struct stat input {};
  // A pipe's header may claim anything ("as long as can be"): its length
  // is known only at its end.
  if (stream_ && ::fstat(STDIN_FILENO, &input) == 0 &&
      (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode))) {
    knowsLength_ = false;
    frames_ = 0;
  } else {
    claimedFrames_ = claimedFramesIn(handle(file_), frames_);
  }
  // The masks part the container from the encoding; byte order flags in info.format belong to
  // neither and are dropped.
  format_ = {info.format & SF_FORMAT_TYPEMASK, info.format & SF_FORMAT_SUBMASK};
}

SoundFileReader::~SoundFileReader() {
  if (file_ != nullptr) sf_close(handle(file_));
}

int64_t SoundFileReader::read(float* interleaved, int64_t frames) {
  // Fewer frames than asked for is normal at the end of the file, so a short count is an error
  // only if libsndfile has recorded one. `interleaved` needs room for frames times channels
  // floats.
  const sf_count_t got = sf_readf_float(handle(file_), interleaved, frames);
  if (got < frames && sf_error(handle(file_)) != SF_ERR_NO_ERROR) {
    throw fileError(path_ + ": read failed: " + sf_strerror(handle(file_)));
  }
  return got;
}

// ---------------------------------------------------------------------------
// Writing

bool hasSmallSizes(int major) {
  // Picks the containers held to kMaxSmallFileBytes: by fitOutputSize when the length is known,
  // and by SoundFileWriter as it writes when no pipe length was given.
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_SVX:
    case SF_FORMAT_VOC:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_NIST:
    case SF_FORMAT_PAF:
    case SF_FORMAT_AVR:
    case SF_FORMAT_SD2:
    case SF_FORMAT_WVE:
    case SF_FORMAT_MPC2K:
    case SF_FORMAT_HTK:
    case SF_FORMAT_XI:
      return true;
    default:
      return false;
  }
}

SoundFormat fitOutputSize(SoundFormat format, int channels, int64_t frames,
                          const std::string& output, std::string& note) {
  // Only plain samples have a size that follows from the frame count; other encodings are returned
  // unchanged.
  const bool pcm = integerBits(format.subtype) > 0 || format.subtype == SF_FORMAT_FLOAT ||
                   format.subtype == SF_FORMAT_DOUBLE;
  if (!hasSmallSizes(format.major) || !pcm) return format;
  // A length known only at the end is checked as it is written.
  if (frames < 0) return format;
  const bool wav = format.major == SF_FORMAT_WAV || format.major == SF_FORMAT_WAVEX;
  // Widened to 64 bits before multiplying. 800,000,000 stereo frames of 24-bit take 800,000,000 *
  // 2 * 3 = 4.8 billion bytes, about 4.5 GiB: a WAV becomes RF64, an AIFF is refused.
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
                         static_cast<uint64_t>(bytesPerSample(format));
  if (bytes <= kMaxSmallFileBytes) return format;
  if (wav) {
    format.major = SF_FORMAT_RF64;
    note = "RF64, since WAV holds at most 4 GiB";
    return format;
  }
  throw fileError(output + ": " + majorFormatName(format.major) +
                  " holds at most 4 GiB of audio and this output takes " +
                  formatFixed(static_cast<double>(bytes) / (1ull << 30), 1) +
                  " GiB; give --format rf64, w64 or caf");
}

SoundFileWriter::SoundFileWriter(int descriptor, const std::string& name, SoundFormat format,
                                 int channels, int sampleRate, bool dither, uint64_t seed,
                                 std::optional<int64_t> pipeFrames, const EncoderSettings& encoder)
    : name_(name), channels_(channels) {
  // With pipeFrames given, maxBytes_ is not set here, and write() checks the size only where it is
  // above 0.
  if (!pipeFrames && hasSmallSizes(format.major)) {
    maxBytes_ = kMaxSmallFileBytes;
    bytesPerFrame_ = channels * bytesPerSample(format);
  }
  SF_INFO info{};
  info.format = format.word();
  info.channels = channels;
  info.samplerate = sampleRate;
  if (pipeFrames && format.major == SF_FORMAT_WAV) {
    pipe_ = std::make_unique<WavPipe>(descriptor, *pipeFrames, channels * bytesPerSample(format));
    SF_VIRTUAL_IO io = WavPipe::callbacks();
    const std::lock_guard lock(openMutex);
    // libsndfile keeps the pointer to the WavPipe and calls back into it until sf_close, so pipe_
    // has to outlive file_.
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, pipe_.get());
    if (file_ == nullptr) throw fileError(name + ": cannot write: " + sf_strerror(nullptr));
  } else {
    const std::lock_guard lock(openMutex);
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) throw fileError(name + ": cannot write: " + sf_strerror(nullptr));
  }
  // A constructor that throws does not get its destructor run, so the open file is closed here
  // before the error is handed back to be thrown.
  const auto refuse = [&](const std::string& option) {
    sf_close(handle(file_));
    file_ = nullptr;
    return usageError(name + ": libsndfile takes no " + option + " for " + describeFormat(format));
  };
  if (encoder.quality) {
    // libsndfile counts the other way, with 0 for the least compression: a quality of 0.75 becomes
    // a level of 0.25.
    double level = 1.0 - *encoder.quality;
    if (sf_command(handle(file_), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
      throw refuse("--quality");
    }
  }
  if (encoder.bitrateMode) {
    // libsndfile answers this one with 0 either way: the mode read back says.
    int mode = *encoder.bitrateMode;
    sf_command(handle(file_), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    if (sf_command(handle(file_), SFC_GET_BITRATE_MODE, nullptr, 0) != mode) {
      throw refuse("--bitrate-mode");
    }
  }
  // Without the PEAK chunk's time stamp, the same render gives the same bytes.
  sf_command(handle(file_), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (pipe_) {
    // Comes after the PEAK setting, which changes the header, and before any samples: what has
    // gone down a pipe cannot be rewritten.
    sf_command(handle(file_), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (!pipe_->releaseHeader()) {
      sf_close(handle(file_));
      file_ = nullptr;
      throw fileError(name + ": writing failed: " + std::strerror(pipe_->error()));
    }
  }
  // Sets how write() treats samples: integer encodings go through the quantiser, float encodings
  // keep values beyond full scale as they are, and the rest are clipped by libsndfile.
  if (const int bits = integerBits(format.subtype); bits > 0) {
    quantiser_.emplace(bits, dither, seed);
  } else if (format.subtype == SF_FORMAT_FLOAT || format.subtype == SF_FORMAT_DOUBLE) {
    keepsOvers_ = true;
  } else {
    // Encoders that take floats: samples beyond full scale are clipped, not
    // wrapped.
    sf_command(handle(file_), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
}

SoundFileWriter::~SoundFileWriter() {
  // Runs before the members are destroyed, so a WavPipe is still there for what sf_close writes.
  // The status is ignored; close() is the way to learn of a failure.
  if (file_ != nullptr) sf_close(handle(file_));
}

void SoundFileWriter::fail(const std::string& what) {
  // Read before anything else, as building the message may change errno. When the system gives no
  // reason, libsndfile's own is used.
  const std::string reason = systemReason();
  throw fileError(name_ + ": " + what + " failed: " +
                  (reason.empty() ? std::string(sf_strerror(handle(file_))) : reason));
}

void SoundFileWriter::write(const float* interleaved, int64_t frames) {
  const auto samples = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  if (maxBytes_ > 0) {
    // A length not known before (standard input's): refused once past
    // what the header can tell.
    bytes_ += static_cast<uint64_t>(frames) * static_cast<uint64_t>(bytesPerFrame_);
    // The block is counted before it is written, so one that would pass the limit does not reach
    // the file. A stereo 16-bit block of 1024 frames adds 1024 * 4 = 4096 bytes.
    if (bytes_ > maxBytes_) {
      throw fileError(name_ + ": passes 4 GiB, the most its format holds; give --format rf64, " +
                      "w64 or caf");
    }
  }
  // Cleared so that fail() does not blame an error from before this call.
  errno = 0;
  sf_count_t written = 0;
  for (size_t i = 0; i < samples; ++i) {
    if (!std::isfinite(interleaved[i])) ++nonFinite_;
  }
  if (quantiser_) {
    integers_.resize(samples);
    quantiser_->convert(interleaved, integers_.data(), samples);
    written = sf_writef_int(handle(file_), integers_.data(), frames);
  } else {
    for (size_t i = 0; i < samples; ++i) {
      // Infinities are left out here because nonFinite_ has counted them already; NaN fails the
      // first comparison.
      if (std::fabs(interleaved[i]) > 1.0f && std::isfinite(interleaved[i])) ++overs_;
    }
    written = sf_writef_float(handle(file_), interleaved, frames);
  }
  if (written != frames) fail("writing");
}

void SoundFileWriter::close() {
  if (file_ == nullptr) return;
  errno = 0;
  const int status = sf_close(handle(file_));
  // sf_close frees the handle even when it reports an error. file_ is therefore cleared before the
  // throw, or the destructor would close it a second time.
  if (status != 0) {
    const std::string reason = systemReason();
    file_ = nullptr;
    throw fileError(name_ + ": finishing the file failed: " +
                    (reason.empty() ? std::string(sf_error_number(status)) : reason));
  }
  file_ = nullptr;
}

uint64_t SoundFileWriter::clipped() const {
  // The quantiser counts NaN and infinities among the samples it limits.
  return quantiser_ ? quantiser_->clipped() - nonFinite_ : overs_;
}

}  // namespace skarnel::cli
