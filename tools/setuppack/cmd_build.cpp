/*
 * Runs the build command: loads the manifest named by the one positional argument, hands it to
 * BuildSetup, and prints the sizes and welcome-page version from the summary. Failures are not
 * caught here, so the success lines appear only once BuildSetup has returned.
 */
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "setup_builder.h"
#include "tool_error.h"

namespace setuppack {

int RunBuild(const Args& args) {
  Arguments a = ParseArguments(args, {"-o", "--level"}, {"--strict"}, 1, 1);
  if (!a.values.count("-o")) throw ToolError(EXIT_USAGE, "build needs -o OUT");
  // Read before the manifest is loaded, so a bad level is reported first.
  int level = LevelOption(a);
  Manifest m = LoadManifest(a.positional[0]);
  const std::string& out = a.values.at("-o");
  BuildSummary s = BuildSetup(m, out, level, a.Has("--strict"));
  printf("%s: %zu entries, %llu bytes; %llu source bytes packed into %llu (libdeflate raw: %llu)\n", out.c_str(),
         s.entries, (unsigned long long)s.fileSize, (unsigned long long)s.sourceBytes,
         (unsigned long long)s.packedBytes, (unsigned long long)s.rawDeflateBytes);
  printf("%s: the welcome page shows version %s%s\n", out.c_str(), s.welcomeVersion.c_str(),
         s.warnings.empty() ? "" : (std::string("; ") + std::to_string(s.warnings.size()) +
                                    (s.warnings.size() == 1 ? " warning" : " warnings") + " above").c_str());
  return EXIT_OK;
}

}  // namespace setuppack
