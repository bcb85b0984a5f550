// The record that a completed uninstaller carries: the setup program's header
// behind its marker, the archive directory appended at DirectoryOffset, and
// behind that a trailer of our own, so that one removal takes what every
// installation into the folder wrote, not only the last one:
//
//   "NPUR"  tag
//   DWORD   byte count n of the texts that follow (little-endian)
//   n bytes zero-terminated texts, each led by its kind:
//           'N' a file name below the install folder that an earlier
//               installation wrote and the last one did not write again
//           'P' a Plugins folder that an installation wrote the plug-in into
//           'D' a folder that an installation created
//           'S' a shared file (full path) whose count under SharedDLLs an
//               installation into this folder added; the folder's
//               installations count each file once
//
// Folders are absolute and carry no trailing backslash. A record without a
// trailer (from an older setup program) ends with the directory.
#pragma once
#include "common/platform.h"

enum { TRAILER_NAME = 'N', TRAILER_PLUGINS = 'P', TRAILER_FOLDER = 'D', TRAILER_COUNTED = 'S' };
enum { TRAILER_HEAD_SIZE = 8 };
extern const char TrailerTag[4];

// Where the parts of a completed uninstaller's image lie.
struct UninstallRecord {
  const BYTE* Directory;
  DWORD DirectorySize;
  WORD EntryCount;
  const BYTE* Texts;  // the trailer's texts; null when the record has no trailer
  DWORD TextsSize;
};
enum { RECORD_OK = 0, RECORD_NONE = 1, RECORD_DAMAGED = 2 };
// Reads the record of the image (the whole uninstaller file): RECORD_NONE
// when its header was never completed, RECORD_DAMAGED when the directory
// does not lie where the header says or fails the directory check, or the
// bytes behind it are no complete trailer.
int ReadUninstallRecord(BYTE* image, DWORD length, UninstallRecord* record);

// The next text of a trailer from *at on, or null at the end. A text whose
// kind is unknown or whose path is not of the form its kind needs is passed
// over, so that a crafted record cannot name a file outside the install
// folder, or a folder by a relative path.
const char* NextTrailerText(const UninstallRecord* record, DWORD* at, char* kind);
// TRUE when the record's trailer holds this text (compared without regard to case).
BOOL RecordHasText(const UninstallRecord* record, char kind, const char* text);

// TRUE for a folder path this format accepts: "X:\" and safe components,
// no trailing backslash.
BOOL IsSafeFolderPath(const char* path);
// TRUE when folder is dir itself, lies below it, or is one of its parents
// (compared without regard to case, both without trailing backslash).
BOOL IsOnFolderPath(const char* folder, const char* dir);

// A growing list of trailer texts in a global memory block, each kind and
// text once (compared without regard to case).
struct TrailerList {
  HGLOBAL Block;
  char* Texts;
  DWORD Size;
  DWORD Capacity;
};
// FALSE when memory was short; the list keeps what it had.
BOOL AddTrailerText(TrailerList* list, char kind, const char* text);
BOOL HasTrailerText(const TrailerList* list, char kind, const char* text);
void FreeTrailerList(TrailerList* list);
