// The journal reader and the replay's decisions on arbitrary journals. The
// input is the roots, one per line ("F folder", "P Plugins folder", "S shared
// name", "M folder the directory page made"), an empty line, then the
// journal's bytes. Roots that the recovery would refuse end the input there.
// For a journal whose every line passes the rules, everything that the
// replay would touch must be allowed by them too: each created or
// overwritten file, each backup it would put back (in its target's folder),
// each real name a forward rename would give, each folder it would remove.
// The text is an exact-size heap copy, so AddressSanitizer sees a read past it.
#include <cstring>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/journal_rules.h"
#include "engine/replace_list.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void Fail(const char* what, const char* line) {
  fprintf(stderr, "fuzz_journal: %s: %s\n", what, line);
  abort();
}

// Appends text to a list of zero-terminated strings (an empty one last).
bool AddTo(char* list, size_t size, const std::string& text) {
  size_t used = 0;
  while (list[used]) used += strlen(list + used) + 1;
  if (used + text.size() + 2 > size) return false;
  memcpy(list + used, text.c_str(), text.size() + 1);
  list[used + text.size() + 1] = 0;
  return true;
}

bool ReadRoots(const std::string& text, JournalRoots* roots) {
  memset(roots, 0, sizeof *roots);
  strcpy(roots->System, "C:\\windows\\system32\\");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() < 3 || line[1] != ' ') return false;
    std::string value = line.substr(2);
    if (value.size() >= PATH_SIZE) return false;
    switch (line[0]) {
      case 'F':
        if (!IsRootFolder(value.c_str())) return false;
        strcpy(roots->Folder, value.c_str());
        break;
      case 'P':
        if (roots->PluginCount >= JOURNAL_MAX_PLUGINS || !IsRootFolder(value.c_str())) return false;
        strcpy(roots->Plugins[roots->PluginCount++], value.c_str());
        break;
      case 'S':
        if (!AddTo(roots->Shared, sizeof roots->Shared, value)) return false;
        break;
      case 'M':
        if (!IsRootFolder(value.c_str()) || !AddTo(roots->Made, sizeof roots->Made, value)) return false;
        break;
      default:
        return false;
    }
  }
  return roots->Folder[0] != 0;
}

// Same folder, ignoring case: the folder part of both, up to its last backslash.
bool SameFolder(const char* a, const char* b) {
  const char* slashA = strrchr(a, '\\');
  const char* slashB = strrchr(b, '\\');
  if (!slashA || !slashB || slashA - a != slashB - b) return false;
  return strncasecmp(a, b, (size_t)(slashA - a)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitProduct();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* split = static_cast<const char*>(memmem(bytes, size, "\n\n", 2));
  if (!split) return 0;
  static JournalRoots roots;
  if (!ReadRoots(std::string(bytes, split), &roots)) return 0;
  const size_t offset = (size_t)(split - bytes) + 2;
  std::vector<char> text(bytes + offset, bytes + size);
  const DWORD length = (DWORD)text.size();
  DWORD lineCount = 0;
  for (char c : text)
    if (c == '\n') ++lineCount;
  std::vector<char*> lines(lineCount + 1);
  DWORD n = CutJournalLines(text.data(), length, lines.data());
  if (n != lineCount) Fail("line count", "");
  int foreign = FirstForeignLine(&roots, lines.data(), n);
  if (foreign < -1 || foreign >= (int)n) Fail("foreign line out of range", "");
  if (foreign >= 0) return 0;

  char real[PATH_SIZE];
  for (DWORD i = 0; i < n; ++i) {
    const char* line = lines[i];
    const char* entry = line + 2;
    switch (line[0]) {
      case JOURNAL_NEW_FILE:
        if (!JournalTargetAllowed(&roots, entry)) Fail("deletes a file outside the rules", line);
        break;
      case JOURNAL_OVERWRITE: {
        if (!JournalTargetAllowed(&roots, entry)) Fail("restores over a file outside the rules", line);
        const char* backup = BackupOfOverwrite(lines.data(), i);
        if (backup && (!JournalBackupAllowed(&roots, backup, entry) || !SameFolder(backup, entry)))
          Fail("puts back a backup from elsewhere", backup);
        break;
      }
      case JOURNAL_BACKUP: {
        const char* target = entry + strlen(entry) + 1;
        if (!JournalBackupAllowed(&roots, entry, target) || !SameFolder(entry, target))
          Fail("deletes a backup outside the rules", entry);
        TargetOverwrittenAfter(lines.data(), n, i);
        break;
      }
      case JOURNAL_DEFERRED:
        if (strlen(entry) >= PATH_SIZE) Fail("a tilde name too long", line);
        strcpy(real, entry);
        if (MakeRealName(real) != 0) Fail("a deferred line without a tilde name", line);
        if (!JournalTargetAllowed(&roots, real)) Fail("renames onto a file outside the rules", real);
        break;
      case JOURNAL_FOLDER:
        if (!JournalFolderAllowed(&roots, entry)) Fail("removes a folder outside the rules", line);
        break;
      case JOURNAL_COMMIT:
        break;
      default:
        Fail("a sound journal with a line of no kind", line);
    }
  }
  return 0;
}
