/*
 * Turns a log into events, checking each line's form as it goes, and holds the run lock for a
 * scenario. Log problems are reported through EXPECT checks, so reading goes on and the caller
 * still gets the events. The lock's path is built on the data folder, which is looked up in the
 * registry; Hold records what it creates so that Release can undo it.
 */
#include "run_support.h"

#include <gtest/gtest.h>

#include "driver.h"

namespace e2e {

std::vector<LogEvent> ReadLogEvents(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
  std::string text(bytes.begin(), bytes.end());
  std::vector<LogEvent> events;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    // "[1234] 12.345 event": the process id in brackets, seconds, a dot,
    // three digits of milliseconds, a blank.
    std::string one = text.substr(at, end - at);
    LogEvent e;
    size_t close = one.find("] ");
    bool sound = one.size() > 2 && one[0] == '[' && close != std::string::npos && close > 1 &&
                 one.find_first_not_of("0123456789", 1) == close;
    // For "[1234] 12.345 event", close is 5, time 7, dot 9 and blank 13, so the text starts at 14.
    // Without a "] ", time wraps to 1, but sound is already false.
    size_t time = close + 2, dot = one.find('.', time), blank = one.find(' ', time);
    sound = sound && dot != std::string::npos && dot > time && blank == dot + 4 &&
            one.find_first_not_of("0123456789", time) == dot && one.find_first_not_of("0123456789", dot + 1) == blank;
    EXPECT_TRUE(sound) << "a log line without its process id and time: " << one;
    if (sound) {
      e.pid = (uint32_t)std::stoul(one.substr(1, close - 1));
      e.text = one.substr(blank + 1);
    } else {
      e.text = one;
    }
    events.push_back(e);
  }
  EXPECT_EQ(at, text.size()) << "the log ends inside a line";
  return events;
}

std::vector<std::string> LogEventsOf(const std::string& path) {
  std::vector<std::string> texts;
  for (const LogEvent& e : ReadLogEvents(path)) texts.push_back(e.text);
  return texts;
}

std::string DataFolder() {
  char value[MAX_PATH] = "";
  DWORD size = sizeof value;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, (BYTE*)value, &size);
    RegCloseKey(key);
  }
  return std::string(value) + "\\Tovan\\Setup";
}

bool HeldRunLock::Hold() {
  const std::string folder = DataFolder();
  // Starting at 3 skips the backslash of "C:\". Only folders created here enter made_, parents
  // first.
  for (size_t at = folder.find('\\', 3);; at = folder.find('\\', at + 1)) {
    std::string part = folder.substr(0, at);
    if (CreateDirectoryA(part.c_str(), nullptr)) made_.push_back(part);
    if (at == std::string::npos) break;
  }
  path_ = folder + "\\run.lock";
  // Share mode 0 makes other opens fail while the handle lives.
  handle_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

void HeldRunLock::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    // The handle must close first, since it denies delete sharing.
    CloseHandle(handle_);
    DeleteFileA(path_.c_str());
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Deepest first, because RemoveDirectoryA only removes empty folders.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryA(it->c_str());
  made_.clear();
}

}  // namespace e2e
