// What the setup program and the uninstaller share at the start of a run:
// their logs ("[pid] 12.345 event" lines) and their run lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace e2e {

struct LogEvent {
  uint32_t pid = 0;
  std::string text;  // the event, without its process id and time
};

// Every line of the log at path; a line without its process id and time, or
// a log that ends inside a line, fails the scenario.
std::vector<LogEvent> ReadLogEvents(const std::string& path);
// Only the events' texts.
std::vector<std::string> LogEventsOf(const std::string& path);

// The run lock, held as another run holds it: the lock file in the data
// folder, open without sharing. Made folders and the file go again at
// Release.
class HeldRunLock {
 public:
  ~HeldRunLock() { Release(); }
  bool Hold();
  void Release();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::vector<std::string> made_;  // deepest last
  std::string path_;
};

// The data folder: the Program Files directory + "\Tovan\Setup".
std::string DataFolder();

}  // namespace e2e
