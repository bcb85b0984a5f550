#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "setup_file.h"
#include "tool_error.h"
#include "verify.h"

namespace setuppack {

int RunVerify(const Args& args) {
  Arguments a = ParseArguments(args, {}, {}, 1, 1);
  const std::string& path = a.positional[0];
  std::vector<std::string> problems = VerifySetup(path);
  if (problems.empty()) {
    printf("%s: sound\n", path.c_str());
    return EXIT_OK;
  }
  for (const std::string& p : problems) Complain(path + ": " + p);
  Complain(path + ": " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems"));
  return EXIT_DATA;
}

}  // namespace setuppack
