// A progress line on standard error, shown only when that is a terminal and
// the work is large enough to be worth watching.
#pragma once
#include <cstdint>
#include <string>

namespace setuppack {

class Progress {
 public:
  Progress(const std::string& what, uint64_t total);
  ~Progress();  // clears the line
  void Update(uint64_t done, const std::string& item);

 private:
  std::string what_;
  uint64_t total_;
  bool shown_;
};

}  // namespace setuppack
