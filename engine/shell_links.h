// The product's Start Menu items as shell links, made and removed without
// Program Manager: no conversation, so no window opens, and a run without a
// shell of its own (a deployment as SYSTEM) gets its items too.
#pragma once
#include "common/platform.h"

// The string ids of the group's name, the read-me item's and the uninstall
// item's; each program that links this module defines them from its own
// string table.
extern const UINT StartMenuTextIds[3];

// The group and its items, as the Program Manager commands would make them:
// "Read me" (when ReadmeName is set) and the uninstaller, both with their
// full path below InstallDir, no arguments, InstallDir as working folder.
// allUsers: the all-users Programs folder, otherwise the user's own. 0 when
// every link was saved, 35 (write error) otherwise.
int CreateStartMenuLinks(BOOL allUsers);
// The same in the group folder given (made when missing): what a recovery
// makes in the folder that the killed run would have used.
int CreateStartMenuLinksIn(const char* group);
// The group's folder in that Programs folder (PATH_SIZE bytes, with a
// trailing backslash), not made. FALSE when the Programs folder is unknown.
BOOL StartMenuGroupFolder(BOOL allUsers, char* folder);
// Deletes the group's known items and then the group's folder when nothing
// else is left in it. The number of items deleted, or -1 when that
// Programs folder has no group of the product.
int RemoveStartMenuLinks(BOOL allUsers);
