/*
 * Turns a parsed manifest into a finished setup file. The stub and all sources are read and
 * checked first, then warnings are raised, then each source is packed, and only then are image,
 * directory and streams composed and written under a temporary name. The output gets its real name
 * after passing the verifier. Errors from the helpers are rethrown with the manifest's path, and
 * with the line where one entry or the stub is to blame.
 */
#include "setup_builder.h"

#include <stdexcept>

#include "archive/directory.h"
#include "commands.h"
#include "file_io.h"
#include "pe_signature.h"
#include "pe_version.h"
#include "progress.h"
#include "setup_layout.h"
#include "stream_packer.h"
#include "tool_error.h"
#include "verify.h"
#include "warnings.h"

namespace setuppack {

namespace {

// The "PATH:LINE: " prefix that ties a message to the manifest line at fault.
std::string At(const Manifest& m, int line) { return m.path + ":" + std::to_string(line) + ": "; }

// A failure to read a named file keeps its code but gains the manifest line.
std::vector<uint8_t> ReadNamedFile(const Manifest& m, int line, const std::string& path) {
  // Only ToolError is translated; other exceptions pass through unchanged.
  try {
    return ReadWholeFile(path);
  } catch (const ToolError& e) {
    throw ToolError(e.code(), At(m, line) + e.what());
  }
}

}  // namespace

// Translates the manifest into the neutral facts that PayloadWarnings judges, with manifest lines
// as the places to name. The facts point into sources for the logo instead of copying it, so
// sources must still hold its bytes during the call.
std::vector<std::string> ManifestWarnings(const Manifest& m, const std::vector<std::vector<uint8_t>>& sources) {
  PayloadFacts facts;
  facts.file = m.path;
  for (const ManifestEntry& e : m.entries) {
    PayloadEntryFacts f;
    f.name = e.name;
    f.flags = e.flags;
    f.where = m.path + ":" + std::to_string(e.line);
    f.label = "entry '" + e.name + "'";
    facts.entries.push_back(f);
  }
  facts.versionMS = m.versionMS;
  facts.versionWhere = m.path + ":" + std::to_string(m.versionLine);
  facts.versionLabel = "version " + FormatVersion(m.versionMS, m.versionLS);
  int logo = LogoEntryIndex(facts.entries);
  // A negative index means that there is no logo entry. The second test keeps a sources list
  // shorter than the entries from being indexed past its end.
  if (logo >= 0 && (size_t)logo < sources.size()) facts.logo = &sources[(size_t)logo];
  return PayloadWarnings(facts);
}

// Every step that can reject the input cheaply comes before packing, and the steps share entries
// and sources by index: entries[i], sources[i] and m.entries[i] describe the same item throughout.
BuildSummary BuildSetup(const Manifest& m, const std::string& output, int level, bool strict) {
  BuildSummary summary;
  std::vector<uint8_t> stub = ReadNamedFile(m, m.stubLine, m.stub);
  // Signing covers the whole file: a signature made before the payload was
  // added would stay in the image and no longer match.
  PeSignature signature = ReadPeSignature(stub.data(), stub.size());
  if (signature.present())
    throw ToolError(EXIT_DATA, At(m, m.stubLine) + m.stub + ": the stub carries a signature (a certificate table of " +
                                   std::to_string(signature.size) + " bytes at offset " + std::to_string(signature.offset) +
                                   "); a signature must cover the whole setup file: build from the unsigned stub "
                                   "and sign the built file");
  // Declared outside the try block because ComposeSetup needs the position later.
  size_t marker;
  try {
    marker = FindStubLocator(stub);
  } catch (const std::invalid_argument& e) {
    throw ToolError(EXIT_DATA, At(m, m.stubLine) + m.stub + ": " + e.what());
  }

  // Read and check every source before the slow part, so that a mistake in
  // the last entry does not wait for the packing of the others.
  std::vector<LayoutEntry> entries(m.entries.size());
  std::vector<std::vector<uint8_t>> sources(m.entries.size());
  uint64_t total = 0;
  for (size_t i = 0; i < m.entries.size(); ++i) {
    const ManifestEntry& me = m.entries[i];
    LayoutEntry& e = entries[i];
    sources[i] = ReadNamedFile(m, me.sourceLine, me.source);
    e.name = me.name;
    e.flags = me.flags;
    try {
      e.sizeKB = SizeInKB(sources[i].size());
    } catch (const std::invalid_argument& err) {
      throw ToolError(EXIT_DATA, At(m, me.sourceLine) + me.source + ": " + err.what());
    }
    // One bit of the mask is enough to require a version; an entry without such bits is never
    // parsed as a PE file.
    if (me.flags & RF_VERSION_FIELDS) {
      FileVersion v;
      std::string why;
      if (!ReadPeFileVersion(sources[i].data(), sources[i].size(), &v, &why))
        throw ToolError(EXIT_DATA, At(m, me.sourceLine) + me.source + ": entry '" + me.name +
                                       "' needs a file version (its flags carry version fields), but the file has " +
                                       "none: " + why);
      e.versionMS = v.ms;
      e.versionLS = v.ls;
    }
    // This message names the entry's own line, while the failures above name its source line: here
    // the entry's name is what brings the requirement.
    if (IsUninstallerEntry(me.name)) {
      std::string why = UninstallerObjection(sources[i].data(), sources[i].size());
      if (!why.empty()) throw ToolError(EXIT_DATA, At(m, me.line) + "entry '" + me.name + "' (" + me.source + "): " + why);
    }
    // Total in unpacked bytes, the unit in which the progress line counts.
    total += sources[i].size();
  }

  summary.welcomeVersion = WelcomeVersionText(m.versionMS);
  // Must run before the packing loop, which empties sources one by one.
  summary.warnings = ManifestWarnings(m, sources);
  for (const std::string& w : summary.warnings) Complain(w);
  // Tested after the loop above, so a strict build still prints all its warnings before it stops.
  if (strict && !summary.warnings.empty())
    throw ToolError(EXIT_DATA, m.path + ": " + std::to_string(summary.warnings.size()) +
                                   (summary.warnings.size() == 1 ? " warning" : " warnings") +
                                   ", which --strict makes errors; " + output + " not written");

  {  // the line goes before the check of the finished file draws its own
    Progress progress("packing", total);
    uint64_t done = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      progress.Update(done, entries[i].name);
      PackedStream packed;
      try {
        packed = PackStream(sources[i].data(), sources[i].size(), level);
      } catch (const ToolError& e) {
        throw ToolError(e.code(), At(m, m.entries[i].sourceLine) + m.entries[i].source + ": " + e.what());
      }
      // The sizes are taken before the swap below, after which sources[i].size() is 0.
      done += sources[i].size();
      summary.sourceBytes += sources[i].size();
      summary.rawDeflateBytes += packed.rawDeflateSize;
      summary.packedBytes += packed.bytes.size();
      entries[i].packed = std::move(packed.bytes);
      // Swapping with an empty vector gives the memory back at once, where clear() would keep the
      // capacity. The unpacked and packed forms of the whole payload are thus not all held
      // together.
      std::vector<uint8_t>().swap(sources[i]);
    }
  }

