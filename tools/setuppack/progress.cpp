#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace setuppack {

namespace {
const uint64_t kWorthShowing = 1 << 20;  // below a megabyte the tool is done before one could read it
}

Progress::Progress(const std::string& what, uint64_t total)
    : what_(what), total_(total), shown_(total >= kWorthShowing && isatty(2)) {}

Progress::~Progress() {
  if (shown_) fprintf(stderr, "\r\033[K");
}

void Progress::Update(uint64_t done, const std::string& item) {
  if (!shown_) return;
  unsigned percent = total_ ? (unsigned)(done * 100 / total_) : 100;
  fprintf(stderr, "\r\033[K%s %3u%% %s", what_.c_str(), percent, item.c_str());
  fflush(stderr);
}

}  // namespace setuppack
