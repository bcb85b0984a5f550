#include "common/message_owner.h"

#ifdef _WIN32
namespace {
HWND HiddenOwner;
}

HWND MessageOwner(HWND owner) {
  if (owner) return owner;
  if (!HiddenOwner || !IsWindow(HiddenOwner))
    HiddenOwner = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
  return HiddenOwner;
}
#else
// The host's message boxes go to a responder, not to a display.
HWND MessageOwner(HWND owner) { return owner; }
#endif
