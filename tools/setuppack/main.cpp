// setuppack: builds, lists, extracts and verifies setup files, and packs and
// unpacks single streams. Exit statuses are listed in tool_error.h and README.md.
#include <libdeflate.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "product_codec.h"
#include "tool_error.h"

#ifndef SETUPPACK_VERSION
// The quotes belong to the value, since it is printed with %s; a definition given by the build
// must be a string literal too.
#define SETUPPACK_VERSION "0"
#endif

namespace setuppack {

namespace {

// The summary for the whole program. The longer help texts in kCommands are separate, so a changed
// option has to be edited in both places.
const char kUsage[] =
    "usage:\n"
    "  setuppack build MANIFEST -o OUT [--level N] [--strict]   build a setup file\n"
    "  setuppack list SETUP [--json] [--hash]                  header fields and one row per entry\n"
    "  setuppack extract SETUP DIR [NAME...]                   unpack entries into DIR\n"
    "  setuppack verify SETUP [--strict] [--json]              check the layout, every entry and the integrity values\n"
    "  setuppack pack-stream IN OUT [--level N]                one file to one packed stream\n"
    "  setuppack unpack-stream IN OUT                          one packed stream to one file\n"
    "  setuppack COMMAND --help | --help | --version\n"
    "N is the compression level, 1 to 12 (default 12).\n";

// Ties the word typed after "setuppack" to its handler and help text. Main compares names exactly,
// so "Build" is not "build".
struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* help;
};

// A new sub-command needs a row here to be found and a line in kUsage to be listed. Each help text
// starts with its own usage line because it is also printed alone, after a usage error.
const Command kCommands[] = {
    {"build", RunBuild,
     "usage: setuppack build MANIFEST -o OUT [--level N] [--strict]\n"
     "Builds the setup file OUT from the stub and the entries that MANIFEST names\n"
     "(its format: tools/setuppack/README.md). Every stream is decoded with the\n"
     "product's decoder before it is used, and OUT passes verify before it gets its\n"
     "name. A stub that is already signed is refused: sign the built file. An\n"
     "npu32.exe entry must carry exactly one empty locator block. OUT carries the\n"
     "integrity values (the padding must be at least 12 bytes).\n"
     "  -o OUT       the setup file to write\n"
     "  --level N    compression level, 1 to 12 (default 12)\n"
     "  --strict     warnings (no logo, a logo that is not drawn, no uninstaller, an odd\n"
     "               welcome page version) are errors: exit 65, nothing written\n"},
    {"list", RunList,
     "usage: setuppack list SETUP [--json] [--hash]\n"
     "Prints the locator offset, the header fields, the welcome page's version text,\n"
     "whether the file is signed, its integrity values, and one row per directory\n"
     "record.\n"
     "  --json       one JSON object instead of the table\n"
     "  --hash       also the SHA-256 of each entry's unpacked data\n"},
    {"extract", RunExtract,
     "usage: setuppack extract SETUP DIR [NAME...]\n"
     "Unpacks every entry, or the named ones (any case; '/' may stand for '\\'), below\n"
     "DIR. An entry that fails to decode, to match its SizeKB or its stream's CRC-32\n"
     "is not written; the exit status is then 65, as for a file whose directory or\n"
     "image does not match its integrity values.\n"},
    {"verify", RunVerify,
     "usage: setuppack verify SETUP [--strict] [--json]\n"
     "Checks the header, the directory and the data layout (a certificate table that\n"
     "signing appended included), decodes every entry and compares the integrity\n"
     "values; prints 'SETUP: sound', the checks made and whether the file is signed,\n"
     "or every problem, exiting 65. Warnings go to standard error. A file built\n"
     "before the integrity values is checked for layout and decoding only.\n"
     "  --strict     warnings, and a file without integrity values, are errors: exit 65\n"
     "  --json       one JSON object: verdict, checks, problems, warnings\n"},
    {"pack-stream", RunPackStream,
     "usage: setuppack pack-stream IN OUT [--level N]\n"
     "Packs the file IN as one packed stream into OUT.\n"
     "  --level N    compression level, 1 to 12 (default 12)\n"},
    {"unpack-stream", RunUnpackStream,
     "usage: setuppack unpack-stream IN OUT\n"
     "Decodes the packed stream IN into OUT; the exit status is the decoder's result\n"
     "(0; 1 invalid data; 2 invalid block type or over-subscribed code set; 3 out of\n"
     "memory; 4 stopped).\n"},
};

bool IsHelp(const std::string& a) { return a == "-h" || a == "--help"; }

// A help option before "--" asks for the command's help, whatever else is there.
bool AsksForHelp(const Args& args) {
  for (const std::string& a : args) {
    // Lets "--help" be an ordinary argument: "extract SETUP DIR -- --help" gets past this check
    // and reaches RunExtract.
    if (a == "--") return false;
    if (IsHelp(a)) return true;
  }
  return false;
}

// Deals with the program-wide words first, then looks the name up in kCommands. Help that was
// asked for goes to standard output with EXIT_OK; the same text after a mistake goes to standard
// error with EXIT_USAGE.
int Main(int argc, char** argv) {
  // Also guards the lines below: argv[1] exists from here on, and with argc 2 the range for args
  // is empty.
  if (argc < 2) {
    fputs(kUsage, stderr);
    return EXIT_USAGE;
  }
  std::string name = argv[1];
  Args args(argv + 2, argv + argc);
  if (name == "--version") {
    printf("setuppack %s (libdeflate %s)\n", SETUPPACK_VERSION, LIBDEFLATE_VERSION_STRING);
    return EXIT_OK;
  }
  if (IsHelp(name) || name == "help") {
    // Only the bare word takes a command name: "help build" prints the help of build, while
    // "--help build" prints the general usage.
    if (name == "help" && !args.empty()) {
      for (const Command& c : kCommands)
        if (args[0] == c.name) {
          fputs(c.help, stdout);
          return EXIT_OK;
        }
      Complain("unknown command '" + args[0] + "'");
      fputs(kUsage, stderr);
      return EXIT_USAGE;
    }
    fputs(kUsage, stdout);
    return EXIT_OK;
  }
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // Asked before the handler parses anything, so help works even when required arguments are
    // missing.
    if (AsksForHelp(args)) {
      fputs(c.help, stdout);
      return EXIT_OK;
    }
    try {
      // Runs just before a command, so the help and version paths do without it. Inside the try, a
      // ToolError from it would be reported like one from the command.
      InitProductState();
      // The handler's result becomes the exit status unchanged; unpack-stream relies on this to
      // pass on the decoder's result codes.
      return c.run(args);
    } catch (const ToolError& e) {
      Complain(e.what());
      // Only a usage error repeats the command's help; for other errors, such as damaged data, the
      // message stands alone.
      if (e.code() == EXIT_USAGE) fprintf(stderr, "%s", c.help);
      return e.code();
    } catch (const std::bad_alloc&) {
      Complain("out of memory");
      return EXIT_INTERNAL;
    }
  }
  // Reached only when no row matched, since each path through a matching row returns.
  Complain("unknown command '" + name + "'");
  fputs(kUsage, stderr);
  return EXIT_USAGE;
}

}  // namespace
}  // namespace setuppack

// Main has internal linkage, but the qualified name finds it because both stand in the same
// translation unit.
int main(int argc, char** argv) { return setuppack::Main(argc, argv); }
