/*
 * Checks one setup file and reports the outcome as a JSON object or as lines of text, with an exit
 * status that follows from the same findings. VerifySetupReport does the checking; the code here
 * only words its report. Two lists decide the status: the report's own problems, and the
 * objections that --strict adds to a report without problems. One item in either gives EXIT_DATA
 * in both output forms. Text results go to standard output, while warnings and objections go
 * through Complain to standard error.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "json.h"
#include "setup_file.h"
#include "tool_error.h"
#include "verify.h"

namespace setuppack {

namespace {

// What was checked, in words: "layout, 20 streams decoded, integrity values
// match" or "no integrity values: layout and decoding only".
std::string ChecksText(const VerifyReport& r) {
  // The text form asks for this only when the report has no problems, so "match" states a result
  // and not a hope.
  if (!r.integrityValues) return "no integrity values: layout and decoding only";
  return "layout, " + std::to_string(r.streamsDecoded) + (r.streamsDecoded == 1 ? " stream" : " streams") +
         " decoded, integrity values match";
}

void PrintJson(const std::string& path, const VerifyReport& r, const std::vector<std::string>& strictProblems) {
  // The same condition gives the exit status after printing, so verdict and status must change
  // together.
  bool sound = r.problems.empty() && strictProblems.empty();
  printf("{\n  \"file\": %s,\n  \"verdict\": %s,\n  \"integrityValues\": %s,\n  \"streamsDecoded\": %zu,\n",
         JsonString(path).c_str(), sound ? "\"sound\"" : "\"damaged\"", r.integrityValues ? "true" : "false",
         r.streamsDecoded);
  printf("  \"checks\": %s,\n  \"problems\": %s,\n  \"strictProblems\": %s,\n  \"warnings\": %s,\n",
         JsonStrings(r.checks).c_str(), JsonStrings(r.problems).c_str(), JsonStrings(strictProblems).c_str(),
         JsonStrings(r.warnings).c_str());
  printf("  \"signature\": %s,\n  \"welcomeVersion\": %s\n}\n", JsonString(r.signature).c_str(),
         JsonString(r.welcomeVersion).c_str());
}

}  // namespace

int RunVerify(const Args& args) {
  // The limits 1 and 1 make ParseArguments throw for any other count, so positional[0] exists
  // below.
  Arguments a = ParseArguments(args, {}, {"--strict", "--json"}, 1, 1);
  const std::string& path = a.positional[0];
  VerifyReport report = VerifySetupReport(path);
  const std::vector<std::string>& problems = report.problems;
  // What --strict adds: warnings, and a file that carries no integrity
  // values, become errors.
  std::vector<std::string> strict;
  // A file with problems fails anyway, so strict stays empty for it and the output shows only the
  // problems themselves.
  if (a.Has("--strict") && problems.empty()) {
    // The warnings are counted into one objection: three of them add "3 warnings, which --strict
    // makes errors". Their texts still come out separately.
    if (!report.warnings.empty())
      strict.push_back(std::to_string(report.warnings.size()) +
                       (report.warnings.size() == 1 ? " warning" : " warnings") + ", which --strict makes errors");
    if (!report.integrityValues)
      strict.push_back("no integrity values (built before them), which --strict makes an error: rebuild it");
  }
  if (a.Has("--json")) {
    PrintJson(path, report, strict);
    return problems.empty() && strict.empty() ? EXIT_OK : EXIT_DATA;
  }
  for (const std::string& w : report.warnings) Complain(w);
  if (problems.empty()) {
    printf("%s: sound\n", path.c_str());
    printf("%s: checked: %s\n", path.c_str(), ChecksText(report).c_str());
    // The comparison is with the exact wording in the report; rewording "not signed" there would
    // bring the osslsigncode hint to unsigned files.
    printf("%s: %s%s\n", path.c_str(), report.signature.c_str(),
           report.signature == "not signed" ? "" : " (its place checked; the signature itself: osslsigncode verify)");
    printf("%s: the welcome page shows version %s\n", path.c_str(), report.welcomeVersion.c_str());
    for (const std::string& p : strict) Complain(path + ": " + p);
    return strict.empty() ? EXIT_OK : EXIT_DATA;
  }
  for (const std::string& p : problems) Complain(path + ": " + p);
  Complain(path + ": " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems"));
  return EXIT_DATA;
}

}  // namespace setuppack
