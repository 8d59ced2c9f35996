/*
 * Shows the progress of one or more files as a single line on a terminal, redrawn by a thread of
 * its own. Rendering threads leave their numbers in atomics, one task for each file, and the
 * drawing thread gathers them at each tick. A mutex covers the terminal, the task names and the
 * stop flag, so printed lines and the bar do not mix. A task goes from state 0 to 1 at begin and
 * to 2 at end.
 */
#include "skarnel/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace skarnel::cli {

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 24;

// Cut, not rounded: 0.999 shows as 99%, so 100% means the whole is done.
std::string percent(double fraction) {
  return std::to_string(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0)) + "%";
}

// "0:07", "12:30", "1:02:03".
std::string clockText(double seconds) {
  // 3723 seconds give 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, shown as "1:02:03". A
  // negative time counts as 0.
  const auto total = static_cast<long long>(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

size_t terminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

ProgressBar::ProgressBar(std::ostream& terminal, bool enabled, size_t files)
    : terminal_(terminal), enabled_(enabled), started_(std::chrono::steady_clock::now()) {
  // The list is filled before the thread starts and keeps its size afterwards, so the other
  // methods index it without the lock.
  for (size_t i = 0; i < files; ++i) tasks_.push_back(std::make_unique<Task>());
  if (enabled_) thread_ = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar() {
  {
    // The flag is set under the mutex so that the wait in run cannot miss it. The lock is let go
    // before the join, because run needs it to leave its loop.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  clearLocked();
}

void ProgressBar::begin(size_t index, const std::string& name) {
  Task& task = *tasks_.at(index);
  {
    std::lock_guard lock(mutex_);
    task.name = name;
  }
  task.state.store(1);
}

// Takes no lock, so a render is not held up by drawing. A redraw may mix numbers of two calls,
// which the next one puts right.
void ProgressBar::advance(size_t index, int64_t framesDone, int64_t totalFrames, uint64_t clipped) {
  Task& task = *tasks_.at(index);
  task.clipped.store(clipped, std::memory_order_relaxed);
  task.total.store(totalFrames, std::memory_order_relaxed);
  task.done.store(framesDone, std::memory_order_relaxed);
}

void ProgressBar::end(size_t index) { tasks_.at(index)->state.store(2); }

void ProgressBar::print(std::ostream& stream, const std::string& line) {
  std::lock_guard lock(mutex_);
  // The bar is wiped first so that the line starts on an empty row; the next tick draws it again
  // below.
  clearLocked();
  stream << line << '\n' << std::flush;
}

std::string ProgressBar::render(size_t width, double elapsed) {
  double overall = 0.0;
  size_t ended = 0;
  uint64_t clipped = 0;
  std::string active;
  for (const auto& task : tasks_) {
    clipped += task->clipped.load(std::memory_order_relaxed);
    const int state = task->state.load();
    if (state == 2) {
      overall += 1.0;
      ++ended;
    } else if (state == 1) {
      const int64_t total = task->total.load(std::memory_order_relaxed);
      // A total of 0 or less, as for an input of unknown length, counts as no progress until the
      // task ends.
      const double share =
          total > 0 ? static_cast<double>(task->done.load(std::memory_order_relaxed)) / total : 0.0;
      overall += std::clamp(share, 0.0, 1.0);
      active += "  ";
      active += task->name;
      if (tasks_.size() > 1) {
        active += ' ';
        active += percent(share);
      }
    }
  }
  if (!tasks_.empty()) overall /= static_cast<double>(tasks_.size());
  const auto filled = static_cast<size_t>(overall * kBarCells);
  std::string line = "[";
  line += std::string(filled, '#');
  line += std::string(kBarCells - filled, '-');
  line += "] ";
  line += percent(overall);
  if (tasks_.size() > 1) {
    line += "  " + std::to_string(ended) + "/" + std::to_string(tasks_.size()) + " files";
  }
  line += "  " + clockText(elapsed) + " elapsed";
  // The time left at the pace so far, once there is a pace to go by.
  if (overall > 0.01 && elapsed > 0.5) {
    // With 0.25 done after 10 s, 10 * 0.75 / 0.25 gives 30 s left.
    line += ", " + clockText(elapsed * (1.0 - overall) / overall) + " left";
  }
  line += ", " + std::to_string(clipped) + " clipped";
  line += active;
  // One column stays free so that the line does not wrap; after a wrap, '\r' would return only to
  // the start of the last row.
  if (width > 1 && line.size() > width - 1) line.resize(width - 1);
  return line;
}

void ProgressBar::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The wait gives up the mutex, which lets begin and print in between redraws, and ends early
    // when the destructor notifies.
    wake_.wait_for(lock, kRedrawPeriod, [this] { return stopping_; });
    if (!stopping_) drawLocked();
  }
}

void ProgressBar::drawLocked() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  terminal_ << '\r' << render(terminalWidth(), elapsed) << "\033[K" << std::flush;
  drawn_ = true;
}

void ProgressBar::clearLocked() {
  // With the bar disabled nothing is ever drawn, so no escape codes reach the stream.
  if (!drawn_) return;
  terminal_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace skarnel::cli
