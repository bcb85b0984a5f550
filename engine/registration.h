// Making a committed installation known to Program Manager and the registry.
#pragma once
#include "common/platform.h"

void RegisterShellItems();
void WriteRegistryEntries();
// One command in a conversation of its own: 1 when the transaction succeeded.
int SendProgmanCommand(DWORD instance, const char* command);
void AddProgmanItem(DWORD instance, UINT nameId, const char* fileName, const char* workingDirectory);
// Appends one command parameter, in double quotes when it holds a character
// that would end it or the command (a comma, a parenthesis or a bracket).
void AppendProgmanParameter(char* command, const char* parameter);
