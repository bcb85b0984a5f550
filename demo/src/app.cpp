// A small program of the product (the stand-alone player, the settings
// tool). Started with /s it only checks that it can run and exits with 0,
// which lets scripts and tests start it without a window appearing.
#include "kdr.h"
#include "kdr_module.h"  // generated per module: name, version, table size

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  DWORD checksum = KdrTableChecksum();
  if (command_line && (lstrcmpiA(command_line, "/s") == 0 || lstrcmpiA(command_line, "-s") == 0))
    return checksum == 0xFFFFFFFFu ? 1 : 0;
  MessageBoxA(nullptr,
              KDR_DESCRIPTION " " KDR_VERSION_STRING
              "\n\nThis is a module of the Zephyron! demonstration payload.",
              "Zephyron!", MB_OK | MB_ICONINFORMATION);
  return 0;
}
