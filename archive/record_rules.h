// What a completed uninstaller's record may steer. The record lies in the
// install folder, which an ordinary user may be able to write (an existing
// folder outside Program Files), so an edited or planted NpU32.exe must not
// make an elevated run touch another program's files. The setup program
// judges the texts it carries forward from the earlier record by these rules,
// and the uninstaller judges its own record by the same ones, so that a
// record written by an older build cannot steer it either.
#pragma once
#include "common/platform.h"
#include "archive/uninstall_record.h"

// installDir (normal form, with its trailing backslash) + name into path
// (PATH_SIZE bytes). TRUE when it fits and no folder on the way below the
// install folder, nor the file itself, is a link (reparse point): through a
// link the name would reach a file outside the folder.
BOOL JoinInstalledName(const char* installDir, const char* name, char* path);
// TRUE for a created-folder text that may be removed when empty: the install
// folder, a folder below it with no link on the way, or one of its parents.
BOOL CreatedFolderHolds(const char* installDir, const char* folder);
// TRUE when folder (a Plugins folder text) is no link and holds a plug-in
// copy; path receives folder\npkdr32.dll.
BOOL PluginsFolderHolds(const char* folder, char* path);
// TRUE when the Plugins folder text holds a plug-in copy (path receives it)
// that the record marks counted and that has a count: the folder then holds
// a copy that this folder's installations counted.
BOOL PluginsFolderCounted(const UninstallRecord* record, const char* folder, char* path);
// TRUE for a counted-file text that the record may subtract from: the plug-in
// of one of its Plugins folders (PluginsFolderHolds), or one of its shared
// components in the system folder or the install folder; and it has a count.
// scratch: PATH_SIZE bytes.
BOOL CountedFileHolds(const UninstallRecord* record, const char* installDir, const char* path, char* scratch);
// The record of a name in the record's directory; null when it has none.
const BYTE* FindRecordOf(const UninstallRecord* record, const char* name);
enum { COPY_OTHER = 0, COPY_OURS = 1, COPY_UNREADABLE = 2 };
// Whether the file at path carries exactly the version that the directory
// record installed: a copy that setup left alone because it was newer, or a
// copy of some other origin, is not ours to delete. A record without
// version fields takes any copy. COPY_UNREADABLE: the file is in use and its
// version cannot be read; it is named, never deleted on a guess.
int CompareRecordVersion(const BYTE* directoryRecord, const char* path);
