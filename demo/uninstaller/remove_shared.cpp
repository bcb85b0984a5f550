// The shared files that the record marks counted: this installation's count
// is taken away, and a file whose count reaches zero goes with its value
// (scheduled for the restart when it is in use). An interactive removal asks
// first, with No as the default; No keeps the file and its value at 0.
#include "uninstall.h"
#include "common/file_names.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/messages.h"
#include "archive/record_rules.h"
#include "common/setup_state.h"
#include "common/shared_dlls.h"

// At zero: TRUE when the file may go. A plug-in copy goes only when it is
// the version this folder's installations placed.
static BOOL MayRemove(const BYTE* plugin, const char* path, BOOL isPlugin, RemovalReport* report) {
  if (isPlugin) {
    int copy = plugin ? CompareRecordVersion(plugin, path) : COPY_OTHER;
    if (copy == COPY_UNREADABLE) {
      LogLine("In use, its version cannot be read: %s stays", path);
      NoteFile(&report->Kept, path);
      return FALSE;
    }
    if (copy != COPY_OURS) {
      LogLine("Kept %s: it is not the version that this installation placed", path);
      return FALSE;
    }
  }
  if (report->Silent) return TRUE;  // the count decides
  int answer = ShowMessageText(nullptr, IDS_SHARED_UNUSED, path, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  if (answer == IDYES) return TRUE;
  LogLine("Kept at the user's choice: %s", path);
  return FALSE;
}

static void RemoveAtZero(const BYTE* plugin, const char* path, BOOL isPlugin, RemovalReport* report) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    DeleteSharedCount(path);
    LogLine("%s is gone: its count is removed", path);
    return;
  }
  if (!MayRemove(plugin, path, isPlugin, report)) {
    WriteSharedCount(path, 0, nullptr);
    return;
  }
  if (DeleteFileA(path)) {
    LogLine("Removed %s", path);
  } else if (MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogLine("In use, removed at the next restart: %s", path);
    NoteScheduled(report, path);
  } else {
    LogLine("Cannot be removed: %s (error %lu)", path, (unsigned long)GetLastError());
    NoteFile(&report->Kept, path);
    WriteSharedCount(path, 0, nullptr);
    return;
  }
  DeleteSharedCount(path);
}

void RemoveSharedFiles(const UninstallRecord* r, const char* installDir, RemovalReport* report) {
  char* scratch = AllocScratch(PATH_SIZE);
  if (!scratch) return;
  const BYTE* plugin = FindRecordOf(r, PLUGIN_FILE);
  // Each count once, however often an edited record names it.
  TrailerList done = {};
  DWORD at = 0;
  char kind = 0;
  for (const char* path; (path = NextTrailerText(r, &at, &kind)) != nullptr;) {
    if (kind != TRAILER_COUNTED || HasTrailerText(&done, TRAILER_COUNTED, path)) continue;
    if (!AddTrailerText(&done, TRAILER_COUNTED, path)) break;
    if (!CountedFileHolds(r, installDir, path, scratch)) {
      LogLine("Not subtracted: %s is no shared file of this installation's, or has no count", path);
      continue;
    }
    DWORD count = 0;
    ReadSharedCount(path, &count);
    if (count > 1) {
      if (WriteSharedCount(path, count - 1, nullptr))
        LogLine("Shared count of %s: %lu, still used", path, (unsigned long)(count - 1));
      else
        LogLine("The shared count of %s cannot be written: the file stays", path);
      continue;
    }
    const char* name = path;
    for (const char* p = path; *p; ++p)
      if (*p == '\\') name = p + 1;
    RemoveAtZero(plugin, path, lstrcmpiA(name, PLUGIN_FILE) == 0, report);
  }
  DeleteSharedCountsKeyIfEmpty();
  FreeTrailerList(&done);
  FreeScratch(scratch);
}
