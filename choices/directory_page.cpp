#include "choices/directory_page.h"
#include "choices/pages.h"
#include "choices/rules.h"
#include "common/install_folder.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "common/run_ledger.h"
#include "resources/choices_ids.h"
#include "resources/resource_ids.h"
#include "common/messages.h"
#include "choices/page_services.h"
#include "resources/string_ids.h"

// The edit is read one character short of the buffer, so that the trailing
// backslash the checks add always fits.
enum { EDIT_LIMIT = PATH_SIZE - 1 };

// Shared by BrowseForDirectory and its hook while the picker is open.
static char* PickerText;

// Set while Next validates: the message boxes take the focus from the edit,
// and its kill-focus notification must not read the edit back over the
// InstallDir that the checks are building.
static BOOL Validating;

DWORD QueryFreeKB(const char* directory) {
  DWORD bytesPerSector, sectorsPerCluster, freeClusters, totalClusters;
  BOOL measured;
  if (directory[0] == '\\' && directory[1] == '\\') {
    measured = GetDiskFreeSpaceA(directory, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
  } else {
    char* root = AllocScratch(PATH_SIZE);
    if (!root) return FREE_KB_UNKNOWN;
    CopyPath(root, directory);
    if (root[1] == ':') {
      root[2] = '\\';
      root[3] = 0;
    }
    measured = GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
    FreeScratch(root);
  }
  if (!measured) return FREE_KB_UNKNOWN;
  return FreeKBFromClusters(bytesPerSector, sectorsPerCluster, freeClusters);
}

void ShowKB(HWND page, int control, DWORD kb) {
  char* text = AllocScratch(64);
  if (!text) return;
  if (kb == FREE_KB_UNKNOWN) {
    lstrcpyA(text, "?");
  } else {
    char* format = AllocScratch(40);
    if (!format) {
      FreeScratch(text);
      return;
    }
    LoadText(STR_KB_FORMAT, format, 39);
    wsprintfA(text, format, kb);
    FreeScratch(format);
  }
  SetDlgItemTextA(page, control, text);
  FreeScratch(text);
}

// Enters the directory, creating it first when it cannot be entered. The
// run's ledger (and its journal) holds the folder before it is made, so that
// Quit, a failure or a kill removes it again.
static BOOL EnterOrCreate(const char* directory) {
  if (SetCurrentDirectoryA(directory)) return TRUE;
  if (!LedgerFolderToMake(directory)) return FALSE;
  // The journal's opening may have made it: the programs' data folder lies
  // below Program Files\Tovan, which the default install folder shares.
  if (!CreateDirectoryA(directory, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
  LedgerChange(LEDGER_FOLDER_MADE, directory);
  return SetCurrentDirectoryA(directory);
}

int CreateDirectoryChain() {
  char* dir = State.InstallDir;
  AddBackslash(dir);
  // Where to look for the end of the first directory below the root: behind
  // the two backslashes of a UNC path, behind "X:\", or from the start.
  int from = 0;
  if (dir[0] == '\\' && dir[1] == '\\') from = 2;
  else if (dir[0] && dir[1] == ':' && dir[2] == '\\') from = 3;
  int first = -1;
  for (int i = from; dir[i]; ++i)
    if (dir[i] == '\\') {
      first = i;
      break;
    }
  char* prefix = AllocScratch(PATH_SIZE);
  if (!prefix) return -1;
  int result = 0;
  if (first >= 0) {
    for (int i = first; dir[i]; ++i) {
      if (dir[i] != '\\') continue;
      lstrcpynA(prefix, dir, i + 1);
      if (!EnterOrCreate(prefix)) {
        result = 1;
        break;
      }
    }
  } else {
    lstrcpyA(prefix, dir);
    StripBackslash(prefix);
    if (!EnterOrCreate(prefix)) result = 1;
  }
  FreeScratch(prefix);
  return result;
}

// Some file dialogs (Wine's) title the picker with their default "Save As"
// when no title is passed, over the template's caption; the caption is read
// back from the template so that the picker says what it is for.
static void KeepTemplateCaption(HWND picker) {
  const WORD* at = (const WORD*)DialogTemplate(IDD_DIRECTORY_PICKER);
  if (!at || at[1] == 0xFFFF) return;  // an extended template is not the one we ship
  at += 9;  // style, extended style, item count, x, y, cx, cy
  for (int field = 0; field < 2; ++field) {  // menu, window class
    if (*at == 0xFFFF) {
      at += 2;
    } else {
      while (*at) ++at;
      ++at;
    }
  }
  int length = 0;
  while (at[length]) ++length;
  char* caption = AllocScratch(128);
  if (caption && length && WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)at, length, caption, 127, nullptr, nullptr))
    SetWindowTextA(picker, caption);
  FreeScratch(caption);
}

UINT_PTR CALLBACK DirectoryPickerHook(HWND picker, UINT message, WPARAM wParam, LPARAM lParam) {
  if (State.SelChangedMessage && message == State.SelChangedMessage) {
    // The file dialog moves the process's current directory as the user
    // walks the lists: that is the directory being picked.
    DWORD length = GetCurrentDirectoryA(PATH_SIZE, PickerText);
    // Already ANSI text: read as OEM text it would name another folder.
    if (length == 0 || length >= PATH_SIZE) PickerText[0] = 0;
    SetDlgItemTextA(picker, IDC_PICKER_EDIT, PickerText);
    return FALSE;
  }
  switch (message) {
    case WM_INITDIALOG:
      KeepTemplateCaption(picker);
      SetDlgItemTextA(picker, IDC_PICKER_EDIT, PickerText);
      CentreInMainWindow(picker);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(picker, IDC_PICKER_EDIT, PickerText, PATH_SIZE);
        // The old-style dialog ends with the low word of this lParam once it
        // has handled the OK itself.
        if (PickerText[0]) PostMessageA(picker, WM_COMMAND, IDABORT, 1);
      }
      return FALSE;
  }
  return FALSE;
}

