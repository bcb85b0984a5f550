#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "setup_builder.h"
#include "tool_error.h"

namespace setuppack {

int RunBuild(const Args& args) {
  Arguments a = ParseArguments(args, {"-o", "--level"}, {}, 1, 1);
  if (!a.values.count("-o")) throw ToolError(EXIT_USAGE, "build needs -o OUT");
  int level = LevelOption(a);
  Manifest m = LoadManifest(a.positional[0]);
  const std::string& out = a.values.at("-o");
  BuildSummary s = BuildSetup(m, out, level);
  printf("%s: %zu entries, %llu bytes; %llu source bytes packed into %llu (libdeflate raw: %llu)\n", out.c_str(),
         s.entries, (unsigned long long)s.fileSize, (unsigned long long)s.sourceBytes,
         (unsigned long long)s.packedBytes, (unsigned long long)s.rawDeflateBytes);
  return EXIT_OK;
}

}  // namespace setuppack
