// Splitting a sub-command's arguments into positional arguments and options.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace setuppack {

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> switches;             // options that do not
  bool Has(const std::string& name) const { return values.count(name) || switches.count(name); }
};

// Options may stand anywhere, as "--level 9", "--level=9" or "-o OUT"; "--"
// ends them. Throws ToolError(EXIT_USAGE) for an unknown option, a missing
// value, an option given twice, or a positional count outside [min, max].
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& plain, size_t minPositional, size_t maxPositional);

// --level N: 1..12, default 12.
int LevelOption(const Arguments& a);

}  // namespace setuppack
