// Completing the installed uninstaller: the setup program's header goes
// behind its locator marker, the directory of this installation, with the
// marks of what was written, is appended, and behind it the trailer that
// carries on what earlier installations into the same folder wrote.
#include "archive/directory.h"
#include "archive/integrity.h"
#include "archive/locator.h"
#include "common/run_ledger.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/results.h"
#include "common/memory.h"
#include "common/install_log.h"
#include "common/paths.h"
#include "archive/record_rules.h"
#include "common/setup_state.h"
#include "archive/uninstall_record.h"
#include "archive/payload_marker.h"
#include "engine/placement.h"
#include "engine/progress.h"
#include "engine/shared_count.h"
#include "engine/targets.h"
#include "common/file_names.h"

// What the uninstaller found in the install folder recorded: the names its
// installations wrote, the Plugins folders and the folders they created.
static TrailerList earlier;

// Files the uninstaller removes by name from the install folder: not shared
// components, not the setup program's own support files, not the plug-in
// (it lives in the Plugins folders) and not the uninstaller itself.
static BOOL IsRemovedByName(const BYTE* record) {
  WORD flags = RecordFlags(record);
  if (!(flags & RF_INSTALLED) || (flags & (RF_SUPPORT | RF_SHARED))) return FALSE;
  const char* name = RecordName(record);
  return lstrcmpiA(name, PLUGIN_FILE) != 0 && lstrcmpiA(name, UNINSTALLER_FILE) != 0;
}

// An earlier text that no longer holds is not carried forward: the record
// lies in a folder that an ordinary user may be able to write.
static void Drop(char kind, const char* text, UINT why) {
  LogText(why, kind, text);
}

// The earlier record's texts that still hold: names below the install folder
// with no link on the way, Plugins folders that hold the plug-in that the
// earlier record installed and counted, folders below the install folder or
// on its way, counted files that are this product's shared files where they
// can lie, with a count.
static void CarryForward(const UninstallRecord* record, char* path) {
  const BYTE* r = record->Directory;
  for (WORD i = 0; i < record->EntryCount; ++i, r = NextRecord(r)) {
    if (!IsRemovedByName(r)) continue;
    if (JoinInstalledName(State.InstallDir, RecordName(r), path)) AddTrailerText(&earlier, TRAILER_NAME, RecordName(r));
    else Drop(TRAILER_NAME, RecordName(r), LOG_NOT_CARRIED_NAME);
  }
  const BYTE* plugin = FindRecordOf(record, PLUGIN_FILE);
  DWORD at = 0;
  char kind = 0;
  for (const char* text; (text = NextTrailerText(record, &at, &kind)) != nullptr;) {
    BOOL holds = FALSE;
    UINT why = LOG_NOT_CARRIED;
    if (kind == TRAILER_NAME) {
      holds = JoinInstalledName(State.InstallDir, text, path);
      why = LOG_NOT_CARRIED_NAME;
    } else if (kind == TRAILER_PLUGINS) {
      holds = plugin && PluginsFolderCounted(record, text, path) && CompareRecordVersion(plugin, path) == COPY_OURS;
      why = LOG_NOT_CARRIED_PLUGINS;
    } else if (kind == TRAILER_COUNTED) {
      holds = CountedFileHolds(record, State.InstallDir, text, path);
      why = LOG_NOT_CARRIED_COUNTED;
    } else if (kind == TRAILER_FOLDER) {
      holds = CreatedFolderHolds(State.InstallDir, text);
      why = LOG_NOT_CARRIED_FOLDER;
    }
    if (holds) AddTrailerText(&earlier, kind, text);
    else Drop(kind, text, why);
  }
}

void ReadEarlierRecord() {
  FreeTrailerList(&earlier);
  char* path = AllocScratch(PATH_SIZE);
  if (!path) return;
  HGLOBAL block = nullptr;
  DWORD size = 0;
  BYTE* image = JoinPath(path, State.InstallDir, UNINSTALLER_FILE) ? ReadWholeFile(path, &block, &size) : nullptr;
  UninstallRecord record;
  if (image && ReadUninstallRecord(image, size, &record) == RECORD_OK) CarryForward(&record, path);
  FreeGlobalBlock(&block);
  FreeScratch(path);
}

BOOL EarlierRecordCounted(const char* path) { return HasTrailerText(&earlier, TRAILER_COUNTED, path); }

static BOOL WrittenByThisRun(const char* name) {
  const BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; i < HeaderEntryCount(); ++i, record = NextRecord(record))
    if ((RecordFlags(record) & RF_INSTALLED) && lstrcmpiA(RecordName(record), name) == 0) return TRUE;
  return FALSE;
}

