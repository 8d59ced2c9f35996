// A progress bar on a terminal for one render or a batch running at once:
// overall progress and the share of each file in work. Render threads only
// store counts; one thread of the bar's own redraws the line ten times a
// second. Lines printed through the bar (summaries, errors) clear it first,
// so the two never tear each other.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace skarnel::cli {

class ProgressBar {
 public:
  // With `enabled` false nothing is drawn and print() just prints.
  ProgressBar(std::ostream& terminal, bool enabled, size_t files);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // [render thread] File `index` has begun, got so far (of `totalFrames`,
  // 0 if unknown, with `clipped` samples so far), or is done.
  void begin(size_t index, const std::string& name);
  void advance(size_t index, int64_t framesDone, int64_t totalFrames, uint64_t clipped = 0);
  void end(size_t index);

  // [any thread] Prints one line to `stream`, clearing the bar first.
  void print(std::ostream& stream, const std::string& line);

  // The bar's text for a width, `elapsed` seconds after the start; public
  // for tests.
  std::string render(size_t width, double elapsed);

 private:
  struct Task {
    std::string name;  // written before `state` becomes active
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<uint64_t> clipped{0};
    std::atomic<int> state{0};  // 0 waiting, 1 active, 2 ended
  };
  void run();
  void drawLocked();
  void clearLocked();

  std::ostream& terminal_;
  bool enabled_;
  std::vector<std::unique_ptr<Task>> tasks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

// True if stderr is a terminal.
bool stderrIsTerminal();
// The terminal's width in columns (80 if it cannot be told).
size_t terminalWidth();

}  // namespace skarnel::cli
