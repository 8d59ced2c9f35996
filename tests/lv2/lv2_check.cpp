// The host checks' helper: makes a test signal, turns normalised values into
// the control values LV2 hosts take, compares two files sample for sample,
// and measures a file's level.
//   skarnel_lv2_check signal OUT RATE FRAMES
//   skarnel_lv2_check controls (lv2apply|jalv|vst) V0 ... V12
//   skarnel_lv2_check same A B
//   skarnel_lv2_check rms FILE
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ports.h"
#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/parameters.h"

namespace {

using namespace skarnel;

struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
};

Audio readAll(const std::string& path) {
  cli::SoundFileReader reader(path);
  Audio a{reader.channels(), reader.sampleRate(), {}};
  std::vector<float> block(4096 * static_cast<size_t>(a.channels));
  for (int64_t n; (n = reader.read(block.data(), 4096)) > 0;) {
    a.samples.insert(a.samples.end(), block.begin(), block.begin() + n * a.channels);
  }
  return a;
}

// Stereo noise in bursts that rise and fall between -40 and -2 dBFS, so
// that a compressor both attacks and releases; the same on every machine.
int writeSignal(const std::string& path, int rate, int64_t frames) {
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  uint32_t s = 0x2545f491u;
  for (int64_t i = 0; i < frames; ++i) {
    const double phase = static_cast<double>(i % rate) / rate;
    const auto level = static_cast<float>(std::pow(10.0, (-40.0 + 38.0 * phase) / 20.0));
    for (int c = 0; c < 2; ++c) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      samples[static_cast<size_t>(2 * i + c)] =
          level * (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f);
    }
  }
  cli::PendingFile file(path);
  cli::SoundFileWriter writer(file.descriptor(), path, {SF_FORMAT_WAV, SF_FORMAT_FLOAT}, 2, rate,
                              false, 0);
  writer.write(samples.data(), frames);
  writer.close();
  file.commit(true);
  return 0;
}

// The announced parameters' control values for normalised values v: the
// ports' readings, printed so that they read back as the same floats.
int printControls(const std::string& form, char** values) {
  for (int32_t i = 0; i < kNumParams; ++i) {
    const float x = std::strtof(values[i], nullptr);
    if (form == "vst") {
      std::printf("-p\n%d=%.9gn\n", i, static_cast<double>(x));
    } else if (i < kNumAnnouncedParams) {
      const char* symbol = lv2::kControlPorts[i].symbol;
      const double value = lv2::portValue(i, x);
      if (form == "jalv") {
        std::printf("%s = %.9g\n", symbol, value);
      } else {
        std::printf("-c\n%s\n%.9g\n", symbol, value);
      }
    }
  }
  return 0;
}

int compare(const std::string& a, const std::string& b) {
  const Audio x = readAll(a);
  const Audio y = readAll(b);
  if (x.channels != y.channels || x.rate != y.rate || x.samples.size() != y.samples.size()) {
    std::printf("differ: %d ch %d Hz %zu samples vs %d ch %d Hz %zu samples\n", x.channels, x.rate,
                x.samples.size(), y.channels, y.rate, y.samples.size());
    return 1;
  }
  for (size_t i = 0; i < x.samples.size(); ++i) {
    if (std::memcmp(&x.samples[i], &y.samples[i], sizeof(float)) != 0) {
      std::printf("differ at frame %zu channel %zu: %.9g vs %.9g\n", i / x.channels, i % x.channels,
                  static_cast<double>(x.samples[i]), static_cast<double>(y.samples[i]));
      return 1;
    }
  }
  std::printf("same: %zu frames, %d channels, %d Hz\n", x.samples.size() / x.channels, x.channels,
              x.rate);
  return 0;
}

int printRms(const std::string& path) {
  const Audio a = readAll(path);
  double sum = 0.0;
  for (const float s : a.samples) sum += static_cast<double>(s) * s;
  const double rms = a.samples.empty() ? 0.0 : std::sqrt(sum / a.samples.size());
  std::printf("%.9g\n", rms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "signal" && argc == 5)
      return writeSignal(argv[2], std::atoi(argv[3]), std::atoll(argv[4]));
    if (what == "controls" && argc == 3 + kNumParams) return printControls(argv[2], argv + 3);
    if (what == "same" && argc == 4) return compare(argv[2], argv[3]);
    if (what == "rms" && argc == 3) return printRms(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skarnel_lv2_check: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: skarnel_lv2_check signal OUT RATE FRAMES | controls FORM V0..V12 | same A B "
               "| rms FILE\n");
  return 2;
}
