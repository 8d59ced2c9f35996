// Rendering audio files through the plug-in: one instance per file, blocks
// of frames from libsndfile through processReplacing and back, the output
// written to a pending file and put in place only when all went well.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/levels.h"
#include "skarnel/cli/loudness.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/cli/progress.h"

namespace skarnel::cli {

constexpr int32_t kDefaultBlockSize = 512;
constexpr int32_t kMaxBlockSize = 1 << 20;
// Dither noise is seeded alike for every file, so a render is reproducible.
constexpr uint64_t kDitherSeed = 0x536B726C;

// Moves interleaved frames of one or two channels through an instance.
// Mono frames feed both inputs and the mean of the two outputs is written.
// Owns its planar buffers; process() allocates nothing.
class BlockRenderer {
 public:
  BlockRenderer(const host::Instance& instance, int channels, int32_t blockSize);
  // frames <= blockSize; `input` and `output` hold frames * channels samples.
  void process(const float* input, float* output, int32_t frames);

 private:
  const host::Instance& instance_;
  int channels_;
  std::vector<float> buffers_;  // left in, right in, left out, right out
  float* inputs_[2];
  float* outputs_[2];
};

// When integer outputs get TPDF dither: as sox does by default, for 16
// bits or fewer (kAuto), always below 32 bits (--dither), or never.
enum class DitherMode { kAuto, kOn, kOff };

// The warm-up render gives by default: the start of the input heard first,
// so that the plug-in's gain has settled when the render begins.
constexpr double kDefaultWarmUpSeconds = 1.0;
constexpr double kMaxWarmUpSeconds = 60.0;

struct RenderOptions {
  std::string format;       // --format, empty for the default
  std::string bitDepth;     // --bit-depth, empty for the default
  EncoderSettings encoder;  // --quality, --bitrate-mode
  DitherMode dither = DitherMode::kAuto;
  // Seconds of the input's start run through the instance and discarded
  // before the render, as a sequencer's pre-roll.
  double warmUpSeconds = 0.0;
  bool force = false;
  int32_t blockSize = kDefaultBlockSize;
  bool collectLevels = false;
  bool measureLoudness = true;
  // Faults of the input (RenderReport::inputFaults) fail the render.
  bool strict = false;
  // Called when the render is complete but its output not yet in place, so
  // that files made from it (a picture) are written first, and a failure
  // there leaves the output as it was too.
  std::function<void(const struct RenderReport&)> beforeCommit;
};

struct RenderReport {
  std::string input;
  std::string output;
  int channels = 0;
  int sampleRate = 0;
  int64_t frames = 0;
  SoundFormat format;
  std::string formatNote;  // why the format is not the one asked for ("RF64, since ...")
  bool dithered = false;
  uint64_t clipped = 0;          // integer outputs: set to full scale
  bool keepsOvers = false;       // float outputs: `clipped` counts samples beyond full scale, kept
  uint64_t inputNonFinite = 0;   // NaN or infinite samples read
  uint64_t outputNonFinite = 0;  // and written
  int64_t headerFrames = -1;     // what the input's header claims, when it holds fewer
  int64_t openedFrames = -1;     // what the input held when opened, when fewer were read
  double seconds = 0.0;          // wall time from opening the input to the output in place
  int64_t warmUpFrames = 0;      // heard before the render, output dropped
  std::optional<LevelTrack> levels;
  SampleLevels inputLevels;               // sample peak, RMS, samples at full scale
  SampleLevels outputLevels;              // as given by the plug-in, before conversion
  std::optional<Loudness> inputLoudness;  // when measured
  std::optional<Loudness> outputLoudness;

  double audioSeconds() const {
    return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0;
  }
  // Audio time over wall time.
  double speed() const { return seconds > 0.0 ? audioSeconds() / seconds : 0.0; }
  // "in.wav -> out.wav: 3.0 s, 44100 Hz stereo, WAV 24-bit (dithered), 0 clipped, 512x real time"
  std::string summary() const;
  // What the user should hear of: non-finite samples, a truncated input.
  std::vector<std::string> warnings() const;
  // Those that tell the input is damaged, without what the render made of
  // them: non-finite samples, cut short, shrinking while it was read.
  // "in.wav: truncated: its header claims 10000 frames, it holds 4000".
  std::vector<std::string> inputFaults() const;
  // "levels: in peak -6.0 dBFS, RMS -14.2 dBFS, 0 at full scale; out ..., 0 clipped".
  std::string levelsLine() const;
  // "loudness: in -23.0 LUFS, range ... ; out ...", empty if not measured.
  std::string loudnessLine() const;
};

// Frames done, the input's length (0 if unknown) and samples clipped so far.
using RenderProgress = std::function<void(int64_t, int64_t, uint64_t)>;

// Renders `input` into `output`. `allInputs` are the files of the whole run,
// none of which may be written over. `progress` (may be empty) hears of each
// block; `cancel` (may be null) stops the render between blocks. Throws a
// Failure; the output is then as it was before.
RenderReport renderFile(const host::Module& module, const PluginSettings& settings,
                        const std::string& input, const std::string& output,
                        const std::vector<std::string>& allInputs, const RenderOptions& options,
                        const RenderProgress& progress, const std::atomic<bool>* cancel);

// Where --out-dir puts an input's output: the input's name in `folder`,
// with the extension of --format if one is given.
std::string outputPathIn(const std::string& folder, const std::string& input,
                         const std::string& format);

struct BatchEntry {
  std::string input;
  std::string output;
};

struct FailedRender {
  BatchEntry entry;
  std::string reason;
};

// Renders every entry, `jobs` at a time, each on its own instance. A file
// that fails is reported on `err` and does not stop the others. Summaries go
// to `out` unless `quiet`; `reports` (may be null) gets the report of each
// file that succeeded, in the entries' order, and `failures` (may be null)
// the reason of each that failed. Answers the exit code: 0 if all succeeded.
int renderBatch(const host::Module& module, const PluginSettings& settings,
                const std::vector<BatchEntry>& entries, const RenderOptions& options, int jobs,
                bool quiet, ProgressBar& progress, std::ostream& out, std::ostream& err,
                const std::atomic<bool>* cancel, std::vector<RenderReport>* reports,
                std::vector<FailedRender>* failures = nullptr);

}  // namespace skarnel::cli
