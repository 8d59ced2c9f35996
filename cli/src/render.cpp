/*
 * Renders sound files through a plug-in, one by one or as a batch on several threads, and words
 * the result for the user. Audio goes block by block from the reader through BlockRenderer to the
 * writer, while levels and loudness are gathered from both sides. The output is a pending file
 * that is committed last, after the checks of the finished render. renderBatch shares its entries
 * out among threads, each render with an instance of its own, and merges the outcomes into one
 * exit code.
 */
#include "skarnel/cli/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/parallel_loudness.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

// BlockRenderer has two input and two output buffers, so more channels would have nowhere to go.
constexpr int kMaxChannels = 2;

std::string channelWord(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// Called between blocks, so a cancel takes effect after the current block at the latest. The
// exception leaves renderFile before the commit. A null pointer means the render cannot be
// cancelled.
void stopIfCancelled(const std::atomic<bool>* cancel, const std::string& output) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
    throw Failure(kExitInterrupted, output + ": interrupted; nothing written");
  }
}

std::string truncationText(const std::string& input, int64_t claimed, int64_t held) {
  return input + ": truncated: its header claims " + std::to_string(claimed) +
         " frames, it holds " + std::to_string(held);
}

// 3.5 is shown as "3.5x" and 12 as "12x": from 10 on the decimal is dropped.
std::string speedText(double speed) {
  return (speed >= 10.0 ? formatFixed(speed, 0) : formatFixed(speed, 1)) + "x real time";
}

}  // namespace

// One allocation holds four blocks. With a block size of 512 the inputs start at 0 and 512 and the
// outputs at 1024 and 1536. The pointers lead into buffers_, which must not be resized afterwards.
BlockRenderer::BlockRenderer(const host::Instance& instance, int channels, int32_t blockSize)
    : instance_(instance),
      channels_(channels),
      buffers_(4 * static_cast<size_t>(blockSize)),
      inputs_{buffers_.data(), buffers_.data() + blockSize},
      outputs_{buffers_.data() + 2 * static_cast<size_t>(blockSize),
               buffers_.data() + 3 * static_cast<size_t>(blockSize)} {}

// Splits interleaved samples into one buffer per channel for the plug-in and joins its output
// again. frames must not exceed the block size given to the constructor, or one channel runs into
// the next.
void BlockRenderer::process(const float* input, float* output, int32_t frames) {
  float* const inLeft = inputs_[0];
  float* const inRight = inputs_[1];
  const float* const outLeft = outputs_[0];
  const float* const outRight = outputs_[1];
  if (channels_ == 2) {
    for (int32_t i = 0; i < frames; ++i) {
      inLeft[i] = input[2 * i];
      inRight[i] = input[2 * i + 1];
    }
  } else {
    // The plug-in is run in stereo even for a mono file, with the same signal on both sides.
    for (int32_t i = 0; i < frames; ++i) inLeft[i] = inRight[i] = input[i];
  }
  instance_.processReplacing(inputs_, outputs_, frames);
  if (channels_ == 2) {
    for (int32_t i = 0; i < frames; ++i) {
      output[2 * i] = outLeft[i];
      output[2 * i + 1] = outRight[i];
    }
  } else {
    // Both outputs of a mono signal are alike for a symmetric effect; the
    // mean keeps what an asymmetric one does to each.
    for (int32_t i = 0; i < frames; ++i) {
      // Added in double, so two large floats cannot overflow before they are halved.
      output[i] = static_cast<float>(0.5 * (static_cast<double>(outLeft[i]) + outRight[i]));
    }
  }
}

std::string RenderReport::summary() const {
  std::string text = input + " -> " + output + ": " + formatFixed(audioSeconds(), 1) + " s, " +
                     std::to_string(sampleRate) + " Hz " + channelWord(channels) + ", " +
                     describeFormat(format) + (formatNote.empty() ? "" : " (" + formatNote + ")") +
                     (dithered ? " (dithered)" : "") + ", ";
  text += keepsOvers ? std::to_string(clipped) + " over full scale (kept)"
                     : std::to_string(clipped) + " clipped";
  if (inputNonFinite > 0 || outputNonFinite > 0) {
    text += ", " + std::to_string(inputNonFinite) + " non-finite in, " +
            std::to_string(outputNonFinite) + " out";
  }
  if (warmUpFrames > 0) {
    text += ", " + formatFixed(static_cast<double>(warmUpFrames) / sampleRate, 1) + " s warm-up";
  }
  return text + ", " + speedText(speed());
}

