// The names of the string table's entries; the ids and texts are in
// strings.def. A message's id is also the result code that reports it.
#pragma once

enum StringId {
#define STRING_ENTRY(id, name, text) name = id,
#include "resources/strings.def"
#undef STRING_ENTRY
};
