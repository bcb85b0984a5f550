// Runs the three install steps, then commits and registers, or rolls back and
// says why.
#include "engine/install.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/packed_resources.h"
#include "common/paths.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/placement.h"
#include "engine/progress.h"
#include "engine/registration.h"
#include "engine/registration_journal.h"
#include "engine/journal.h"
#include "engine/shared_count.h"
#include "engine/targets.h"
#include "common/messages.h"
#include "common/file_names.h"

// A selected browser without a directory gets Plugins\ alone, a path relative
// to the current directory. A directory too long for the suffix stays as it
// is: the plug-in's name is longer than the suffix, so the extraction refuses
// the directory instead of writing beside the browser.
static void AppendPlugins(char* directory) {
  int length = lstrlenA(directory);
  BOOL needsBackslash = length > 0 && directory[length - 1] != '\\';
  if (length + (needsBackslash ? 1 : 0) + 8 > PATH_SIZE - 1) return;
  AddBackslash(directory);
  lstrcatA(directory, PLUGINS_FOLDER "\\");
}

void PrepareInstallCounters() {
  State.ProgressTotal = 4;
  BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; record && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    WORD flags = (WORD)(RecordFlags(record) & ~RF_INSTALLED);
    SetRecordFlags(record, flags);
    if (!(flags & RF_SUPPORT)) ++State.ProgressTotal;
  }
}

// Decoder results have no message of their own: bad data means the setup
// file is damaged, no memory is no memory.
int InstallFailureMessage(int code) {
  if (code == DECODE_INVALID || code == DECODE_BAD_BLOCK) return ERR_DAMAGED;
  if (code == DECODE_NO_MEMORY) return ERR_NO_MEMORY;
  return code;
}

int RunInstallation() {
  if (State.BrowserMask & 1) AppendPlugins(State.NavigatorDir);
  if (State.BrowserMask & 2) AppendPlugins(State.ExplorerDir);
  // The setup file is open since the start-up; without it nothing can be read.
  if (State.SetupFileHandle == HFILE_ERROR) {
    ReportError(State.MainWindow, ERR_READ);
    return RESULT_STOPPED;
  }
  ReadEarlierRecord();
  int code = ERR_WINDOW;
  if (BeginProgress()) {
    PrepareInstallCounters();
    BeginTargets();
    code = PlaceSharedComponents();
    FlushJournal();
    if (code == RESULT_OK) code = PlaceProgramFiles();
    FlushJournal();
    if (code == RESULT_OK) code = WriteUninstaller();
    if (code == RESULT_OK) ApplySharedCounts();
    // What the registration will write goes under the journal's key before
    // the commit, so that a kill past the commit is completed by the next start.
    if (code == RESULT_OK && JournalOpen() && !SaveRegistration()) {
      lstrcpyA(State.ErrorPath, "HKEY_LOCAL_MACHINE\\" JOURNAL_KEY);
      code = ERR_REGISTRY;
    }
  }
  if (code == RESULT_OK) {
    // The log's times of these two lines frame the commit.
    LogText(LOG_COMMITTING);
    code = CommitTargets();
    LogText(LOG_COMMITTED);
    EndProgress();
    int linked = RegisterShellItems();
    int registered = WriteRegistryEntries();
    EndTransaction();
    if (code == RESULT_OK) code = linked != RESULT_OK ? linked : registered;
    // Past the commit the files stand; a step that failed there makes the
    // run a failed one all the same, and says which.
    if (code == RESULT_OK) return RESULT_OK;
    ReportError(State.MainWindow, code);
    return RESULT_STOPPED;
  }
  RollBackTargets();
  EndProgress();
  if (code > 0) ReportError(State.MainWindow, InstallFailureMessage(code));
  return RESULT_STOPPED;
}
