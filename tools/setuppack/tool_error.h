// Exit statuses of setuppack and the exception that carries one to main().
#pragma once
#include <stdexcept>
#include <string>

namespace setuppack {

// Numbered after sysexits.h so that scripts can tell a usage mistake from bad
// input and from a failing disk.
enum ExitCode {
  EXIT_OK = 0,
  EXIT_USAGE = 64,       // bad command line
  EXIT_DATA = 65,        // bad manifest, damaged setup file or stream, verify found a fault
  EXIT_NO_INPUT = 66,    // an input file cannot be opened or read
  EXIT_INTERNAL = 70,    // the packer's own self-check failed (a bug, not bad input)
  EXIT_CANT_CREATE = 73, // an output file or directory cannot be created
  EXIT_IO = 74,          // writing or renaming an output failed
};

// The message names the file (and manifest line) it concerns; main() prints
// it as "setuppack: <message>" and exits with code.
class ToolError : public std::runtime_error {
 public:
  ToolError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace setuppack
