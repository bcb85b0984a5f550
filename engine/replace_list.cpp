#include "engine/replace_list.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"

// The tilde extensions all differ, so each maps back to exactly one real extension.
const TildeExtension TildeExtensions[8] = {
  {".dll", ".~ll"}, {".drv", ".~rv"}, {".wnd", ".~nd"}, {".386", ".~86"},
  {".exe", ".~xe"}, {".reg", ".~eg"}, {".tlb", ".~lb"}, {nullptr, nullptr},
};

static const DWORD kFirstListSize = 262;
static const DWORD kListGrowth = 1040;

// The extension of the last component (from its last dot), or null.
static const char* LastExtension(const char* path) {
  // A separator clears the dot again, so C:\app.dll\readme has no extension.
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '.') dot = p;
    else if (*p == '\\' || *p == '/') dot = nullptr;
  }
  return dot;
}

static int SwapExtension(char* path, bool toTilde) {
  char* scratch = AllocScratch(258);
  if (!scratch) return 1;
  int result = 1;
  const char* dot = LastExtension(path);
  char* extension = scratch;
  if (dot) lstrcpynA(extension, dot, 258);
  for (const TildeExtension* row = TildeExtensions; *extension && row->Real; ++row) {
    const char* from = toTilde ? row->Real : row->Tilde;
    if (lstrcmpiA(extension, from) == 0) {
      ReplaceExtension(path, toTilde ? row->Tilde : row->Real);
      result = 0;
      break;
    }
  }
  FreeScratch(scratch);
  return result;
}

int MakeTildeName(char* path) { return SwapExtension(path, true); }
int MakeRealName(char* path) { return SwapExtension(path, false); }

int AddToStringList(HGLOBAL* handle, char** address, const char* text) {
  if (!*handle) {
    *address = (char*)AllocGlobalBlock(handle, kFirstListSize);
    if (!*address) return ERR_NO_MEMORY;
  }
  DWORD used = 0;
  for (char* entry = *address; *entry; entry += lstrlenA(entry) + 1) {
    if (lstrcmpiA(entry, text) == 0) return RESULT_OK;
    used += lstrlenA(entry) + 1;
  }
  DWORD size = (DWORD)GlobalSize(*handle);
  // The 3 covers the text's own zero, the empty string that ends the list and one spare byte: a
  // first text of 259 characters just fills the 262 bytes.
  if (used + lstrlenA(text) + 3 > size) {
    void* moved = *address;
    int result = ResizeGlobalBlock(handle, &moved, size + kListGrowth);
    *address = (char*)moved;
    if (result != RESULT_OK) return result;
  }
  // This writes only the text's own zero; the one behind it, which ends the list, must already be
  // in the block.
  lstrcpyA(*address + used, text);
  return RESULT_OK;
}

int AddReplacement(const char* path) { return AddToStringList(&State.ReplaceBlock, &State.ReplaceList, path); }

int CommitReplacements() {
  if (!State.ReplaceBlock) return RESULT_OK;
  char* paths = AllocScratch(2 * PATH_SIZE);
  if (!paths) return ERR_NO_MEMORY;
  char* tilde = paths;
  char* real = paths + PATH_SIZE;
  int result = RESULT_OK;
  for (char* entry = State.ReplaceList; *entry; entry += lstrlenA(entry) + 1) {
    CopyPath(tilde, entry);
    CopyPath(real, entry);
    MakeRealName(real);
    if (!PlaceReplacement(tilde, real)) {
      // The rest of the commit stands; the run reports what it could not do.
      if (result == RESULT_OK && State.ErrorPath) lstrcpyA(State.ErrorPath, real);
      result = ERR_NOT_REPLACED;
    }
  }
  FreeScratch(paths);
  return result;
}

BOOL PlaceReplacement(const char* tilde, const char* real) {
  // One step, so the old component is never gone before its successor has
  // its name; a component in use gets its successor at the next restart.
  if (MoveFileExA(tilde, real, MOVEFILE_REPLACE_EXISTING)) {
    LogText(LOG_PLACED, real);
    return TRUE;
  }
  if (MoveFileExA(tilde, real, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
    State.RestartScheduled = 1;
    LogText(LOG_SCHEDULED, tilde, real);
    return TRUE;
  }
  // Neither now nor at the restart: the successor is nobody's file.
  LogText(LOG_NOT_REPLACED, real, tilde, GetLastError());
  DeleteFileA(tilde);
  return FALSE;
}

void DiscardReplacements() {
  if (!State.ReplaceBlock) return;
  char* path = AllocScratch(PATH_SIZE);
  if (!path) return;
  for (char* entry = State.ReplaceList; *entry; entry += lstrlenA(entry) + 1) {
    CopyPath(path, entry);
    DeleteFileA(path);
  }
  FreeScratch(path);
}
