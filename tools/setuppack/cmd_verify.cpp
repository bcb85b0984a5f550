/*
 * Checks one setup file and reports the findings of VerifySetupReport. Warnings are printed
 * whatever the outcome, while problems decide between the summary on stdout and the list on
 * stderr.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "setup_file.h"
#include "tool_error.h"
#include "verify.h"

namespace setuppack {

int RunVerify(const Args& args) {
  Arguments a = ParseArguments(args, {}, {"--strict"}, 1, 1);
  const std::string& path = a.positional[0];
  VerifyReport report = VerifySetupReport(path);
  for (const std::string& w : report.warnings) Complain(w);
  const std::vector<std::string>& problems = report.problems;
  if (problems.empty()) {
    printf("%s: sound\n", path.c_str());
    printf("%s: %s%s\n", path.c_str(), report.signature.c_str(),
           report.signature == "not signed" ? "" : " (its place checked; the signature itself: osslsigncode verify)");
    printf("%s: the welcome page shows version %s\n", path.c_str(), report.welcomeVersion.c_str());
    // A file with warnings but no problems is still called sound above; --strict changes the exit
    // status and adds a line on stderr.
    if (a.Has("--strict") && !report.warnings.empty()) {
      Complain(path + ": " + std::to_string(report.warnings.size()) +
               (report.warnings.size() == 1 ? " warning" : " warnings") + ", which --strict makes errors");
      return EXIT_DATA;
    }
    return EXIT_OK;
  }
  for (const std::string& p : problems) Complain(path + ": " + p);
  // The count comes last, after a line for each problem.
  Complain(path + ": " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems"));
  return EXIT_DATA;
}

}  // namespace setuppack
