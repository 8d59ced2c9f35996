// The render loop's cost per frame against the plug-in's own. Each
// benchmark counts frames as items, so items/s compare directly:
//   PluginProcessReplacing  the plug-in alone, planar stereo blocks of 512
//   BlockRenderer           plus deinterleaving and interleaving
//   ConvertAndDither        the 24-bit dithered conversion alone
//   RenderLoopInMemory      renderer and conversion, no files
//   CopyFile                reading, converting and writing a 10 s stereo
//                           24-bit WAV, flushed to disk, without the plug-in
//   LoudnessMeterStereo     the loudness measure (integrated, range, true
//                           peak) of one signal on one thread
//   LoudnessLevelStereo     its integrated loudness and range alone, and
//   LoudnessTruePeakMono    one channel's true peak alone: a render
//                           measures the first, and the second for each
//                           channel, on a thread each for input and output
//   RenderFile              the whole render of that file: CopyFile plus
//                           what the render loop adds, loudness measured
//   RenderFileNoLoudness    the same without the loudness measure
// Compressing settings keep the plug-in's detector path busy.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "skarnel/cli/audio_file.h"
#include "skarnel/cli/dither.h"
#include "skarnel/cli/loudness.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/cli/render.h"

namespace skarnel::cli {
namespace {

constexpr int32_t kBlock = 512;
constexpr int kRate = 44100;

// Threshold -20 dB, Ratio 1:4, Affect mids +6 dB: compressor and one band on.
const std::vector<ParameterSetting> kSettings = {{4, 0.63f}, {5, 0.75f}, {2, 0.3f}};

struct Plugin {
  std::unique_ptr<host::Module> module = loadPlugin(SKARNEL_PLUGIN);
  std::unique_ptr<host::Instance> instance = createInstance(*module);
  PluginSettings settings{13, kSettings};
  Plugin() { prepareInstance(*instance, kRate, kBlock, settings); }
};

std::vector<float> signal(size_t frames) {
  std::vector<float> samples(2 * frames);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i / 2) / kRate;
    samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * t) *
                                    (std::fmod(t, 0.25) < 0.05 ? 1.0 : 0.2));
  }
  return samples;
}

void PluginProcessReplacing(benchmark::State& state) {
  Plugin plugin;
  std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
  const auto input = signal(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) {
    left[i] = input[2 * i];
    right[i] = input[2 * i + 1];
  }
  float* ins[] = {left.data(), right.data()};
  float* outs[] = {outLeft.data(), outRight.data()};
  for (auto _ : state) {
    plugin.instance->processReplacing(ins, outs, kBlock);
    benchmark::DoNotOptimize(outLeft.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(PluginProcessReplacing);

void BlockRendererStereo(benchmark::State& state) {
  Plugin plugin;
  BlockRenderer renderer(*plugin.instance, 2, kBlock);
  const auto input = signal(kBlock);
  std::vector<float> output(input.size());
  for (auto _ : state) {
    renderer.process(input.data(), output.data(), kBlock);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BlockRendererStereo);

void ConvertAndDither24(benchmark::State& state) {
  Quantiser quantise(24, true, kDitherSeed);
  const auto input = signal(kBlock);
  std::vector<int32_t> output(input.size());
  for (auto _ : state) {
    quantise.convert(input.data(), output.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(ConvertAndDither24);

void RenderLoopInMemory(benchmark::State& state) {
  Plugin plugin;
  BlockRenderer renderer(*plugin.instance, 2, kBlock);
  Quantiser quantise(24, true, kDitherSeed);
  const auto input = signal(kBlock);
  std::vector<float> output(input.size());
  std::vector<int32_t> words(input.size());
  for (auto _ : state) {
    renderer.process(input.data(), output.data(), kBlock);
    quantise.convert(output.data(), words.data(), output.size());
    benchmark::DoNotOptimize(words.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(RenderLoopInMemory);

void LoudnessMeterStereo(benchmark::State& state) {
  LoudnessMeter meter(2, kRate);
  const auto input = signal(kBlock);
  for (auto _ : state) meter.add(input.data(), kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(LoudnessMeterStereo);

// The parts the render measures side by side: integrated loudness and
// range of both channels, and the true peak of one (of each, in turn).
void LoudnessLevelStereo(benchmark::State& state) {
  LoudnessMeter meter(2, kRate, LoudnessParts::kLevel);
  const auto input = signal(kBlock);
  for (auto _ : state) meter.add(input.data(), kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(LoudnessLevelStereo);

void LoudnessTruePeakMono(benchmark::State& state) {
  LoudnessMeter meter(1, kRate, LoudnessParts::kTruePeak);
  const auto stereo = signal(kBlock);
  std::vector<float> input(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) input[i] = stereo[2 * static_cast<size_t>(i)];
  for (auto _ : state) meter.add(input.data(), kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(LoudnessTruePeakMono);

constexpr size_t kFileFrames = 10 * kRate;

// A 10 s stereo 24-bit WAV in a scratch folder, removed at the end.
struct ScratchFiles {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "skarnel-cli-bench";
  std::string in = (folder / "in.wav").string();
  std::string out = (folder / "out.wav").string();
  ScratchFiles() {
    std::filesystem::create_directories(folder);
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    info.channels = 2;
    info.samplerate = kRate;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    const auto samples = signal(kFileFrames);
    sf_writef_float(file, samples.data(), kFileFrames);
    sf_close(file);
  }
  ~ScratchFiles() { std::filesystem::remove_all(folder); }
};

void CopyFile(benchmark::State& state) {
  const ScratchFiles files;
  std::vector<float> buffer(2 * kBlock);
  for (auto _ : state) {
    SoundFileReader reader(files.in);
    PendingFile pending(files.out);
    SoundFileWriter writer(pending.descriptor(), files.out, reader.format(), 2, kRate, true,
                           kDitherSeed);
    for (int64_t got = 0; (got = reader.read(buffer.data(), kBlock)) > 0;) {
      writer.write(buffer.data(), got);
    }
    writer.close();
    pending.commit(true);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFileFrames));
}
BENCHMARK(CopyFile)->Unit(benchmark::kMillisecond);

void renderTheFile(benchmark::State& state, bool loudness) {
  const ScratchFiles files;
  const auto module = loadPlugin(SKARNEL_PLUGIN);
  const PluginSettings settings{13, kSettings};
  RenderOptions options;
  options.force = true;
  options.measureLoudness = loudness;
  for (auto _ : state) {
    const RenderReport report =
        renderFile(*module, settings, files.in, files.out, {files.in}, options, {}, nullptr);
    benchmark::DoNotOptimize(report.frames);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFileFrames));
}

void RenderFile(benchmark::State& state) { renderTheFile(state, true); }
BENCHMARK(RenderFile)->Unit(benchmark::kMillisecond);

void RenderFileNoLoudness(benchmark::State& state) { renderTheFile(state, false); }
BENCHMARK(RenderFileNoLoudness)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skarnel::cli
