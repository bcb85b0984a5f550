/*
 * Judges the payload for things that leave a setup file readable but make the installation behave
 * in an unwanted way: a logo that isn't shown, an uninstaller that is absent or wrongly flagged,
 * or an odd version text. PayloadWarnings works from plain facts about the entries, so it needs no
 * open setup file, and uses LogoEntryIndex, LogoObjection and WelcomeVersionReadsWell for the
 * single decisions. UninstallerObjection stands apart: it inspects the uninstaller's bytes, and
 * verification treats its answer as a problem, not a warning.
 */
#include "warnings.h"

#include <cctype>
#include <stdexcept>

#include "archive/directory.h"
#include "common/bytes.h"
#include "common/file_names.h"
#include "setup_layout.h"
#include "shell/layout.h"

namespace setuppack {

namespace {

bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  // Both names must end together: "ab" against "abc" leaves the loop at i = 2 with 'c' remaining,
  // so they differ.
  return i == a.size() && !b[i];
}

// The header fields behind the 14-byte file header, named, so that the
// reader of the warning sees what the drawing refused.
std::string DescribeBitmap(const uint8_t* file, size_t size) {
  // Four bytes behind the file header are enough to read the info header's own size; the fields
  // after it are read only once the second length test has passed.
  if (size < LOGO_FILE_HEADER_SIZE + 4) return "the file is " + std::to_string(size) + " bytes long";
  const uint8_t* info = file + LOGO_FILE_HEADER_SIZE;
  size_t infoSize = size - LOGO_FILE_HEADER_SIZE;
  std::string text = std::string(file[0] == 'B' && file[1] == 'M' ? "" : "no 'BM' signature, ") + "info header " +
                     std::to_string(ReadU32(info)) + " bytes";
  if (infoSize < LOGO_INFO_HEADER_SIZE) return text + ", file " + std::to_string(size) + " bytes";
  // Height is signed in a bitmap, and a negative one means the top row comes first: 0xFFFFFF38
  // reads as -200. The compression < 6 test below guards the index into the six names.
  int32_t height = (int32_t)ReadU32(info + 8);
  uint32_t compression = ReadU32(info + 16);
  static const char* const kCompression[] = {"none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG"};
  text += ", " + std::to_string((int32_t)ReadU32(info + 4)) + " x " + std::to_string(height) +
          (height < 0 ? " (rows top-down)" : "") + ", " + std::to_string(ReadU16(info + 14)) + " bits per pixel, " +
          std::to_string(ReadU16(info + 12)) + " plane(s), compression " + std::to_string(compression) +
          (compression < 6 ? std::string(" (") + kCompression[compression] + ")" : "") + ", " +
          std::to_string(ReadU32(info + 32)) + " colours used, file " + std::to_string(size) + " bytes";
  return text;
}

}  // namespace

int LogoEntryIndex(const std::vector<PayloadEntryFacts>& entries) {
  // An entry with the logo's name but without RF_SUPPORT is skipped, so a later support entry of
  // that name can still be found; the first match wins.
  for (size_t i = 0; i < entries.size(); ++i)
    if ((entries[i].flags & RF_SUPPORT) && SameName(entries[i].name, LOGO_FILE)) return (int)i;
  return -1;
}

std::string WelcomeVersionText(uint32_t versionMS) {
  char text[24];
  FormatVersionText(text, versionMS);
  return text;
}

// The page shows the low word less 2 in at least two digits: 2 gives 00 and 101 gives 99, while
// 102 would give three digits and 0 or 1 would fall below zero.
bool WelcomeVersionReadsWell(uint32_t versionMS) {
  uint32_t low = versionMS & 0xFFFF;
  return low >= 2 && low <= 101;
}

std::string LogoObjection(const uint8_t* file, size_t size) {
  // The setup program reads the file behind its file header and draws it only
  // when its own check locates the bits.
  DWORD bits = 0;
  // The first test keeps the subtraction from wrapping on a short file, the second keeps the cast
  // to DWORD from losing bits. The offset returned in bits is not used; only success counts.
  if (size > LOGO_FILE_HEADER_SIZE && size - LOGO_FILE_HEADER_SIZE <= 0xFFFFFFFFu &&
      LocateLogoBits(file + LOGO_FILE_HEADER_SIZE, (DWORD)(size - LOGO_FILE_HEADER_SIZE), &bits))
    return "";
  return "the setup program will not draw this logo (it draws an uncompressed, bottom-up bitmap of 1, 4, 8, 16, 24 "
         "or 32 bits with a 40-byte info header and a full colour table inside the file): " +
         DescribeBitmap(file, size);
}

std::vector<std::string> PayloadWarnings(const PayloadFacts& facts) {
  std::vector<std::string> warnings;
  int logo = LogoEntryIndex(facts.entries);
  const PayloadEntryFacts* uninstaller = nullptr;
  for (const PayloadEntryFacts& e : facts.entries) {
    if (logo < 0 && SameName(e.name, LOGO_FILE))
      warnings.push_back(e.where + ": warning: " + e.label + " is not a support entry (flags support), so the setup program shows no "
                         "logo and installs this file as a program file");
    if (!uninstaller && SameName(e.name, UNINSTALLER_FILE)) uninstaller = &e;
  }
  // At this point warnings can hold nothing but the complaint about a logo entry lacking the
  // support flag, so an empty list means no entry has the name at all. Any other warning added
  // earlier would suppress this one.
  if (logo < 0 && warnings.empty())
    warnings.push_back(facts.file + ": warning: no '" LOGO_FILE "' entry (flags support): the setup program shows no logo");
  // facts.logo is null when the caller has no decoded logo to offer; the contents then go
  // unjudged.
  if (logo >= 0 && facts.logo) {
    std::string why = LogoObjection(facts.logo->data(), facts.logo->size());
    if (!why.empty()) warnings.push_back(facts.entries[(size_t)logo].where + ": warning: " + facts.entries[(size_t)logo].label + ": " + why);
  }
  // Only the first entry of that name is examined. If it carries both flags, the message names
  // support.
  if (!uninstaller)
    warnings.push_back(facts.file + ": warning: no 'npu32.exe' entry: the installation gets no uninstaller and no "
                       "entry in the list of installed programs");
  else if (uninstaller->flags & (RF_SUPPORT | RF_SHARED))
    warnings.push_back(uninstaller->where + ": warning: " + uninstaller->label + " has the flag " +
                       std::string(uninstaller->flags & RF_SUPPORT ? "support" : "shared") +
                       ": the uninstaller must be a program file of the install folder, or the installation gets "
                       "none");
  if (!WelcomeVersionReadsWell(facts.versionMS))
    warnings.push_back(facts.versionWhere + ": warning: " + facts.versionLabel + ": the welcome page will show version \"" +
                       WelcomeVersionText(facts.versionMS) +
                       "\" (it shows the high word of VersionMS, a dot and the low word less 2 with at least two "
                       "digits; it reads as intended for low words 2 to 101)");
  return warnings;
}

bool IsUninstallerEntry(const std::string& name) { return SameName(name, UNINSTALLER_FILE); }

std::string UninstallerObjection(const uint8_t* file, size_t size) {
  try {
    // The uninstaller must meet the same condition as a stub, one marker followed by 26 zero
    // bytes, so the stub check is reused and its exception text becomes the start of the answer.
    FindStubLocator(std::vector<uint8_t>(file, file + size), "the uninstaller");
  } catch (const std::invalid_argument& e) {
    return std::string(e.what()) + ": the installation cannot complete the uninstaller and fails";
  }
  return "";
}

}  // namespace setuppack
