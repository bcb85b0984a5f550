// Program Manager command texts.
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "engine/registration.h"

void AppendProgmanParameter(char* command, const char* parameter) {
  BOOL quote = FALSE;
  for (const char* p = parameter; *p; ++p)
    if (*p == ',' || *p == '(' || *p == ')' || *p == '[' || *p == ']') quote = TRUE;
  if (quote) lstrcatA(command, "\"");
  lstrcatA(command, parameter);
  if (quote) lstrcatA(command, "\"");
}

void BuildCreateGroupCommand(char* command, const char* groupName) {
  lstrcpyA(command, "[CreateGroup(");
  AppendProgmanParameter(command, groupName);
  lstrcatA(command, ")]");
}

void BuildReplaceItemCommand(char* command, const char* itemName) {
  lstrcpyA(command, "[ReplaceItem(");
  AppendProgmanParameter(command, itemName);
  lstrcatA(command, ")]");
}

BOOL BuildAddItemCommand(char* command, const char* fileName, const char* itemName, const char* workingDirectory) {
  char* path = AllocScratch(2 * PATH_SIZE);
  if (!path) return FALSE;
  // The shell creates no item for a bare file name: the command line is the
  // file's full path.
  lstrcpyA(path, workingDirectory);
  AddBackslash(path);
  lstrcatA(path, fileName);
  lstrcpyA(command, "[AddItem(");
  AppendProgmanParameter(command, path);
  lstrcatA(command, ",");
  AppendProgmanParameter(command, itemName);
  lstrcatA(command, ",,,,,");
  // The default directory loses its trailing backslash, a drive root too (C:).
  lstrcpyA(path, workingDirectory);
  int length = lstrlenA(path);
  if (length > 0 && path[length - 1] == '\\') path[length - 1] = 0;
  AppendProgmanParameter(command, path);
  lstrcatA(command, ")]");
  FreeScratch(path);
  return TRUE;
}