// This run's trailer texts: the earlier names not written again, every
// Plugins folder written to, and every folder created on the way to the
// install folder or below it. FALSE when memory was short.
static BOOL BuildTrailer(TrailerList* list, char* folder) {
  BOOL complete = TRUE;
  for (DWORD at = 0; earlier.Texts && at < earlier.Size;) {
    const char* entry = earlier.Texts + at;
    at += (DWORD)lstrlenA(entry) + 1;
    if (entry[0] == TRAILER_NAME && WrittenByThisRun(entry + 1)) continue;
    complete &= AddTrailerText(list, entry[0], entry + 1);
  }
  for (int browser = 0; browser < 2; ++browser) {
    const char* plugins = browser == 0 ? State.NavigatorDir : State.ExplorerDir;
    if (!(State.BrowserMask & (1u << browser)) || !JoinPath(folder, plugins, PLUGIN_FILE) || !TargetWritten(folder))
      continue;
    lstrcpyA(folder, plugins);
    StripBackslash(folder);
    if (IsSafeFolderPath(folder)) complete &= AddTrailerText(list, TRAILER_PLUGINS, folder);
  }
  complete &= AddSharedCountMarks(list);
  lstrcpyA(folder, State.InstallDir);
  StripBackslash(folder);
  const char* made;
  for (DWORD n = 0; (made = LedgerMadeFolder(n)) != nullptr; ++n)
    if (IsSafeFolderPath(made) && IsOnFolderPath(made, folder)) complete &= AddTrailerText(list, TRAILER_FOLDER, made);
  return complete;
}

static BOOL WriteTrailer(HFILE out) {
  TrailerList list = {};
  char* folder = AllocScratch(PATH_SIZE);
  BOOL written = folder && BuildTrailer(&list, folder);
  if (written) {
    BYTE head[TRAILER_HEAD_SIZE];
    for (int i = 0; i < 4; ++i) head[i] = (BYTE)TrailerTag[i];
    WriteU32(head + 4, list.Size);
    written = _hwrite(out, (LPCSTR)head, TRAILER_HEAD_SIZE) == TRAILER_HEAD_SIZE &&
              (list.Size == 0 || _hwrite(out, list.Texts, (long)list.Size) == (long)list.Size);
  }
  FreeScratch(folder);
  FreeTrailerList(&list);
  return written;
}

// RESULT_OK, or why the uninstaller could not be completed: 34 its raw copy
// cannot be read, 44 it carries no locator block (the payload is not this
// program's), 37 no memory, 35 it cannot be written.
static int CompleteUninstaller() {
  HFILE file = _lopen(State.TargetPath, OF_READ);
  if (file == HFILE_ERROR) return ERR_READ;
  LONG size = _llseek(file, 0, FILE_END);
  SetHeaderDirectoryOffset((DWORD)size);  // the appended directory starts where the image ends
  _llseek(file, 0, FILE_BEGIN);
  HGLOBAL block = nullptr;
  BYTE* image = size > 0 ? (BYTE*)AllocGlobalBlock(&block, (DWORD)size) : nullptr;
  if (!image) {
    _lclose(file);
    return size > 0 ? ERR_NO_MEMORY : ERR_DAMAGED;
  }
  // A short read would write back a damaged program: treat it like a missing marker.
  BOOL complete = _hread(file, image, size) == size;
  _lclose(file);
  BYTE* header = complete ? FindPayloadMarker(image, (DWORD)size) : nullptr;
  // A marker too near the end has no room for the header behind it inside
  // the image: it is no locator block, and writing it would run past the block.
  if (header && (DWORD)(header - image) + PAYLOAD_HEADER_SIZE > (DWORD)size) header = nullptr;
  int result = complete ? ERR_DAMAGED : ERR_READ;
  if (header) {
    result = ERR_WRITE;
    const BYTE* source = PayloadHeaderBytes();
    for (int i = 0; i < PAYLOAD_HEADER_SIZE; ++i) header[i] = source[i];
    HFILE out = PrepareTarget(State.TargetPath) ? _lcreat(State.TargetPath, 0) : HFILE_ERROR;
    if (out != HFILE_ERROR) {
      NoteTargetWritten(State.TargetPath);
      long directorySize = (long)HeaderDirectorySize();
      DropDirectoryBlock(State.ArchiveDirectory, (DWORD)directorySize, HeaderEntryCount());
      // Without its trailer the record would lose what earlier installations
      // wrote: an incomplete one counts as not written.
      if (_hwrite(out, (LPCSTR)image, size) == size &&
          _hwrite(out, (LPCSTR)State.ArchiveDirectory, directorySize) == directorySize && WriteTrailer(out))
        result = RESULT_OK;
      if (_lclose(out) == HFILE_ERROR) result = ERR_WRITE;
    }
  }
  FreeGlobalBlock(&block);
  return result;
}

int WriteUninstaller() {
  // An install directory too long for the name holds no uninstaller either.
  BOOL named = JoinPath(State.TargetPath, State.InstallDir, UNINSTALLER_FILE);
  State.UninstallerWritten = 0;
  ShowProgressFile(UNINSTALLER_FILE);
  // A step of the transaction like any other: an installation whose
  // uninstaller is a raw copy could never be removed, so it is rolled back
  // (the rollback puts back or deletes what this step wrote).
  int result = named ? CompleteUninstaller() : ERR_WRITE;
  if (result == RESULT_OK) {
    State.UninstallerWritten = 1;
  } else {
    LogText(LOG_UNINSTALLER_INCOMPLETE, State.TargetPath, result,
            GetLastError());
    // The file's name in the message, except for a payload that is not this
    // program's: that is the setup file's damage.
    if (result != ERR_DAMAGED && named) lstrcpyA(State.ErrorPath, State.TargetPath);
  }
  FreeTrailerList(&earlier);
  return result;
}
