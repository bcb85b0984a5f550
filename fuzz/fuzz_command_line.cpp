// The command line of the setup program and of the uninstaller on arbitrary
// text: ParseCommandLine with each program's switches, and the first use of
// every value as the programs make it (the directory into the run's
// InstallDir with its backslash, the log's name handed on as a string).
// The text is an exact-size heap copy and each argument is also split into
// an exact-size buffer of 1 to 64 bytes, so AddressSanitizer sees a byte too
// far. What must hold: no value longer than its limit, none after a refusal
// but the log's, no quote or slash in a directory, and each argument's
// stored part the start of its whole length.
#include <cstring>
#include <memory>
#include <vector>

#include "common/command_line.h"
#include "common/paths.h"
#include "fuzz_support.h"

namespace {

void Fail(const char* what) {
  fprintf(stderr, "fuzz_command_line: %s\n", what);
  abort();
}

void UseValues(const CommandLine& read, int code, DWORD accepted) {
  size_t dir = strlen(read.Dir), log = strlen(read.Log);
  if (dir > DIR_VALUE_MAX || log > LOG_VALUE_MAX) Fail("a value longer than its limit");
  if (code == 0 && !read.Given && (dir || log || read.Silent)) Fail("values without arguments");
  if (code != 0 && dir) Fail("a directory kept after a refusal");
  if (!(accepted & SWITCH_DIR) && dir) Fail("a directory for the uninstaller");
  if (strpbrk(read.Dir, "\"/")) Fail("a quote or a slash in the directory");
  if (code == 0 && dir) {
    // ApplyPresets: the folder into the run's buffer, with its backslash.
    lstrcpynA(State.InstallDir, read.Dir, PATH_SIZE);
    AddBackslash(State.InstallDir);
    if (strlen(State.InstallDir) >= PATH_SIZE) Fail("the directory does not fit the run's buffer");
  }
  if (log) {
    // StartRun hands the name to the log as it is.
    std::unique_ptr<char[]> name(new char[log + 1]);
    memcpy(name.get(), read.Log, log + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitProduct();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int outSize = 1 + data[0] % 64;
  // The text up to its first zero byte, as the system hands it over.
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  std::unique_ptr<char[]> exact(new char[strlen(text.data()) + 1]);
  strcpy(exact.get(), text.data());

  for (DWORD accepted : {(DWORD)SETUP_SWITCHES, (DWORD)UNINSTALL_SWITCHES}) {
    std::unique_ptr<CommandLine> read(new CommandLine);
    int code = ParseCommandLine(exact.get(), accepted, read.get());
    if (code != 0 && code != EXIT_USAGE) Fail("a result other than 0 and 1639");
    UseValues(*read, code, accepted);
  }

  const char* cursor = exact.get();
  const char* end = cursor + strlen(cursor);
  std::unique_ptr<char[]> out(new char[outSize]);
  for (int n; (n = NextArgument(&cursor, out.get(), outSize)) >= 0;) {
    size_t stored = strlen(out.get());
    if (stored != (size_t)(n < outSize - 1 ? n : outSize - 1)) Fail("the stored part is not the argument's start");
    if (cursor > end) Fail("the cursor ran past the text");
  }
  return 0;
}
