// Program files go into the install directory, the plug-in into the Plugins
// directory of each selected browser. The rollback removes only what this run
// wrote: a record is marked only when its file was really created, and the
// plug-in is remembered per browser directory.
#include "archive/directory.h"
#include "archive/extract.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "common/paths.h"
#include "engine/placement.h"
#include "shell/page_runner.h"
#include "shell/pages.h"
#include "common/file_names.h"
#include "resources/shell_ids.h"

static BOOL pluginWritten[2];  // Navigator, Explorer

static char* BrowserDirectory(int browser) { return browser == 0 ? State.NavigatorDir : State.ExplorerDir; }

// Extracts one file, keeping a backup of a file it overwrites; a file that was
// created but not completed is removed at once.
static int PlaceFile(const char* name, const BYTE* record, const char* directory, BOOL* written) {
  *written = FALSE;
  SetDlgItemTextA(State.ProgressWindow, IDC_PROGRESS_FILE, name);
  char* target = AllocScratch(PATH_SIZE);
  if (!target) return ERR_NO_MEMORY;
  // A target too long for the path buffers has nothing to back up: the
  // extraction refuses it.
  int result = JoinPath(target, directory, name) ? BackupBeforeOverwrite(target) : RESULT_OK;
  FreeScratch(target);
  if (result != RESULT_OK) return result;
  result = ExtractEntry(name, record, directory);
  if (!ExtractCreatedTarget) DropLastBackup();
  else if (result == RESULT_OK) *written = TRUE;
  else DeleteFileA(State.TargetPath);
  return result;
}

static BOOL HasTextExtension(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '.') dot = p;
  return dot && lstrcmpiA(dot, ".txt") == 0;
}

int PlaceProgramFiles() {
  int result = RESULT_OK;
  pluginWritten[0] = pluginWritten[1] = FALSE;
  BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; result == RESULT_OK && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    if (PumpMessages(State.ProgressWindow) != 0) return RESULT_STOPPED;
    if (RecordFlags(record) & (RF_SUPPORT | RF_SHARED)) continue;
    const char* name = RecordName(record);
    BOOL written = FALSE;
    if (lstrcmpiA(name, PLUGIN_FILE) == 0) {
      for (int browser = 0; browser < 2 && result == RESULT_OK; ++browser) {
        if (!(State.BrowserMask & (1u << browser))) continue;
        if (CompareFileVersion(BrowserDirectory(browser), PLUGIN_FILE, record) == 0) continue;
        result = PlaceFile(PLUGIN_FILE, record, BrowserDirectory(browser), &pluginWritten[browser]);
        written |= pluginWritten[browser];
      }
    } else if (CompareFileVersion(State.InstallDir, name, record) != 0) {
      result = PlaceFile(name, record, State.InstallDir, &written);
    }
    if (written) SetRecordFlags(record, RecordFlags(record) | RF_INSTALLED);
    if (HasTextExtension(name)) lstrcpynA(State.ReadmeName, name, PATH_SIZE);
    ++State.ProgressDone;
    SetProgress((int)(State.ProgressDone * 100 / State.ProgressTotal));
  }
  return result;
}

void RemoveProgramFiles() {
  char* path = AllocScratch(PATH_SIZE);
  if (!path) return;
  BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; record && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    if (!(RecordFlags(record) & RF_INSTALLED)) continue;
    const char* name = RecordName(record);
    if (lstrcmpiA(name, PLUGIN_FILE) == 0) {
      for (int browser = 0; browser < 2; ++browser) {
        if (!(State.BrowserMask & (1u << browser)) || !pluginWritten[browser]) continue;
        if (JoinPath(path, BrowserDirectory(browser), PLUGIN_FILE)) DeleteFileA(path);
      }
    } else if (JoinPath(path, State.InstallDir, name)) {
      DeleteFileA(path);
    }
  }
  FreeScratch(path);
}
