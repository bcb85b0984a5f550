// Opening the registry keys that the setup program reads and writes, and
// setting their values.
#pragma once
#include "common/platform.h"

// Opens path below root for access: TRUE with *key, FALSE when the key cannot
// be opened (*key then untouched). One call with the reserved argument left
// out instead of RegOpenKeyExA's five at each place that opens a key.
BOOL OpenKey(HKEY root, const char* path, REGSAM access, HKEY* key);
// RegSetValueExA without its reserved argument: the system's result.
LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
// A REG_SZ value with its terminating zero.
LONG SetTextValue(HKEY key, const char* name, const char* text);
