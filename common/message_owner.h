// The window that owns a message box when its caller has none. Wine's X11
// driver can fail to unmap an owner-less box (BadWindow) in a process that
// starts a while after another one talked to Program Manager, and the
// program then dies half-way; a box with an owner is unmapped through it.
#pragma once
#include "common/platform.h"

// owner itself when one is given; otherwise a hidden window of this
// process, made on first use (null only when it cannot be made).
HWND MessageOwner(HWND owner);
