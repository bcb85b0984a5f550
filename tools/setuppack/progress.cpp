/*
 * Keeps a one-line progress display on stderr while a single thread works. The newest Progress on
 * a thread is its current one, and ProgressWatch finds it there and lends it a descriptor whose
 * position counts as work done. A ticker thread redraws between updates, so mutex_ guards the
 * fields that both threads use.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace setuppack {

namespace {
const uint64_t kWorthShowing = 1 << 20;  // below a megabyte the tool is done before one could read it
// One thread does the work; the ticker only reads the handle's position.
thread_local Progress* gCurrent = nullptr;

std::string Megabytes(uint64_t bytes) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f MB", bytes / 1048576.0);
  return buf;
}
}  // namespace

// The previous Progress is remembered in outer_ and restored by the destructor, so nested objects
// must end in reverse order.
Progress::Progress(const std::string& what, uint64_t total)
    : what_(what), total_(total), shown_(total >= kWorthShowing && isatty(2)), outer_(gCurrent) {
  gCurrent = this;
  if (shown_) ticker_ = std::thread(&Progress::Tick, this);
}

Progress::~Progress() {
  if (shown_) {
    {
      // The lock is released before join, because Tick needs it to wake and see stop_.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
  }
  gCurrent = outer_;
}

Progress* Progress::Current() { return gCurrent; }

void Progress::Update(uint64_t done, const std::string& item) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = done;
  item_ = item;
  phase_.clear();
  Draw();
}

void Progress::Phase(const std::string& phase) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = phase;
  Draw();
}

// Expects mutex_ to be held. With 3 MB done, 1 MB within the watched handle and a total of 8 MB it
// shows 50%; the sum is capped at the total.
void Progress::Draw() {
  uint64_t within = 0;
  if (watched_ >= 0) {
    // A zero step from the current position reports it without moving the handle.
    off_t at = lseek(watched_, 0, SEEK_CUR);
    if (at > 0) within = (uint64_t)at;
  }
  uint64_t done = done_ + within;
  if (done > total_) done = total_;
  unsigned percent = total_ ? (unsigned)(done * 100 / total_) : 100;
  std::string line = what_ + " " + std::to_string(percent) + "% " + item_;
  if (!phase_.empty()) line += " (" + phase_ + ")";
  if (within) line += " " + Megabytes(within);
  fprintf(stderr, "\r\033[K%s", line.c_str());
  fflush(stderr);
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Waiting releases the mutex, so updates get through; an early wake-up just redraws.
    wake_.wait_for(lock, std::chrono::milliseconds(250));
    if (!stop_) Draw();
  }
}

// With no visible display progress_ becomes null, which turns the destructor into a no-op.
ProgressWatch::ProgressWatch(int fd) : progress_(Progress::Current()) {
  if (!progress_ || !progress_->shown_) {
    progress_ = nullptr;
    return;
  }
  std::lock_guard<std::mutex> lock(progress_->mutex_);
  progress_->watched_ = fd;
}

ProgressWatch::~ProgressWatch() {
  if (!progress_) return;
  std::lock_guard<std::mutex> lock(progress_->mutex_);
  // Stops Draw from querying a descriptor that its owner may close next.
  progress_->watched_ = -1;
}

}  // namespace setuppack
