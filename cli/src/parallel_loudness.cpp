#include "skarnel/cli/parallel_loudness.h"

#include <algorithm>
#include <cmath>

namespace skarnel::cli {

namespace {

// Frames a thread is handed at once, and how many such chunks may wait for
// the slowest: about 1.5 MiB of stereo floats.
constexpr size_t kChunkFrames = 16384;
constexpr size_t kMostWaiting = 12;

}  // namespace

ParallelLoudnessMeter::ParallelLoudnessMeter(int channels, int sampleRate) : channels_(channels) {
  chunk_.reserve(kChunkFrames * static_cast<size_t>(channels));
  auto level = std::make_unique<Part>();
  level->meter = std::make_unique<LoudnessMeter>(channels, sampleRate, LoudnessParts::kLevel);
  level->channel = -1;
  parts_.push_back(std::move(level));
  for (int c = 0; c < channels; ++c) {
    auto peak = std::make_unique<Part>();
    peak->meter = std::make_unique<LoudnessMeter>(1, sampleRate, LoudnessParts::kTruePeak);
    peak->channel = c;
    parts_.push_back(std::move(peak));
  }
  for (auto& part : parts_) part->thread = std::thread([this, &part] { work(*part); });
}

ParallelLoudnessMeter::~ParallelLoudnessMeter() { stop(); }

void ParallelLoudnessMeter::add(const float* interleaved, int64_t frames) {
  size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  const size_t full = kChunkFrames * static_cast<size_t>(channels_);
  while (samples > 0) {
    const size_t taken = std::min(samples, full - chunk_.size());
    chunk_.insert(chunk_.end(), interleaved, interleaved + taken);
    interleaved += taken;
    samples -= taken;
    if (chunk_.size() == full) publish();
  }
}

void ParallelLoudnessMeter::publish() {
  if (chunk_.empty()) return;
  auto chunk = std::make_shared<const std::vector<float>>(std::move(chunk_));
  chunk_ = {};
  chunk_.reserve(kChunkFrames * static_cast<size_t>(channels_));
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return std::all_of(parts_.begin(), parts_.end(),
                       [](const auto& part) { return part->waiting.size() < kMostWaiting; });
  });
  for (auto& part : parts_) part->waiting.push_back(chunk);
  changed_.notify_all();
}

void ParallelLoudnessMeter::work(Part& part) {
  std::vector<float> channel;
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return finished_ || !part.waiting.empty(); });
      if (part.waiting.empty()) return;
      chunk = std::move(part.waiting.front());
      part.waiting.pop_front();
    }
    changed_.notify_all();
    const auto frames = static_cast<int64_t>(chunk->size() / static_cast<size_t>(channels_));
    if (part.channel < 0) {
      part.meter->add(chunk->data(), frames);
    } else {
      channel.resize(static_cast<size_t>(frames));
      for (int64_t i = 0; i < frames; ++i) {
        channel[static_cast<size_t>(i)] =
            (*chunk)[static_cast<size_t>(i * channels_ + part.channel)];
      }
      part.meter->add(channel.data(), frames);
    }
  }
}

void ParallelLoudnessMeter::stop() {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  for (auto& part : parts_) {
    if (part->thread.joinable()) part->thread.join();
  }
}

Loudness ParallelLoudnessMeter::result() {
  publish();
  stop();
  Loudness loudness = parts_.front()->meter->result();
  double peak = -HUGE_VAL;
  for (size_t i = 1; i < parts_.size(); ++i) {
    peak = std::max(peak, parts_[i]->meter->result().truePeakDbtp);
  }
  loudness.truePeakDbtp = peak;
  return loudness;
}

}  // namespace skarnel::cli