void BrowseForDirectory(char* directory) {
  char* file = AllocScratch(PATH_SIZE);
  PickerText = AllocScratch(PATH_SIZE);
  OPENFILENAMEA* dialog = (OPENFILENAMEA*)AllocScratch(sizeof(OPENFILENAMEA));
  if (dialog && file && PickerText) {
    dialog->lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog->hwndOwner = State.MainWindow;
    // With OFN_ENABLETEMPLATEHANDLE this is the template in memory.
    dialog->hInstance = (HINSTANCE)DialogTemplate(IDD_DIRECTORY_PICKER);
    dialog->lpstrFilter = "*.*\0*.*\0";
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = file;
    dialog->nMaxFile = PATH_SIZE;
    dialog->lpstrInitialDir = directory;
    dialog->Flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE;
    dialog->lpfnHook = DirectoryPickerHook;
    CopyPath(PickerText, directory);
    if (GetSaveFileNameA(dialog)) lstrcpynA(directory, PickerText, EDIT_LIMIT);
  }
  FreeScratch(dialog);
  FreeScratch(PickerText);
  PickerText = nullptr;
  FreeScratch(file);
}

static void ReadEdit(HWND page) { GetDlgItemTextA(page, IDC_DIR_EDIT, State.InstallDir, EDIT_LIMIT); }

// TRUE when a file of that name in the install directory can be opened.
static BOOL HoldsFile(const char* name) {
  char* path = AllocScratch(PATH_SIZE);
  if (!path) return FALSE;
  lstrcpyA(path, State.InstallDir);
  BOOL present = FALSE;
  if (AppendPath(path, name)) {
    HFILE file = _lopen(path, OF_READ);
    if (file != HFILE_ERROR) {
      _lclose(file);
      present = TRUE;
    }
  }
  FreeScratch(path);
  return present;
}

