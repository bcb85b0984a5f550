// Path helpers for the 260-byte ANSI path buffers.
#pragma once

// Appends a backslash to a non-empty path that does not end with one.
void AddBackslash(char* path);
// Removes a trailing backslash when the path is longer than 3 characters, so
// that a drive root such as C:\ keeps it.
void StripBackslash(char* path);
// Overwrites the extension from the last dot on, or appends it when the name
// has no dot or a backslash follows the last dot. extension includes its dot.
void ReplaceExtension(char* path, const char* extension);
