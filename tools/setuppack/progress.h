// A progress line on standard error, shown only when that is a terminal and
// the work is large enough to be worth watching. While an item runs, the
// line is redrawn a few times a second with the bytes that a watched handle
// has taken so far, so that a large entry shows movement of its own.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace setuppack {

class Progress {
 public:
  // total: the bytes of all items, in the unit of Update's done (unpacked
  // bytes wherever a watched handle is written).
  Progress(const std::string& what, uint64_t total);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // The next item starts at done bytes of the total.
  void Update(uint64_t done, const std::string& item);
  // What the current item is doing ("compressing"), shown behind its name.
  void Phase(const std::string& phase);
  // The innermost Progress that is alive, or null.
  static Progress* Current();

 private:
  friend class ProgressWatch;
  void Draw();  // with mutex_ held
  void Tick();

  std::string what_;
  uint64_t total_;
  bool shown_;
  Progress* outer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  uint64_t done_ = 0;
  std::string item_, phase_;
  int watched_ = -1;  // a handle whose file position is the current item's bytes so far
  std::thread ticker_;
};

// While alive, the position of fd (bytes written to, or read from, it so
// far) counts as the current item's progress in the innermost Progress.
class ProgressWatch {
 public:
  explicit ProgressWatch(int fd);
  ~ProgressWatch();
  ProgressWatch(const ProgressWatch&) = delete;
  ProgressWatch& operator=(const ProgressWatch&) = delete;

 private:
  Progress* progress_;
};

}  // namespace setuppack
