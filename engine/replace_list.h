// Shared components of seven file types are written beside their destination
// under a tilde name (kdrs32.dll as kdrs32.~ll) and take their real names only
// when the whole installation has succeeded.
#pragma once
#include "common/platform.h"

struct TildeExtension {
  const char* Real;
  const char* Tilde;
};
// Seven rows and an empty end row that stops every search.
extern const TildeExtension TildeExtensions[8];

// Replace the last component's extension in place; 0 when the table had it,
// 1 (path unchanged) otherwise.
int MakeTildeName(char* path);
int MakeRealName(char* path);

// A list of zero-terminated strings ended by an empty one, in a global block
// that grows by 1040 bytes. 0 when added or already present (case ignored),
// 37 when memory could not be had (the old list stays intact).
int AddToStringList(HGLOBAL* handle, char** address, const char* text);
int AddReplacement(const char* path);
// Gives every listed tilde file its real name, replacing the old file in one
// step; a file in use is replaced at the next restart instead. RESULT_OK, or
// ERR_NOT_REPLACED (the first such name in ErrorPath) when a component could
// neither be renamed nor scheduled: its tilde file is deleted, the rest of
// the commit stands.
int CommitReplacements();
// One tilde file to its real name, now or at the restart; FALSE (logged,
// the tilde file deleted) when neither can be done.
BOOL PlaceReplacement(const char* tilde, const char* real);
// Deletes every listed tilde file.
void DiscardReplacements();
