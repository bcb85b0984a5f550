// Registry keys and values that the setup program and the uninstaller read
// and write.
#pragma once

#define KEY_SOFTWARE "Software"
#define KEY_CURRENT_VERSION "Software\\Microsoft\\Windows\\CurrentVersion"
#define KEY_APP_PATHS KEY_CURRENT_VERSION "\\App Paths"
// Below KEY_SOFTWARE.
#define KEY_VENDOR_PART "Tovan"
#define KEY_PRODUCT_PART "Tovan\\Zephyron"
#define KEY_USER_PART "Tovan\\Zephyron\\Main"
#define KEY_MACHINE_PART "Tovan\\Zephyron\\1.0"
#define KEY_VENDOR KEY_SOFTWARE "\\" KEY_VENDOR_PART
#define KEY_PRODUCT KEY_SOFTWARE "\\" KEY_PRODUCT_PART
#define KEY_USER KEY_SOFTWARE "\\" KEY_USER_PART          // per user: the values below
#define KEY_MACHINE KEY_SOFTWARE "\\" KEY_MACHINE_PART

#define VALUE_PROGRAM_FILES_DIR "ProgramFilesDir"  // below KEY_CURRENT_VERSION, in HKLM
#define VALUE_INSTALL_DIR "CurDir"
#define VALUE_NAVIGATOR_DIR "bsr1"
#define VALUE_EXPLORER_DIR "bsr2"
// Below KEY_MACHINE: how the Start Menu items were made, START_MENU_LINKS
// (shell links) or START_MENU_PROGMAN (Program Manager's conversations).
#define VALUE_START_MENU "StartMenu"
#define START_MENU_LINKS "links"
#define START_MENU_PROGMAN "progman"

// Below KEY_CURRENT_VERSION, in HKLM: one REG_DWORD per shared file, named by
// its full path, that counts the installations that use it.
#define KEY_SHARED_DLLS KEY_CURRENT_VERSION "\\SharedDLLs"
