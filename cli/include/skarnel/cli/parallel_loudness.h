// The loudness of one signal measured beside the render, on threads of its
// own: integrated loudness and range on one, the true peak of every channel
// on another. The render hands over blocks and goes on; the figures are
// the same as one meter on the calling thread gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "skarnel/cli/loudness.h"

namespace skarnel::cli {

class ParallelLoudnessMeter {
 public:
  // Throws a Failure, before any thread starts, if libebur128 does not take the rate.
  ParallelLoudnessMeter(int channels, int sampleRate);
  // Stops the threads, also when the render failed.
  ~ParallelLoudnessMeter();
  ParallelLoudnessMeter(const ParallelLoudnessMeter&) = delete;
  ParallelLoudnessMeter& operator=(const ParallelLoudnessMeter&) = delete;

  // Interleaved frames, copied; waits only when the threads are far behind.
  void add(const float* interleaved, int64_t frames);
  // Waits for the threads to measure everything added.
  Loudness result();

 private:
  using Chunk = std::shared_ptr<const std::vector<float>>;
  struct Part {
    std::unique_ptr<LoudnessMeter> meter;
    std::deque<Chunk> waiting;
    std::thread thread;
  };
  void publish();
  void work(Part& part);
  void stop();

  int channels_;
  std::vector<float> chunk_;  // filling
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace skarnel::cli
