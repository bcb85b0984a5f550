/*
 * Splits a command's arguments into positionals, options with values and switches, and reads the
 * --level option. Each command passes in the options and the number of positionals it takes, and
 * any mismatch is thrown as a usage error.
 */
#include "command_line.h"

#include <cstdio>

#include "commands.h"

#include "manifest.h"
#include "stream_packer.h"
#include "tool_error.h"

namespace setuppack {

void Complain(const std::string& text) { fprintf(stderr, "setuppack: %s\n", text.c_str()); }

Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& plain, size_t minPositional, size_t maxPositional) {
  Arguments a;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a positional, and after "--" so does everything else.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      a.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    size_t eq = arg.find('=');
    // Only long options can carry =value: --level=9 is split, but -o=x is looked up whole.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (a.Has(name)) throw ToolError(EXIT_USAGE, "option " + name + " given twice");
    if (valued.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw ToolError(EXIT_USAGE, "option " + name + " needs a value");
        // The next argument is taken as it is, even if it starts with a dash.
        value = args[++i];
      }
      a.values[name] = value;
    } else if (plain.count(name) && !inlineValue) {
      // A switch written with =value falls through to the unknown-option error.
      a.switches.insert(name);
    } else {
      throw ToolError(EXIT_USAGE, "unknown option " + arg);
    }
  }
  if (a.positional.size() < minPositional) throw ToolError(EXIT_USAGE, "missing arguments");
  if (a.positional.size() > maxPositional)
    throw ToolError(EXIT_USAGE, "unexpected argument '" + a.positional[maxPositional] + "'");
  return a;
}

int LevelOption(const Arguments& a) {
  auto it = a.values.find("--level");
  if (it == a.values.end()) return DEFAULT_LEVEL;
  uint64_t level = 0;
  // MAX_LEVEL is handed to ParseNumber, so only the lower bound is left to test here.
  if (!ParseNumber(it->second, MAX_LEVEL, &level) || level < MIN_LEVEL)
    throw ToolError(EXIT_USAGE, "--level must be a number from 1 to 12, not '" + it->second + "'");
  return (int)level;
}

}  // namespace setuppack
