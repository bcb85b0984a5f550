// Making a committed installation known to Program Manager and the registry.
#pragma once
#include "common/platform.h"

// The Start Menu items: a silent run makes them as links in the all-users
// Programs folder and opens no conversation; an interactive run sends
// Program Manager's commands, and makes the links in the user's own Programs
// folder when no server answers. Either removes the other way's group of an
// earlier installation where it can, and WriteRegistryEntries records the
// way in the machine key. RESULT_OK, or the result of a link that could not
// be saved (ErrorPath names it): a Program Manager command that fails is
// nothing to check, but a link is a file that this run writes.
int RegisterShellItems();
// RESULT_OK, or ERR_REGISTRY (the first value or key that could not be
// written in ErrorPath) or ERR_NO_MEMORY: every value is tried either way.
int WriteRegistryEntries();
// The same with the version text given (null: the setup file's), and the
// user's values only when user is set: what a recovery writes for a run that
// was killed past its commit.
int WriteRegistration(const char* version, BOOL user);
// The items were made as shell links outside RegisterShellItems (a
// recovery): the machine key says so.
void NoteStartMenuLinks();
// The setup file's version as "a.b.c.d" (24 bytes).
void VersionText(char* text);
// One command in a conversation of its own: 1 when the transaction succeeded.
int SendProgmanCommand(DWORD instance, const char* command);
// ReplaceItem, then AddItem: 1 when the AddItem succeeded.
int AddProgmanItem(DWORD instance, UINT nameId, const char* fileName, const char* workingDirectory);

// The command texts. A command buffer of PROGMAN_COMMAND_SIZE bytes takes the
// longest AddItem: two quoted paths of up to 259 characters (the command line
// of up to 519), a quoted item name of up to 199 and the punctuation.
enum { PROGMAN_COMMAND_SIZE = 1024 };
// Appends one command parameter, in double quotes when it holds a character
// that would end it or the command (a comma, a parenthesis or a bracket); a
// Windows file name cannot hold a double quote.
void AppendProgmanParameter(char* command, const char* parameter);
void BuildCreateGroupCommand(char* command, const char* groupName);
void BuildReplaceItemCommand(char* command, const char* itemName);
// [AddItem(directory\file,name,,,,,directory)] with the directory's trailing
// backslash dropped. FALSE when no scratch buffer could be had.
BOOL BuildAddItemCommand(char* command, const char* fileName, const char* itemName, const char* workingDirectory);
