// Opening the registry keys that the setup program reads and writes, and
// reading and setting their values.
#pragma once
#include "common/platform.h"

// Opens path below root for access: TRUE with *key, FALSE when the key cannot
// be opened (*key then untouched). One call with the reserved argument left
// out instead of RegOpenKeyExA's five at each place that opens a key.
BOOL OpenKey(HKEY root, const char* path, REGSAM access, HKEY* key);
// RegQueryValueExA without its reserved argument: the system's result.
LONG QueryValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size);
// RegSetValueExA without its reserved argument: the system's result.
LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
// A REG_SZ value with its terminating zero.
LONG SetTextValue(HKEY key, const char* name, const char* text);
// A value of the given type into text, at most room bytes of it, terminated
// behind what was read (text has room + 1 bytes): its length, or -1 when it
// is missing, of another type or longer than room.
int ReadTextValue(HKEY key, const char* name, DWORD type, char* text, DWORD room);
