// Finding the browsers, the payload directory, the space needed and the
// proposed install directory before the first page.
#pragma once
#include "common/platform.h"

// 0, or 44 when the setup file's directory cannot be read or fails its check
// (the caller shows message 44 naming ErrorPath and ends the run).
int DiscoverEnvironment();
