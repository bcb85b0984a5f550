// Program files go into the install directory, the plug-in into the Plugins
// directory of each selected browser. A record is marked only when its file
// was really created; what the rollback undoes is the targets' business.
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/file_names.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/placement.h"
#include "engine/progress.h"
#include "archive/uninstall_record.h"
#include "engine/shared_count.h"
#include "engine/targets.h"

static char* BrowserDirectory(int browser) { return browser == 0 ? State.NavigatorDir : State.ExplorerDir; }

// Extracts one file; a file that was created but not completed is removed
// at once.
static int PlaceFile(const char* name, const BYTE* record, const char* directory, BOOL* written) {
  *written = FALSE;
  ShowProgressFile(name);
  char* target = AllocScratch(PATH_SIZE);
  if (!target) return ERR_NO_MEMORY;
  int result = ExtractTarget(name, record, directory);
  // A target too long for the path buffers was refused and names no file.
  if (JoinPath(target, directory, name) && TargetWritten(target)) {
    if (result == RESULT_OK) {
      *written = TRUE;
      LogText(LOG_PLACED, target);
    } else {
      DeleteFileA(target);
    }
  }
  FreeScratch(target);
  return result;
}

// The version test, logged: 0 keep (newer present), 1 same version, 2 write.
static int Compare(const char* directory, const char* name, const BYTE* record) {
  int comparison = CompareFileVersion(directory, name, record);
  if (comparison == 0) LogText(LOG_KEPT_NEWER, State.TargetPath);
  if (comparison == 1) LogText(LOG_WRITING_AGAIN, State.TargetPath);
  return comparison;
}

static BOOL HasTextExtension(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '.') dot = p;
  return dot && lstrcmpiA(dot, ".txt") == 0;
}

static int PlaceAll(char* plugin) {
  int result = RESULT_OK;
  BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; result == RESULT_OK && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    if (ProgressHalted()) return RESULT_STOPPED;
    if (RecordFlags(record) & (RF_SUPPORT | RF_SHARED)) continue;
    const char* name = RecordName(record);
    BOOL written = FALSE;
    if (lstrcmpiA(name, PLUGIN_FILE) == 0) {
      for (int browser = 0; browser < 2 && result == RESULT_OK; ++browser) {
        if (!(State.BrowserMask & (1u << browser))) continue;
        if (Compare(BrowserDirectory(browser), PLUGIN_FILE, record) == 0) continue;
        // Each Plugins folder's copy is a shared file: another installation
        // may give the plug-in to the same browser.
        BOOL named = JoinPath(plugin, BrowserDirectory(browser), PLUGIN_FILE) && IsSafeFolderPath(plugin);
        BOOL existed = named && GetFileAttributesA(plugin) != INVALID_FILE_ATTRIBUTES;
        BOOL placed = FALSE;
        result = PlaceFile(PLUGIN_FILE, record, BrowserDirectory(browser), &placed);
        if (placed && named) CountSharedFile(plugin, existed);
        written |= placed;
      }
    } else if (Compare(State.InstallDir, name, record) != 0) {
      result = PlaceFile(name, record, State.InstallDir, &written);
    }
    if (written) SetRecordFlags(record, RecordFlags(record) | RF_INSTALLED);
    if (HasTextExtension(name)) CopyPath(State.ReadmeName, name);
    StepProgress();
  }
  return result;
}

int PlaceProgramFiles() {
  char* plugin = AllocScratch(PATH_SIZE);
  if (!plugin) return ERR_NO_MEMORY;
  int result = PlaceAll(plugin);
  FreeScratch(plugin);
  return result;
}
