// setuppack: builds, lists, extracts and verifies setup files, and packs and
// unpacks single streams. Exit statuses are listed in tool_error.h and README.md.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "product_codec.h"
#include "tool_error.h"

namespace setuppack {

namespace {

const char kUsage[] =
    "usage:\n"
    "  setuppack build MANIFEST -o OUT [--level N]   build a setup file\n"
    "  setuppack list SETUP [--json]                 header fields and one row per entry\n"
    "  setuppack extract SETUP DIR [NAME...]         unpack entries into DIR\n"
    "  setuppack verify SETUP                        check the layout and decode every entry\n"
    "  setuppack pack-stream IN OUT [--level N]      one file to one packed stream\n"
    "  setuppack unpack-stream IN OUT                one packed stream to one file\n"
    "N is the compression level, 1 to 12 (default 12).\n";

struct Command {
  const char* name;
  int (*run)(const Args&);
};

const Command kCommands[] = {
    {"build", RunBuild},   {"list", RunList},           {"extract", RunExtract},
    {"verify", RunVerify}, {"pack-stream", RunPackStream}, {"unpack-stream", RunUnpackStream},
};

int Main(int argc, char** argv) {
  if (argc < 2) {
    fputs(kUsage, stderr);
    return EXIT_USAGE;
  }
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    fputs(kUsage, stdout);
    return EXIT_OK;
  }
  Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    try {
      InitProductState();
      return c.run(args);
    } catch (const ToolError& e) {
      Complain(e.what());
      if (e.code() == EXIT_USAGE) fprintf(stderr, "%s", kUsage);
      return e.code();
    } catch (const std::bad_alloc&) {
      Complain("out of memory");
      return EXIT_INTERNAL;
    }
  }
  Complain("unknown command '" + name + "'");
  fputs(kUsage, stderr);
  return EXIT_USAGE;
}

}  // namespace
}  // namespace setuppack

int main(int argc, char** argv) { return setuppack::Main(argc, argv); }
