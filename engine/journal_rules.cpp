/*
 * Turns a journal's raw text into lines and decides whether each could stand in a journal of these
 * roots. CutJournalLines has to run first: it leaves every line with at least two characters and
 * puts a backup's target behind a zero, which FirstForeignLine and the two lookups rely on.
 * FirstForeignLine then sends each line by its kind to the path checks, which test the form of a
 * path before comparing it with the roots. The lines point into the caller's buffer, so it must
 * outlive them.
 */
#include "engine/journal_rules.h"
#include "common/paths.h"
#include "engine/journal.h"
#include "engine/replace_list.h"

namespace {

BOOL IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
BOOL IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// TRUE when path begins with prefix, ignoring case as the file system does.
BOOL HasPrefix(const char* path, const char* prefix) {
  int n = lstrlenA(prefix);
  // An empty prefix matches nothing, so an unset root allows no path; the upper limit keeps the
  // copy within head.
  if (n == 0 || n >= PATH_SIZE || lstrlenA(path) < n) return FALSE;
  char head[PATH_SIZE];
  lstrcpynA(head, path, n + 1);
  return lstrcmpiA(head, prefix) == 0;
}

// Strictly below folder (which ends in a backslash).
BOOL Below(const char* path, const char* folder) {
  return folder[0] && lstrlenA(path) > lstrlenA(folder) && HasPrefix(path, folder);
}

// The length of the folder part of path, its last backslash included.
int FolderLength(const char* path) {
  int at = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') at = i + 1;
  return at;
}

BOOL SameText(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

BOOL IsSharedName(const JournalRoots* roots, const char* name) {
  // The list ends at its empty name. A shared name that is too long, or for which MakeTildeName
  // does not return 0, matches only in its plain form.
  char tilde[PATH_SIZE];
  for (const char* shared = roots->Shared; *shared; shared += lstrlenA(shared) + 1) {
    if (SameText(name, shared)) return TRUE;
    CopyPath(tilde, shared);
    if (lstrlenA(shared) < PATH_SIZE - 4 && MakeTildeName(tilde) == 0 && SameText(name, tilde)) return TRUE;
  }
  return FALSE;
}

// "bak" + 1 to 4 hexadecimal digits + ".tmp", as GetTempFileNameA names the backups.
BOOL IsBackupName(const char* name) {
  if (!HasPrefix(name, "bak")) return FALSE;
  int digits = 0;
  while (IsHex(name[3 + digits])) ++digits;
  // All hexadecimal digits are counted before the limit is tested: bak1A.tmp has two and passes,
  // bak12345.tmp has five and fails.
  return digits >= 1 && digits <= 4 && SameText(name + 3 + digits, ".tmp");
}

}  // namespace

BOOL IsNormalPath(const char* path, BOOL folder) {
  int length = lstrlenA(path);
  if (length < 4 || length >= PATH_SIZE || !IsLetter(path[0]) || path[1] != ':' || path[2] != '\\') return FALSE;
  int start = 3;
  // The loop runs onto the terminating zero, so that the last component is checked like the
  // others.
  for (int i = 3; i <= length; ++i) {
    char c = path[i];
    if (c != '\\' && c != 0) {
      if ((BYTE)c < 32 || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
          c == '|')
        return FALSE;
      continue;
    }
    int size = i - start;
    if (size == 0) return c == 0 && folder && i == length && length > 3;  // a trailing backslash
    char last = path[i - 1];
    if (last == '.' || last == ' ') return FALSE;  // also "." and ".."
    start = i + 1;
  }
  return folder || path[length - 1] != '\\';
}

BOOL IsRootFolder(const char* path) {
  int length = lstrlenA(path);
  return length > 3 && path[length - 1] == '\\' && IsNormalPath(path, TRUE);
}

BOOL JournalTargetAllowed(const JournalRoots* roots, const char* path) {
  if (!IsNormalPath(path, FALSE)) return FALSE;
  if (Below(path, roots->Folder)) return TRUE;
  for (int i = 0; i < roots->PluginCount; ++i)
    if (Below(path, roots->Plugins[i])) return TRUE;
  int folder = FolderLength(path);
  return folder == lstrlenA(roots->System) && HasPrefix(path, roots->System) && IsSharedName(roots, path + folder);
}

BOOL JournalBackupAllowed(const JournalRoots* roots, const char* backup, const char* target) {
  if (!JournalTargetAllowed(roots, target) || !IsNormalPath(backup, FALSE)) return FALSE;
  int folder = FolderLength(backup);
  if (folder != FolderLength(target)) return FALSE;
  char head[PATH_SIZE];
  lstrcpynA(head, target, folder + 1);
  return HasPrefix(backup, head) && IsBackupName(backup + folder);
}

BOOL JournalFolderAllowed(const JournalRoots* roots, const char* path) {
  if (!IsNormalPath(path, TRUE)) return FALSE;
  char folder[PATH_SIZE];
  CopyPath(folder, path);
  int length = lstrlenA(folder);
  if (folder[length - 1] != '\\') {
    if (length + 1 >= PATH_SIZE) return FALSE;
    folder[length++] = '\\';
    folder[length] = 0;
  }
  if (SameText(folder, roots->Folder) || Below(folder, roots->Folder)) return TRUE;
  for (int i = 0; i < roots->PluginCount; ++i)
    if (Below(folder, roots->Plugins[i])) return TRUE;
  for (const char* made = roots->Made; *made; made += lstrlenA(made) + 1)
    if (SameText(folder, made)) return TRUE;
  return FALSE;
}

int FirstForeignLine(const JournalRoots* roots, char* const* lines, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    const char* text = lines[i] + 2;
    // Stays FALSE for an unknown kind, which makes the placeholder line of CutJournalLines
    // foreign.
    BOOL sound = FALSE;
    switch (lines[i][0]) {
      case JOURNAL_FOLDER:
        sound = JournalFolderAllowed(roots, text);
        break;
      case JOURNAL_NEW_FILE:
      case JOURNAL_OVERWRITE:
        sound = JournalTargetAllowed(roots, text);
        break;
      case JOURNAL_BACKUP:
        sound = JournalBackupAllowed(roots, text, text + lstrlenA(text) + 1);
        break;
      case JOURNAL_DEFERRED: {
        char real[PATH_SIZE];
        CopyPath(real, text);
        // The forward replay renames it onto its real name: that name must be
        // one the run can write too (a shared name that is itself a tilde
        // name would otherwise open another system file).
        sound = JournalTargetAllowed(roots, text) && lstrlenA(text) < PATH_SIZE && MakeRealName(real) == 0 &&
                JournalTargetAllowed(roots, real);
        break;
      }
      case JOURNAL_COMMIT:
        sound = text[0] == 0;
        break;
    }
    if (!sound) return (int)i;
  }
  return -1;
}