std::string RenderReport::levelsLine() const {
  return "levels: in peak " + formatDb(inputLevels.peakDb()) + " dBFS, RMS " +
         formatDb(inputLevels.rmsDb()) + " dBFS, " + std::to_string(inputLevels.fullScale()) +
         " at full scale; out peak " + formatDb(outputLevels.peakDb()) + " dBFS, RMS " +
         formatDb(outputLevels.rmsDb()) + " dBFS, " + std::to_string(clipped) +
         (keepsOvers ? " over full scale" : " clipped");
}

std::string RenderReport::loudnessLine() const {
  // The empty string tells renderBatch to leave the line out.
  if (!inputLoudness || !outputLoudness) return "";
  return "loudness: in " + loudnessText(*inputLoudness) + "; out " + loudnessText(*outputLoudness);
}

// The order is a contract with warnings(): non-finite samples, then the header's claim, then the
// shrunken file. A negative headerFrames or openedFrames means that there was no such fault.
std::vector<std::string> RenderReport::inputFaults() const {
  std::vector<std::string> faults;
  if (inputNonFinite > 0) {
    faults.push_back(input + ": " + std::to_string(inputNonFinite) +
                     " input samples are not finite (NaN or infinite)");
  }
  if (headerFrames >= 0) faults.push_back(truncationText(input, headerFrames, frames));
  if (openedFrames >= 0) {
    faults.push_back(input + ": shrank during the render: it held " + std::to_string(openedFrames) +
                     " frames when opened, " + std::to_string(frames) + " were there to read");
  }
  return faults;
}

std::vector<std::string> RenderReport::warnings() const {
  std::vector<std::string> lines;
  const std::vector<std::string> faults = inputFaults();
  // This iterator steps through inputFaults() under the same conditions in the same order. A fault
  // added or moved in one of the two methods must be changed in the other too, or texts get the
  // wrong ending or the iterator runs past the end.
  auto fault = faults.begin();
  if (inputNonFinite > 0) {
    lines.push_back("warning: " + *fault++ + "; " + std::to_string(outputNonFinite) +
                    " output samples are not either" +
                    (keepsOvers ? " (kept)" : " (written as 0 or full scale)"));
  } else if (outputNonFinite > 0) {
    // Non-finite output from finite input is laid to the plug-in. It is no input fault, so the
    // iterator stays put and --strict does not refuse it.
    lines.push_back("warning: " + output + ": the plug-in gave " + std::to_string(outputNonFinite) +
                    " non-finite samples (NaN or infinite)");
  }
  if (headerFrames >= 0) lines.push_back("warning: " + *fault++ + "; rendered what is there");
  if (openedFrames >= 0) lines.push_back("warning: " + *fault++ + "; the output is short");
  return lines;
}