// TRUE when the free space suffices, is unknown, or the user accepts the
// shortfall; FALSE keeps the page.
static BOOL SpaceAccepted(HWND page) {
  for (;;) {
    DWORD free = QueryFreeKB(State.InstallDir);
    if (free == FREE_KB_UNKNOWN)
      LogText(LOG_SPACE_UNKNOWN, State.RequiredKB);
    else
      LogText(LOG_SPACE, free, State.RequiredKB);
    if (free == FREE_KB_UNKNOWN || State.RequiredKB <= free) return TRUE;
    int answer = ShowMessage(page, MSG_NO_SPACE, MB_ABORTRETRYIGNORE | MB_ICONASTERISK);
    if (answer == IDIGNORE) return TRUE;
    if (answer != IDRETRY) return FALSE;
  }
}

BOOL CheckInstallDir(HWND page) {
  LogText(LOG_CHECK_DIRECTORY, State.InstallDir);
  if (!HasDirectoryForm(State.InstallDir)) {
    ShowWarning(page, MSG_INVALID_DIRECTORY);
    return FALSE;
  }
  // One normal form before any check, and the one every later step uses.
  char* typed = AllocScratch(PATH_SIZE);
  if (!typed) return FALSE;
  lstrcpyA(typed, State.InstallDir);
  int refusal = NormalizeInstallFolder(State.InstallDir);
  if (refusal == MSG_INVALID_DIRECTORY || refusal == MSG_NO_MEMORY) {
    ShowWarning(page, (UINT)refusal);
  } else if (refusal) {
    ShowMessageText(page, (UINT)refusal, typed, MB_OK | MB_ICONEXCLAMATION);
  }
  if (refusal) lstrcpyA(State.InstallDir, typed);
  FreeScratch(typed);
  if (refusal) return FALSE;
  LogText(LOG_NORMAL_FORM, State.InstallDir);
  AddBackslash(State.InstallDir);
  if (HoldsFile("kdrsa.bin") || HoldsFile("kdrsa32.bin")) {
    ShowWarning(page, MSG_PRODUCT_CLASH);
    return FALSE;
  }
  if (!SpaceAccepted(page)) return FALSE;
  StripBackslash(State.InstallDir);
  if (!SetCurrentDirectoryA(State.InstallDir)) {
    if (ShowMessageText(page, MSG_CREATE_DIRECTORY, State.InstallDir, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
    if (CreateDirectoryChain() != 0) {
      ShowMessageText(page, MSG_CANNOT_CREATE, State.InstallDir, MB_ICONEXCLAMATION);
      return FALSE;
    }
  }
  AddBackslash(State.InstallDir);
  LogText(LOG_DIRECTORY_PASSED);
  return TRUE;
}

INT_PTR CALLBACK DirectoryPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsPageColourMessage(message)) return PageCtlColor(page, (HDC)wParam, (HWND)lParam);
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, STR_TITLE_DIRECTORY);
      StripBackslash(State.InstallDir);
      SetDlgItemTextA(page, IDC_DIR_EDIT, State.InstallDir);
      ShowKB(page, IDC_DIR_FREE, QueryFreeKB(State.InstallDir));
      ShowKB(page, IDC_DIR_REQUIRED, State.RequiredKB);
      return TRUE;
    case WM_PAINT:
      PaintPage(page);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_QUIT:
          State.PageResult = 2;
          break;
        case IDC_BACK:
          ReadEdit(page);
          State.PageResult = 98;
          break;
        case IDC_NEXT:
          if (State.PageResult || Validating) break;
          Validating = TRUE;
          ReadEdit(page);
          if (CheckInstallDir(page)) State.PageResult = 1;
          Validating = FALSE;
          break;
        case IDC_DIR_EDIT:
          // Once the page has ended (the edit loses the focus as the page is
          // destroyed) the edit no longer speaks for InstallDir.
          if (HIWORD(wParam) != EN_KILLFOCUS || Validating || State.PageResult) break;
          ReadEdit(page);
          ShowKB(page, IDC_DIR_FREE, QueryFreeKB(State.InstallDir));
          break;
        case IDC_DIR_BROWSE:
          BrowseForDirectory(State.InstallDir);
          SetDlgItemTextA(page, IDC_DIR_EDIT, State.InstallDir);
          break;
      }
      return FALSE;
  }
  return FALSE;
}
