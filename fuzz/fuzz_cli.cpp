// libFuzzer target: the command's parsers of outside input. The first byte
// picks one:
// - `--param` words ("NAME=VALUE", one a line) resolved against the VST 2.4
//   plug-in's own names and texts (the shell in process), and each word's
//   value read as a display number;
// - a preset file's bytes, read as .fxp and as JSON, and what it holds
//   applied to the plug-in's parameters;
// - the WAV writer's stream: the virtual file libsndfile writes through,
//   given any sequence of writes, seeks and length queries and then its
//   header released, and libsndfile itself writing a stream of any
//   format, channel count and length through it.
// Refusals (the command's Failure) are answers; under the address and
// undefined-behaviour sanitizers a crash, a memory error or undefined
// behaviour ends the run. Besides, the program aborts when a resolved value
// is not a normalised value in 0..1, or when a stream whose length was known
// does not carry it in its header.
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "again.h"
#include "bytes.h"
#include "skarnel/cli/failure.h"
#include "skarnel/cli/parameters.h"
#include "skarnel/cli/preset.h"
#include "skarnel/cli/wav_pipe.h"
#include "vst2/abi.h"

using skarnel::fuzz::Bytes;
namespace cli = skarnel::cli;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_cli: %s\n", what);
  std::abort();
}

intptr_t VST2_CALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The plug-in's parameters as the command sees them.
class Parameters final : public cli::ParameterAccess {
 public:
  explicit Parameters(vst2::AEffect* effect) : effect_(effect) {}
  int32_t count() const override { return effect_->numParams; }
  int32_t announcedCount() const override { return effect_->numParams; }
  std::string name(int32_t index) const override { return text(vst2::effGetParamName, index); }
  std::string label(int32_t index) const override { return text(vst2::effGetParamLabel, index); }
  std::string display(int32_t index) const override {
    return text(vst2::effGetParamDisplay, index);
  }
  float value(int32_t index) const override { return effect_->getParameter(effect_, index); }
  void setValue(int32_t index, float value) override {
    effect_->setParameter(effect_, index, value);
  }

 private:
  std::string text(int32_t opcode, int32_t index) const {
    char buffer[256] = {};
    effect_->dispatcher(effect_, opcode, index, 0, buffer, 0.0f);
    return std::string(buffer);
  }
  vst2::AEffect* effect_;
};

void checkSettings(const std::vector<cli::ParameterSetting>& settings) {
  for (const cli::ParameterSetting& setting : settings) {
    if (!(setting.value >= 0.0f && setting.value <= 1.0f)) fail("a setting outside 0..1");
  }
}

void paramWords(Bytes& in, Parameters& parameters) {
  std::vector<std::string> words;
  std::string all = in.rest();
  for (size_t start = 0; start <= all.size();) {
    const size_t end = std::min(all.find('\n', start), all.size());
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    if (equals != std::string::npos) {
      (void)cli::parseDisplayNumber(word.substr(equals + 1), "");
      (void)cli::parseDisplayNumber(word.substr(equals + 1), "dB");
    }
  }
  try {
    checkSettings(cli::applyRequests(parameters, words));
  } catch (const cli::Failure&) {
  }
}

void preset(Bytes& in, Parameters& parameters, bool json) {
  const std::string bytes = in.rest();
  try {
    const cli::Preset read = json ? cli::decodeJson(bytes, "fuzz") : cli::decodeFxp(bytes, "fuzz");
    checkSettings(cli::presetSettings(read, skarnel::shell::kUniqueId, parameters, "fuzz"));
  } catch (const cli::Failure&) {
  }
}

// A descriptor that keeps what is written, for reading back.
struct MemoryFile {
  int fd = ::memfd_create("fuzz_cli", 0);
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
  std::string contents() const {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    return bytes;
  }
};

uint32_t littleEndianAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The virtual file given what the program says, as a careless writer would.
void wavCalls(Bytes& in) {
  MemoryFile file;
  if (file.fd < 0) return;
  const int64_t frames = (in.u8() & 1) ? -1 : static_cast<int64_t>(in.u32());
  cli::WavPipe pipe(file.fd, frames, 1 + in.u8() % 32);
  const SF_VIRTUAL_IO io = cli::WavPipe::callbacks();
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    switch (in.u8() % 5) {
      case 0:
      case 1: {
        const std::string bytes = in.take(in.u8());
        io.write(bytes.data(), static_cast<sf_count_t>(bytes.size()), &pipe);
        break;
      }
      case 2:
        // Where libsndfile goes: within a header's reach of the start,
        // the position or the end.
        io.seek(static_cast<int64_t>(in.u32() % (1u << 17)) - (1 << 16), in.u8() % 3, &pipe);
        break;
      case 3:
        (void)io.get_filelen(&pipe);
        (void)io.tell(&pipe);
        break;
      default:
        pipe.releaseHeader();
        break;
    }
  }
  pipe.releaseHeader();
}

// libsndfile writing a stream of known length through the virtual file.
void wavStream(Bytes& in) {
  static constexpr int kSubtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                                      SF_FORMAT_FLOAT,  SF_FORMAT_PCM_U8, SF_FORMAT_DOUBLE};
  static constexpr int kBytes[] = {2, 3, 4, 4, 1, 8};
  const size_t subtype = in.u8() % std::size(kSubtypes);
  SF_INFO info{};
  info.channels = 1 + in.u8() % 8;
  info.samplerate = static_cast<int>(1 + in.u32() % 768000);
  info.format = SF_FORMAT_WAV | kSubtypes[subtype];
  const int64_t frames = in.u16() % 5000;
  const bool known = (in.u8() & 1) != 0;
  MemoryFile file;
  if (file.fd < 0) return;
  cli::WavPipe pipe(file.fd, known ? frames : -1, info.channels * kBytes[subtype]);
  SF_VIRTUAL_IO io = cli::WavPipe::callbacks();
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &pipe);
  if (sound == nullptr) return;
  std::vector<float> samples(static_cast<size_t>(info.channels) * 256);
  for (int64_t done = 0; done < frames;) {
    const int64_t count = std::min<int64_t>(256, frames - done);
    for (float& sample : samples)
      sample = static_cast<float>(static_cast<int8_t>(in.u8())) / 128.0f;
    if (done == 0) pipe.releaseHeader();
    sf_writef_float(sound, samples.data(), count);
    done += count;
  }
  pipe.releaseHeader();
  sf_close(sound);
  const std::string bytes = file.contents();
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) fail("no RIFF header in the stream");
  // The RIFF size counts the pad byte after odd-sized data too.
  const size_t riff = littleEndianAt(bytes, 4);
  if (known && riff != bytes.size() - 8) {
    fail("the header's RIFF size is not the stream's length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t choice = in.u8() % 5;
  if (choice >= 3) {
    choice == 3 ? wavCalls(in) : wavStream(in);
    return 0;
  }
  auto* plugin = new skarnel::shell::AGain(hostCallback);
  Parameters parameters(plugin->getAeffect());
  if (choice == 0) {
    paramWords(in, parameters);
  } else {
    preset(in, parameters, choice == 2);
  }
  vst2::AEffect* effect = plugin->getAeffect();
  effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
  return 0;
}
