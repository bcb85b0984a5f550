// The Win32 API for product code: the real one in the Win32 build, the host
// stand-in elsewhere.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#ifdef SETUP_TEST_SEAMS
// Win32 unit tests answer message boxes themselves instead of showing them.
#include "common/test_seams.h"
#endif
#else
#include "host/win32.h"
#endif