  LayoutHeader header;
  header.versionMS = m.versionMS;
  header.versionLS = m.versionLS;
  header.languageId = m.languageId;
  header.padding = m.padding;
  SetupImage image;
  try {
    // Runs after packing because the entries must already hold their packed streams when the
    // layout is made.
    image = ComposeSetup(stub, marker, header, entries);
  } catch (const std::invalid_argument& e) {
    throw ToolError(EXIT_DATA, m.path + ": " + e.what());
  }

  // The streams follow the directory in entry order, without gaps, as separate writes.
  OutputFile out(output);
  out.Write(image.image);
  out.Write(image.directory);
  for (const LayoutEntry& e : entries) out.Write(e.packed);
  // The file must pass the same check that "verify" makes before it gets its
  // name; a failure here is the packer's fault, not the input's.
  std::vector<std::string> problems = VerifySetup(out.temporaryPath());
  if (!problems.empty()) {
    std::string text = "internal error: the finished file fails its check:";
    for (const std::string& p : problems) text += "\n  " + p;
    throw ToolError(EXIT_INTERNAL, output + ": " + text);
  }
  // Until this call the data exists only under the temporary name, so a throw above leaves no
  // unverified file under the output name.
  out.Commit();
  summary.entries = entries.size();
  summary.fileSize = image.totalSize;
  return summary;
}

}  // namespace setuppack
