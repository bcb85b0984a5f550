/*
 * Locates and checks the record inside an uninstaller's image, walks the texts of its trailer and
 * collects new texts in memory. ReadUninstallRecord fills the record with pointers into the
 * caller's image, so the image has to outlive it, and NextTrailerText then steps through those
 * texts by an offset the caller keeps. A TrailerList holds its entries in the same form, a kind
 * byte, the text and a zero, one behind the other.
 */
#include "archive/uninstall_record.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "common/memory.h"
#include "archive/payload_marker.h"

const char TrailerTag[4] = {'N', 'P', 'U', 'R'};

int ReadUninstallRecord(BYTE* image, DWORD length, UninstallRecord* record) {
  record->Directory = nullptr;
  record->DirectorySize = 0;
  record->EntryCount = 0;
  record->Texts = nullptr;
  record->TextsSize = 0;
  BYTE* header = FindPayloadMarker(image, length);
  if (!header || (DWORD)(header - image) + PAYLOAD_HEADER_SIZE > length) return RECORD_NONE;
  // FindPayloadMarker returns the address just behind the marker, while the HDR_ offsets count
  // from the marker's first byte.
  const BYTE* marker = header - PAYLOAD_MARKER_SIZE;
  DWORD offset = ReadU32(marker + HDR_DIRECTORY_OFFSET), size = ReadU32(marker + HDR_DIRECTORY_SIZE);
  WORD count = ReadU16(marker + HDR_ENTRY_COUNT);
  if (offset == 0 || size == 0) return RECORD_NONE;  // the payload's own copy: never completed
  // Subtracting avoids the overflow that offset + size could have: with length 100, offset 60 and
  // size 50 only 40 bytes are left, so the record is damaged.
  if (offset > length || length - offset < size) return RECORD_DAMAGED;
  if (!CheckArchiveDirectory(image + offset, size, count)) return RECORD_DAMAGED;
  DWORD end = offset + size, rest = length - end;
  if (rest != 0) {
    if (rest < TRAILER_HEAD_SIZE) return RECORD_DAMAGED;
    const BYTE* trailer = image + end;
    for (int i = 0; i < 4; ++i)
      if (trailer[i] != (BYTE)TrailerTag[i]) return RECORD_DAMAGED;
    DWORD n = ReadU32(trailer + 4);
    // With 20 bytes behind the directory, n has to be exactly 12. The closing zero is what lets
    // lstrlenA in NextTrailerText stop inside the image.
    if (n != rest - TRAILER_HEAD_SIZE || (n > 0 && trailer[TRAILER_HEAD_SIZE + n - 1] != 0)) return RECORD_DAMAGED;
    record->Texts = trailer + TRAILER_HEAD_SIZE;
    record->TextsSize = n;
  }
  record->Directory = image + offset;
  record->DirectorySize = size;
  record->EntryCount = count;
  return RECORD_OK;
}

BOOL IsSafeFolderPath(const char* path) {
  char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) || path[1] != ':' || path[2] != '\\')
    return FALSE;
  return IsSafeRecordName(path + 3, (DWORD)lstrlenA(path + 3));
}

const char* NextTrailerText(const UninstallRecord* record, DWORD* at, char* kind) {
  while (record->Texts && *at < record->TextsSize) {
    const char* text = (const char*)record->Texts + *at;
    int length = lstrlenA(text);  // terminated: the last byte is a zero
    *at += (DWORD)length + 1;
    if (length < 2) continue;
    *kind = text[0];
    const char* value = text + 1;
    BOOL safe = FALSE;
    // length includes the kind byte. For "C:\App\Plugins" it is 15, so the last 8 characters start
    // at index 6, the backslash before Plugins.
    if (*kind == TRAILER_NAME) safe = IsSafeRecordName(value, (DWORD)length - 1);
    else if (*kind == TRAILER_FOLDER || *kind == TRAILER_COUNTED) safe = IsSafeFolderPath(value);
    else if (*kind == TRAILER_PLUGINS) safe = IsSafeFolderPath(value) && length - 1 > 8 &&
                                           lstrcmpiA(value + length - 1 - 8, "\\Plugins") == 0;
    if (safe) return value;
  }
  return nullptr;
}

BOOL RecordHasText(const UninstallRecord* record, char kind, const char* text) {
  DWORD at = 0;
  char found = 0;
  for (const char* value; (value = NextTrailerText(record, &at, &found)) != nullptr;)
    if (found == kind && lstrcmpiA(value, text) == 0) return TRUE;
  return FALSE;
}

BOOL IsOnFolderPath(const char* folder, const char* dir) {
  int f = lstrlenA(folder), d = lstrlenA(dir);
  // The shorter one must be the start of the longer one, ending at a
  // component boundary.
  const char* longer = f >= d ? folder : dir;
  int shorter = f >= d ? d : f;
  if (shorter < 3) return FALSE;
  char* head = AllocScratch((DWORD)shorter + 1);
  if (!head) return FALSE;
  lstrcpynA(head, longer, shorter + 1);
  BOOL same = lstrcmpiA(head, f >= d ? dir : folder) == 0;
  FreeScratch(head);
  // "C:\App" and "C:\Apple" agree in 6 characters, but the longer one goes on with 'l', so they
  // are unrelated; "C:\App\Data" has a backslash there and matches.
  return same && (longer[shorter] == 0 || longer[shorter] == '\\');
}

BOOL HasTrailerText(const TrailerList* list, char kind, const char* text) {
  for (DWORD at = 0; list->Texts && at < list->Size;) {
    const char* entry = list->Texts + at;
    if (entry[0] == kind && lstrcmpiA(entry + 1, text) == 0) return TRUE;
    at += (DWORD)lstrlenA(entry) + 1;
  }
  return FALSE;
}

BOOL AddTrailerText(TrailerList* list, char kind, const char* text) {
  if (!text[0] || HasTrailerText(list, kind, text)) return TRUE;
  // The 2 extra bytes hold the kind and the terminating zero.
  DWORD need = list->Size + (DWORD)lstrlenA(text) + 2;
  if (need > list->Capacity) {
    DWORD capacity = need + 1024;
    void* address = list->Texts;
    // address is a local copy, so Texts and Capacity stay as they were when the resize fails.
    if (ResizeGlobalBlock(&list->Block, &address, capacity) != 0) return FALSE;
    list->Texts = (char*)address;
    list->Capacity = capacity;
  }
  list->Texts[list->Size] = kind;
  lstrcpyA(list->Texts + list->Size + 1, text);
  list->Size = need;
  return TRUE;
}

void FreeTrailerList(TrailerList* list) {
  FreeGlobalBlock(&list->Block);
  list->Texts = nullptr;
  list->Size = list->Capacity = 0;
}
