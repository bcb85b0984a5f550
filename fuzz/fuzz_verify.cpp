// setuppack's reading and verification of an arbitrary setup file: the
// header search, the directory, and the decode of every entry, as "setuppack
// verify" runs them. The input is the whole setup file.
#include <string>

#include "archive/integrity.h"
#include "fuzz_support.h"
#include "product_codec.h"
#include "setup_file.h"
#include "tool_error.h"
#include "verify.h"

namespace {
fuzz::MemoryFile* gFile;
std::string gPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setuppack::InitProductState();
  hostfaults::SetMessageBoxResponder(fuzz::AnswerCancel);
  gFile = new fuzz::MemoryFile;
  gPath = "/proc/self/fd/" + std::to_string(gFile->fd());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gFile->Reset(data, size);
  try {
    setuppack::SetupFile file = setuppack::ReadSetupFile(gPath);
    if (file.directorySound && file.records.size() != file.header.entryCount) {
      fprintf(stderr, "fuzz_verify: a sound directory with %zu of %u records read\n", file.records.size(),
              file.header.entryCount);
      abort();
    }
    // The packer's reading of the integrity values and the setup program's
    // must agree on every file that the packer calls sound.
    if (file.directorySound && file.problems.empty()) {
      int kind = DirectoryIntegrity(file.directory.data(), file.header.directorySize, file.header.entryCount);
      if (kind != (file.integrityValues ? INTEGRITY_VALUES : INTEGRITY_NONE)) {
        fprintf(stderr, "fuzz_verify: setuppack reads %s integrity values, the setup program kind %d\n",
                file.integrityValues ? "sound" : "no", kind);
        abort();
      }
    }
    std::vector<std::string> problems = setuppack::VerifySetup(gPath);
    if (!file.problems.empty() && problems.empty()) {
      fprintf(stderr, "fuzz_verify: verify calls sound a file whose header has problems: %s\n",
              file.problems[0].c_str());
      abort();
    }
  } catch (const setuppack::ToolError&) {
    // No header, or the file cannot be read: verify reports it and exits.
  }
  return 0;
}