// Refusals that need only the file's header come first, then the instance, the warm-up, the render
// and the commit. An exception on the way leaves through the pending file before it is committed.
RenderReport renderFile(const host::Module& module, const PluginSettings& settings,
                        const std::string& input, const std::string& output,
                        const std::vector<std::string>& allInputs, const RenderOptions& options,
                        const RenderProgress& progress, const std::atomic<bool>* cancel) {
  const auto started = std::chrono::steady_clock::now();
  checkOutputAllowed(output, allInputs, options.force, true);

  SoundFileReader reader(input);
  // A truncation known from the header is refused here, before any rendering; the strict check
  // near the end finds what shows only while reading.
  if (options.strict && reader.claimedFrames() >= 0) {
    throw fileError(truncationText(input, reader.claimedFrames(), reader.frames()) +
                    "; nothing written (--strict)");
  }
  const int channels = reader.channels();
  if (channels < 1 || channels > kMaxChannels) {
    throw fileError(input + ": has " + std::to_string(channels) +
                    " channels; skarnel renders mono and stereo files only");
  }
  SoundFormat format = chooseOutputFormat(reader.format(), channels, reader.sampleRate(),
                                          options.format, options.bitDepth, output);
  // Sizes past what a header of 32 bits tells: decided before any work.
  std::string formatNote;
  if (!isStreamTarget(output)) {
    // -1 stands for a length that is not known beforehand.
    format = fitOutputSize(format, channels, reader.knowsLength() ? reader.frames() : -1, output,
                           formatNote);
  }

  // A stream takes a format that can be streamed unless one is asked for
  // (--format, or the name's extension): plain WAV at the same depth.
  const std::string extension = std::filesystem::path(output).extension().string();
  // "take.wav" has the extension ".wav", looked up as "wav". A lone "." is too short to count, and
  // an extension that names no format is not a request either.
  const bool askedFor = !options.format.empty() ||
                        (extension.size() > 1 && majorFormatFor(extension.substr(1)).has_value());
  // WAV steps in only if it can be streamed with the same subtype, channels and rate. Otherwise
  // the format stays and the next check refuses it.
  if (isPipeTarget(output) && !askedFor && !canStream(format, channels, reader.sampleRate()) &&
      canStream({SF_FORMAT_WAV, format.subtype}, channels, reader.sampleRate())) {
    format.major = SF_FORMAT_WAV;
  }
  if (isPipeTarget(output) && !canStream(format, channels, reader.sampleRate())) {
    throw fileError(output + ": " + majorFormatName(format.major) +
                    " cannot be written as a stream; give --format " +
                    joinList(streamingFormatNames(), " or "));
  }

  const auto instance = createInstance(module);
  prepareInstance(*instance, static_cast<float>(reader.sampleRate()), options.blockSize, settings);
  BlockRenderer renderer(*instance, channels, options.blockSize);

  const int bits = integerBits(format.subtype);
  // The automatic mode dithers integer formats up to 16 bits: 16 does, 24 does not, and a format
  // whose integerBits is 0 does not.
  const bool dither = options.dither == DitherMode::kOn ||
                      (options.dither == DitherMode::kAuto && bits > 0 && bits <= 16);
  // Declared before the writer, so it is destroyed after it and its descriptor outlasts the
  // writer's use.
  PendingFile pending(output, true);
  std::optional<int64_t> pipeFrames;
  // Three cases reach the writer: empty for a target that is no pipe, -1 for a pipe of unknown
  // length, else the frame count.
  if (isPipeTarget(output)) pipeFrames = reader.knowsLength() ? reader.frames() : -1;
  SoundFileWriter writer(pending.descriptor(), output, format, channels, reader.sampleRate(),
                         dither, kDitherSeed, pipeFrames, options.encoder);

  RenderReport report;
  report.input = input;
  report.output = output;
  report.channels = channels;
  report.sampleRate = reader.sampleRate();
  report.format = format;
  report.formatNote = formatNote;
  if (options.collectLevels) report.levels.emplace(reader.sampleRate(), channels, reader.frames());

  // Beside the render, on threads of their own.
  std::optional<ParallelLoudnessMeter> inputMeter;
  std::optional<ParallelLoudnessMeter> outputMeter;
  // The two meters are made together, so later tests of inputMeter speak for outputMeter as well.
  if (options.measureLoudness) {
    try {
      inputMeter.emplace(channels, reader.sampleRate());
      outputMeter.emplace(channels, reader.sampleRate());
    } catch (const Failure&) {
      throw fileError(input + ": loudness cannot be measured at " +
                      std::to_string(reader.sampleRate()) + " Hz; render it with --no-loudness");
    }
  }

  const size_t samples = static_cast<size_t>(options.blockSize) * static_cast<size_t>(channels);
  std::vector<float> in(samples);
  std::vector<float> out(samples);

  // The warm-up: the input's start, read once and kept, heard by the
  // instance and its output dropped; the render then begins from the start.
  std::vector<float> start;
  // 0.5 s at 44100 Hz are 22050 frames. In blocks of 512 that makes 43 full blocks and a last one
  // of 34.
  const auto wanted =
      static_cast<int64_t>(std::llround(options.warmUpSeconds * reader.sampleRate()));
  while (report.warmUpFrames < wanted) {
    stopIfCancelled(cancel, output);
    const int64_t got =
        reader.read(in.data(), std::min<int64_t>(options.blockSize, wanted - report.warmUpFrames));
    // An input shorter than the warm-up ends it early, and warmUpFrames then tells what was really
    // heard.
    if (got == 0) break;
    // The samples are kept because the reader is not wound back, which a piped input would not
    // allow.
    start.insert(start.end(), in.begin(), in.begin() + got * channels);
    renderer.process(in.data(), out.data(), static_cast<int32_t>(got));
    report.warmUpFrames += got;
  }
  size_t replayed = 0;  // samples of `start` rendered
  // Gives the kept start first and then goes on with the reader, which stands just behind it. The
  // start and the buffer both hold whole frames, so dividing by channels is exact. The last kept
  // block may be short, such as 34 frames, without ending the render; only 0 does.
  const auto next = [&]() -> int64_t {
    if (replayed < start.size()) {
      const size_t count = std::min(samples, start.size() - replayed);
      std::copy_n(start.begin() + static_cast<std::ptrdiff_t>(replayed), count, in.begin());
      replayed += count;
      return static_cast<int64_t>(count) / channels;
    }
    return reader.read(in.data(), options.blockSize);
  };

  for (;;) {
    stopIfCancelled(cancel, output);
    const int64_t got = next();
    if (got == 0) break;
    // Counted on the real pass only, so samples also heard in the warm-up are not counted twice.
    for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(channels); ++i) {
      if (!std::isfinite(in[i])) ++report.inputNonFinite;
    }
    renderer.process(in.data(), out.data(), static_cast<int32_t>(got));
    writer.write(out.data(), got);
    report.inputLevels.add(in.data(), static_cast<size_t>(got) * static_cast<size_t>(channels));
    report.outputLevels.add(out.data(), static_cast<size_t>(got) * static_cast<size_t>(channels));
    if (report.levels) report.levels->add(in.data(), out.data(), got);
    if (inputMeter) {
      inputMeter->add(in.data(), got);
      outputMeter->add(out.data(), got);
    }
    report.frames += got;
    if (progress) progress(report.frames, reader.frames(), writer.clipped());
  }
  instance->suspend();
  // The writer is closed before its counts go into the report and before the commit, so that what
  // it still holds reaches the pending file first.
  writer.close();
  if (report.levels) report.levels->finish();
  report.dithered = writer.dithers();
  report.clipped = writer.clipped();
  report.keepsOvers = writer.keepsOvers();
  report.outputNonFinite = writer.nonFinite();
  if (inputMeter) {
    report.inputLoudness = inputMeter->result();
    report.outputLoudness = outputMeter->result();
  }
  // At most one of the two fields is set. A header claiming 1000 frames with 800 read sets
  // headerFrames to 1000, and the shrink test is not reached.
  if (reader.claimedFrames() > report.frames) {
    report.headerFrames = reader.claimedFrames();
  } else if (reader.knowsLength() && report.frames < reader.frames()) {
    // The input shrank while it was read.
    report.openedFrames = reader.frames();
  }
  if (options.strict) {
    const std::vector<std::string> faults = report.inputFaults();
    // The message tells the first fault only. This must stay ahead of the commit, which would put
    // the file in place.
    if (!faults.empty()) {
      throw fileError(
          faults.front() +
          (pending.streams() ? "; the stream's audio is not to be used" : "; nothing written") +
          " (--strict)");
    }
  }
  // The render's own time: the picture drawn before the commit is not part of it.
  auto pictureTime = std::chrono::steady_clock::duration::zero();
  if (options.beforeCommit) {
    const auto pictureStarted = std::chrono::steady_clock::now();
    // An exception from the callback also prevents the commit. report.seconds is not set yet at
    // this point, so the callback cannot rely on it.
    options.beforeCommit(report);
    pictureTime = std::chrono::steady_clock::now() - pictureStarted;
  }
  pending.commit(options.force);
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started - pictureTime)
          .count();
  return report;
}

