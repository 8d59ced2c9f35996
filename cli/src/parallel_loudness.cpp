/*
 * Measures loudness on two worker threads, one for level and one for true peak, each fed the same
 * audio. The caller's samples gather into chunks, which both queues share by pointer; one mutex
 * and one condition variable serve the queues and the finish flag. Asking for the result ends the
 * measurement, so it has to follow the last samples.
 */
#include "skarnel/cli/parallel_loudness.h"

#include <algorithm>

namespace skarnel::cli {

namespace {

// Frames a thread is handed at once, and how many such chunks may wait for
// the slowest: about 1.5 MiB of stereo floats.
constexpr size_t kChunkFrames = 16384;
constexpr size_t kMostWaiting = 12;

}  // namespace

ParallelLoudnessMeter::ParallelLoudnessMeter(int channels, int sampleRate) : channels_(channels) {
  chunk_.reserve(kChunkFrames * static_cast<size_t>(channels));
  for (const LoudnessParts measured : {LoudnessParts::kLevel, LoudnessParts::kTruePeak}) {
    auto part = std::make_unique<Part>();
    part->meter = std::make_unique<LoudnessMeter>(channels, sampleRate, measured);
    parts_.push_back(std::move(part));
  }
  // Threads start only once parts_ is full: each lambda refers to its element in place, which a
  // later push_back could move.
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
    // In stereo, 20000 frames are 40000 samples: 32768 go out and 7232 stay for the next call.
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
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return finished_ || !part.waiting.empty(); });
      // The flag alone does not end the loop; chunks still queued are measured first.
      if (part.waiting.empty()) return;
      chunk = std::move(part.waiting.front());
      part.waiting.pop_front();
    }
    // Wakes all, since the other worker waits on the same condition as a publisher held up by a
    // full queue.
    changed_.notify_all();
    part.meter->add(chunk->data(),
                    static_cast<int64_t>(chunk->size() / static_cast<size_t>(channels_)));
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
  // The partial chunk must be queued before the workers are told to finish; after the joins the
  // meters can be read without the lock.
  publish();
  stop();
  Loudness loudness = parts_[0]->meter->result();
  loudness.truePeakDbtp = parts_[1]->meter->result().truePeakDbtp;
  return loudness;
}

}  // namespace skarnel::cli
