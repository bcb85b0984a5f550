// The two supported browsers. Discovery and the browser page walk this table,
// Navigator first, so that both treat each browser the same way.
#pragma once
#include "common/platform.h"

struct BrowserInfo {
  DWORD Bit;                  // in State.BrowserMask
  const char* ExecutableName; // App Paths subkey and default executable name
  const char* FallbackValue;  // per-user value with the Plugins directory of a previous install
  DWORD LowestVersion;        // lowest accepted dwFileVersionMS
  char** Directory;           // State member: the browser's directory
  char** Executable;          // State member: its executable's file name
  int CheckBox, Label, Browse;
  UINT NotWin32Message, OldVersionMessage, NotFoundMessage, NoPluginsMessage;
};

enum { BROWSER_COUNT = 2 };
extern const BrowserInfo Browsers[BROWSER_COUNT];
