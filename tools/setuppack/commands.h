// The sub-commands. Each takes the arguments after its name, writes its
// results to standard output and its complaints to standard error, and
// returns the exit status (or throws ToolError).
#pragma once
#include <string>
#include <vector>

namespace setuppack {

typedef std::vector<std::string> Args;

int RunBuild(const Args& args);
int RunList(const Args& args);
int RunExtract(const Args& args);
int RunVerify(const Args& args);
int RunPackStream(const Args& args);
int RunUnpackStream(const Args& args);

// "setuppack: " + text on standard error.
void Complain(const std::string& text);

}  // namespace setuppack
