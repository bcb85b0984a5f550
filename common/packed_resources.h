// The setup program's dialog templates and string table, kept packed in the
// program's own stream format instead of as resources (they are a sixth of
// the stub and pack to a quarter) and unpacked into memory once, at start-up.
// LoadText has LoadStringA's semantics; DialogTemplate hands the template to
// the *Indirect dialog functions. The uninstaller and the host builds answer
// LoadText from their own string tables.
#pragma once
#include "common/platform.h"

// As LoadStringA(instance, id, buffer, limit): the text cut to limit - 1
// characters and terminated, its length returned; 0 and an empty buffer for
// an id without text.
int LoadText(UINT id, LPSTR buffer, int limit);

#ifdef _WIN32
// Unpacks the templates and texts; TRUE when they are in memory (also when
// an earlier call unpacked them). LoadText and DialogTemplate unpack on
// first use.
BOOL UnpackResources();
// The dialog template of that id, or null.
LPCDLGTEMPLATEA DialogTemplate(UINT id);

// Written by the build (tools/stub_tools): the packed image and the size it
// unpacks to.
extern const BYTE PackedResources[];
extern const UINT PackedResourcesSize;
extern const UINT UnpackedResourcesSize;
#endif