DWORD CutJournalLines(char* text, DWORD length, char** lines) {
  // Several entries may point to this one text, so it must not be changed through any of them.
  static char noKind[] = "? ";
  DWORD n = 0;
  for (DWORD start = 0, i = 0; i < length; ++i) {
    if (text[i] != '\n') continue;
    text[i] = 0;
    if (i > start && text[i - 1] == '\r') text[i - 1] = 0;
    // A zero inside the line would hide its rest from the checks.
    BOOL whole = lstrlenA(text + start) == (int)(i - start) - (i > start && text[i - 1] == 0 ? 1 : 0);
    // The shortest line taken is the commit's, K and a space before CR LF: three characters before
    // the LF.
    if (whole && i - start >= 3 && text[start + 1] == ' ') lines[n++] = text + start;
    else lines[n++] = noKind;
    start = i + 1;
  }
  for (DWORD i = 0; i < n; ++i) {
    if (lines[i][0] != JOURNAL_BACKUP) continue;
    // Only the first bar is cut; a second one stays in the target, where IsNormalPath refuses it.
    char* p = lines[i] + 2;
    while (*p && *p != '|') ++p;
    if (*p) *p = 0;
    else lines[i] = noKind;
  }
  return n;
}

char* BackupOfOverwrite(char* const* lines, DWORD i) {
  const char* target = lines[i] + 2;
  // Counts down from i - 1 and ends cleanly at i = 0, although DWORD has no negative values.
  for (DWORD k = i; k-- > 0;) {
    if (lines[k][0] != JOURNAL_BACKUP) continue;
    char* backup = lines[k] + 2;
    if (lstrcmpiA(backup + lstrlenA(backup) + 1, target) == 0) return backup;
  }
  return nullptr;
}

BOOL TargetOverwrittenAfter(char* const* lines, DWORD count, DWORD i) {
  const char* backup = lines[i] + 2;
  const char* target = backup + lstrlenA(backup) + 1;
  for (DWORD k = i + 1; k < count; ++k)
    if (lines[k][0] == JOURNAL_OVERWRITE && lstrcmpiA(lines[k] + 2, target) == 0) return TRUE;
  return FALSE;
}
