// Shared components go where the file-placement service recommends, under a
// tilde name when their type is one of the deferred ones.
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "common/paths.h"
#include "common/version_api.h"
#include "engine/placement.h"
#include "engine/progress.h"
#include "engine/replace_list.h"
#include "engine/shared_count.h"
#include "engine/shared_decision.h"
#include "engine/targets.h"
#include "common/messages.h"
#include "resources/string_ids.h"


static const char* FileNamePart(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\') last = p + 1;
  return last;
}

// Writes one component; returns the step's result for it. A file that an
// extraction created but did not complete is deleted at once: it is nobody's
// component, and under a tilde name it is not listed either.
static int WriteComponent(const BYTE* record, const char* fileName, char* destination, char* tildeName) {
  CopyPath(tildeName, fileName);
  BOOL deferred = MakeTildeName(tildeName) == 0;
  const char* name = deferred ? tildeName : fileName;
  int result = ExtractTarget(name, record, destination);
  // The extraction accepted destination + name unless it refused the path.
  BOOL created = AddBackslash(destination) && AppendPath(destination, name) && TargetWritten(destination);
  if (result != RESULT_OK) {
    if (created) DeleteFileA(destination);
    return result;
  }
  if (!created) return RESULT_OK;  // skipped with Ignore
  LogText(LOG_PLACED, destination);
  if (!deferred) return RESULT_OK;  // final at once
  return AddDeferredTarget(destination);
}

int PlaceSharedComponents() {
  char* destination = AllocScratch(PATH_SIZE);
  char* current = AllocScratch(PATH_SIZE);
  char* windowsDir = AllocScratch(PATH_SIZE);
  int result = (destination && current && windowsDir) ? RESULT_OK : ERR_NO_MEMORY;
  BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; result == RESULT_OK && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    WORD flags = RecordFlags(record);
    if ((flags & RF_SUPPORT) || !(flags & RF_SHARED)) continue;
    // Served per component, not per record: skipping a record leaves no time
    // in which the window could need its messages.
    if (ProgressHalted()) {
      result = RESULT_STOPPED;
      break;
    }
    const char* fileName = FileNamePart(RecordName(record));
    ShowProgressFile(fileName);

    SharedOutcome outcome;
    DWORD found;
    int answer = IDRETRY;
    for (;;) {
      current[0] = 0;
      destination[0] = 0;
      GetWindowsDirectoryA(windowsDir, PATH_SIZE);
      UINT currentLength = PATH_SIZE, destinationLength = PATH_SIZE;
      found = SystemVerFindFileA(VFFF_ISSHAREDFILE, (LPSTR)fileName, windowsDir, State.InstallDir, current,
                                 &currentLength, destination, &destinationLength);
      int comparison = VERSION_WRITE;
      if (current[0]) {
        AddBackslash(current);
        comparison = CompareFileVersion(current, fileName, record);
      }
      outcome = DecideSharedComponent(current[0] != 0, comparison, found);
      if (outcome == SHARED_KEEP) LogText(LOG_KEPT_NEWER_IN, current, fileName);
      if (outcome != SHARED_ASK_IN_USE) break;
      answer = AskRetryCancel(State.ProgressWindow, MSG_IN_USE, fileName);
      // A silent run goes on: the commit gives the copy in use its successor
      // at the next restart.
      if (answer == IDCONTINUE) outcome = SHARED_WRITE;
      if (answer != IDRETRY) break;
    }
    if (outcome == SHARED_ASK_IN_USE) {
      // A prompt that could not be shown is want of memory, not a Cancel.
      result = answer == 0 ? ERR_NO_MEMORY : RESULT_STOPPED;
    } else {
      if (destination[0]) AddBackslash(destination);
      else CopyPath(destination, State.InstallDir);
      // Counted where the run put it, or where it found the newer copy that
      // it uses (windowsDir is free until the next component).
      if (outcome == SHARED_KEEP && JoinPath(windowsDir, current, fileName)) CountSharedFile(windowsDir, TRUE);
      if (outcome == SHARED_WRITE) {
        BOOL named = JoinPath(windowsDir, destination, fileName);
        BOOL existed = named && GetFileAttributesA(windowsDir) != INVALID_FILE_ATTRIBUTES;
        result = WriteComponent(record, fileName, destination, current);
        if (result == RESULT_OK && named && TargetWritten(destination)) CountSharedFile(windowsDir, existed);
      }
    }
    StepProgress();
  }
  FreeScratch(windowsDir);
  FreeScratch(current);
  FreeScratch(destination);
  return result;
}