// Folder "out", input "in/a.wav" and no format give "out/a.wav". Inputs of the same file name from
// different folders get the same path, and nothing here tells them apart.
std::string outputPathIn(const std::string& folder, const std::string& input,
                         const std::string& format) {
  std::filesystem::path name = std::filesystem::path(input).filename();
  if (!format.empty()) {
    if (const auto major = majorFormatFor(format)) {
      // "opus" is handled by name because extensionFor is given the major format alone. A format
      // that is not known leaves the extension as it is.
      name.replace_extension(format == "opus" ? "opus" : extensionFor(*major));
    }
  }
  return (std::filesystem::path(folder) / name).string();
}

int renderBatch(const host::Module& module, const PluginSettings& settings,
                const std::vector<BatchEntry>& entries, const RenderOptions& options, int jobs,
                bool quiet, ProgressBar& progress, std::ostream& out, std::ostream& err,
                const std::atomic<bool>* cancel, std::vector<RenderReport>* reports,
                std::vector<FailedRender>* failures) {
  const auto started = std::chrono::steady_clock::now();
  // The per-entry vectors get their full size before the threads start. Each thread writes only
  // the slots of the index it took, so they need no lock.
  std::vector<std::optional<RenderReport>> finished(entries.size());
  std::vector<std::string> inputs;
  for (const BatchEntry& entry : entries) inputs.push_back(entry.input);

  std::vector<int> codes(entries.size(), kExitOk);
  std::vector<std::string> reasons(entries.size());
  std::vector<double> audioSeconds(entries.size(), 0.0);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (;;) {
      // Each index is handed out once, whichever thread asks. The counter runs past the end, as
      // each thread takes one index too many before it returns.
      const size_t i = next.fetch_add(1);
      if (i >= entries.size()) return;
      const BatchEntry& entry = entries[i];
      try {
        // After a cancel the entries not yet begun still pass through here, so each gets its own
        // code and reason instead of counting as done.
        if (cancel != nullptr && cancel->load()) {
          throw Failure(kExitInterrupted, entry.output + ": interrupted; nothing written");
        }
        progress.begin(i, std::filesystem::path(entry.input).filename().string());
        const RenderReport report = renderFile(
            module, settings, entry.input, entry.output, inputs, options,
            [&](int64_t done, int64_t total, uint64_t clipped) {
              progress.advance(i, done, total, clipped);
            },
            cancel);
        audioSeconds[i] = report.audioSeconds();
        // Ended before the lines are printed, so the next redraw counts the file as finished.
        progress.end(i);
        for (const std::string& warning : report.warnings()) {
          progress.print(err, "skarnel: " + warning);
        }
        if (!quiet) {
          progress.print(out, report.summary());
          progress.print(out, "  " + report.levelsLine());
          if (!report.loudnessLine().empty()) progress.print(out, "  " + report.loudnessLine());
        }
        finished[i] = report;
      } catch (const Failure& failure) {
        codes[i] = failure.code();
        reasons[i] = failure.what();
        progress.end(i);
        progress.print(err, std::string("skarnel: ") + failure.what());
      } catch (const std::exception& failure) {
        codes[i] = kExitFailed;
        reasons[i] = entry.input + ": " + failure.what();
        progress.end(i);
        progress.print(err, "skarnel: " + entry.input + ": " + failure.what());
      }
    }
  };
  // 8 jobs for 3 entries give 3 threads, and 0 jobs give 1. The calling thread is one of them,
  // which is why the loop that starts workers begins at 1.
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1,
                                            std::max<size_t>(entries.size(), 1));
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // After the joins the slots can be read without a lock. An early return or an exception before
  // this would destroy running threads and end the program.
  for (std::thread& worker : workers) worker.join();

  if (reports != nullptr) {
    // Reports come out in the order of the entries, not in the order in which they finished;
    // failed ones are left out.
    for (auto& report : finished) {
      if (report) reports->push_back(std::move(*report));
    }
  }
  if (failures != nullptr) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (codes[i] != kExitOk) failures->push_back({entries[i], reasons[i]});
    }
  }
  size_t failed = 0;
  int code = kExitOk;
  double totalAudio = 0.0;
  for (size_t i = 0; i < entries.size(); ++i) {
    totalAudio += audioSeconds[i];
    if (codes[i] == kExitOk) continue;
    ++failed;
    if (codes[i] == kExitInterrupted) {
      code = kExitInterrupted;
    } else if (code != kExitInterrupted) {
      // One kind of failure keeps its code, and different kinds become kExitFailed. With codes A,
      // A, B the result goes A, A, kExitFailed and stays there, unless an interrupted entry
      // follows, which overrides everything.
      code = (code == kExitOk || code == codes[i]) ? codes[i] : kExitFailed;
    }
  }
  if (entries.size() > 1 && !quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string line = "rendered " + std::to_string(entries.size() - failed) + " of " +
                       std::to_string(entries.size()) + " files in " + formatFixed(seconds, 1) +
                       " s";
    // Audio of all finished files over the time on the clock: 600 s rendered in 20 s are 30 times
    // real time, threads side by side included.
    if (seconds > 0.0) line += ", " + speedText(totalAudio / seconds);
    if (failed > 0) line += "; " + std::to_string(failed) + " failed";
    progress.print(out, line);
  }
  return code;
}

}  // namespace skarnel::cli
