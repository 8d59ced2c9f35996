/*
 * Runs the skarnel command for the tests and supplies what its results are judged against. A
 * typical render test passes testSignal through writeSound to a file, runs the command on it,
 * reads the result with readSound and compares it with renderDirectly. The settings for that
 * comparison come from resolvedValues, which asks the command itself, so both sides use the same
 * normalised values. Refusals take another path: expectRefused compares a snapshot of the folder
 * from before the run with one from after it. Several helpers report through gtest, so they must
 * be called from within a running test.
 */
#include "command_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "skarnel/host.h"

namespace skarnel::cli {

RunResult skarnel(const std::vector<std::string>& args, long fileSizeLimit) {
  return runProgram(SKARNEL_COMMAND, args, fileSizeLimit);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A test programme with something to compress: a tone with bursts of
// noise every 0.1 s, deterministic.
std::vector<float> testSignal(int channels, int frames, int rate) {
  std::vector<float> samples(static_cast<size_t>(channels) * frames);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform. The
    // upper 24 bits are scaled to -1 up to but not including 1: the first step gives 87628868,
    // which becomes 342300 and then about -0.959.
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / (1 << 24) * 2.0 - 1.0;
    // The noise is on for the first 20 ms of each 100 ms and is shared by the channels, while
    // their tones differ: 220 Hz, 330 Hz and so on. With 0.3 of tone and 0.7 of noise the sum
    // stays within full scale.
    const double burst = std::fmod(t, 0.1) < 0.02 ? 0.7 * white : 0.0;
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(0.3 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) + burst);
    }
  }
  return samples;
}

void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion leaves only this function. The calling test goes on and meets the missing
  // file later.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Without clipping, a float beyond full scale would wrap round to the opposite sign when
  // converted to an integer.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(file);
}

Sound readSound(const std::string& path) {
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (file == nullptr) {
    // On failure the test is marked failed and the caller gets an empty Sound with no samples, so
    // it must not index into it unchecked.
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return sound;
  }
  const auto samples = static_cast<size_t>(sound.info.frames * sound.info.channels);
  sound.floats.resize(samples);
  sf_readf_float(file, sound.floats.data(), sound.info.frames);
  // The float read leaves the position at the end, so the file has to be rewound before the same
  // frames are read as integers.
  sf_seek(file, 0, SEEK_SET);
  sound.integers.resize(samples);
  sf_readf_int(file, sound.integers.data(), sound.info.frames);
  sf_close(file);
  return sound;
}

// The plug-in driven directly, the way a host does: rate, block size, every
// parameter set, on, then blocks of 512. Mono feeds both inputs and the
// outputs' mean is the result.
std::vector<float> renderDirectly(const std::vector<float>& input, int channels, int rate,
                                  const std::vector<std::pair<int32_t, float>>& settings) {
  std::string error;
  const auto module = host::Module::load(SKARNEL_PLUGIN, &error);
  if (!module) throw std::runtime_error(error);
  const auto instance = host::Instance::create(*module, &error);
  if (!instance) throw std::runtime_error(error);
  instance->setSampleRate(static_cast<float>(rate));
  instance->setBlockSize(kBlock);
  float values[kParameters];
  // The plug-in's own values come first and the settings overwrite some of them, so an empty list
  // renders at the defaults. All values are then set in index order.
  for (int32_t i = 0; i < kParameters; ++i) values[i] = instance->getParameter(i);
  for (const auto& [index, value] : settings) values[index] = value;
  for (int32_t i = 0; i < kParameters; ++i) instance->setParameter(i, values[i]);
  instance->resume();

  const size_t frames = input.size() / channels;
  std::vector<float> output(input.size());
  std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
  float* ins[] = {inL.data(), inR.data()};
  float* outs[] = {outL.data(), outR.data()};
  for (size_t start = 0; start < frames; start += kBlock) {
    // The last block may be short: 30011 frames make 58 full blocks and one of 315.
    const auto n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - start));
    for (int32_t i = 0; i < n; ++i) {
      inL[i] = input[(start + i) * channels];
      // The last channel of the frame: the right one for stereo, and the only one again for mono.
      inR[i] = input[(start + i) * channels + channels - 1];
    }
    instance->processReplacing(ins, outs, n);
    for (int32_t i = 0; i < n; ++i) {
      if (channels == 2) {
        output[(start + i) * 2] = outL[i];
        output[(start + i) * 2 + 1] = outR[i];
      } else {
        // The mean is formed in double so that it is rounded to float only once, which exact
        // comparisons with the command depend on.
        output[start + i] = static_cast<float>(0.5 * (static_cast<double>(outL[i]) + outR[i]));
      }
    }
  }
  return output;
}

// The normalised values the command sets for these requests, as
// `skarnel params --json` reports them.
std::vector<std::pair<int32_t, float>> resolvedValues(const std::vector<std::string>& requests) {
  std::vector<std::string> args = {"params", "--json"};
  for (const std::string& request : requests) {
    args.push_back("--param");
    args.push_back(request);
  }
  const RunResult run = skarnel(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  std::vector<std::pair<int32_t, float>> values;
  for (const auto& parameter : document["parameters"]) {
    values.emplace_back(parameter["index"].get<int32_t>(), parameter["value"].get<float>());
  }
  return values;
}

std::vector<std::pair<std::string, std::string>> snapshot(const TempFolder& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : folder.list()) {
    // FIFOs, sockets and links by their kind: reading a FIFO would wait.
    const auto status = std::filesystem::symlink_status(folder.path(name));
    files.emplace_back(name, std::filesystem::is_regular_file(status)
                                 ? readBytes(folder.path(name))
                                 : "kind " + std::to_string(static_cast<int>(status.type())));
  }
  return files;
}

std::string commandText(const std::vector<std::string>& args) {
  std::string text = "skarnel";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

void expectRefused(const TempFolder& folder, const Refusal& c, const RunOptions& options) {
  SCOPED_TRACE(commandText(c.args));
  const auto before = snapshot(folder);
  const RunResult run = runProgram(SKARNEL_COMMAND, c.args, options);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  const auto errorLines = lines(run.err);
  // The fatal check protects the indexing below, as a silent run would leave no first line.
  ASSERT_EQ(errorLines.size(), 1u) << run.err;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(errorLines[0].rfind("skarnel: ", 0), 0u) << run.err;
  EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  EXPECT_EQ(snapshot(folder), before) << "no file changed, none left behind";
}

}  // namespace skarnel::cli
