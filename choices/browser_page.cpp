/*
 * Runs the dialog page on which the user ticks browsers and picks their directories, and checks
 * the choice before the setup goes on. The page procedure walks the Browsers table for its
 * controls, while the ticks live in State.BrowserMask and the paths in buffers that the table
 * points to. Next checks the ticked browsers in table order and stops at the first that does not
 * pass. The page ends by a nonzero State.PageResult, which is set for Next only when all checks
 * have passed.
 */
#include "choices/browser_page.h"
#include "choices/browsers.h"
#include "choices/discovery.h"
#include "choices/pages.h"
#include "choices/rules.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "resources/choices_ids.h"
#include "resources/resource_ids.h"
#include "common/messages.h"
#include "choices/page_services.h"
#include "resources/string_ids.h"
#include "common/file_names.h"

enum { LABEL_LIMIT = 40 };

// The shortening is done on a copy, because path is usually the real directory in State, which
// later file operations need in full. Without scratch memory the control keeps its old text.
void ShowShortPath(HWND page, int control, const char* path) {
  char* text = AllocScratch(PATH_SIZE);
  if (!text) return;
  CopyPath(text, path);
  ShortenPath(text, LABEL_LIMIT);
  SetDlgItemTextA(page, control, text);
  FreeScratch(text);
}

void BrowseForBrowser(HWND owner, char* directory, const char* executable) {
  char* file = AllocScratch(PATH_SIZE);
  OPENFILENAMEA* dialog = (OPENFILENAMEA*)AllocScratch(sizeof(OPENFILENAMEA));
  if (dialog && file) {
    // This is the size of the structure before Windows 2000 added members to it, which older
    // versions of the dialog library insist on.
    dialog->lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog->hwndOwner = owner;
    dialog->hInstance = State.Instance;
    // The filter list has to end with two zero bytes: one is written here, the compiler adds the
    // other.
    dialog->lpstrFilter = "*.exe\0*.exe\0";
    dialog->nFilterIndex = 1;
    CopyPath(file, executable);
    dialog->lpstrFile = file;
    dialog->nMaxFile = PATH_SIZE;
    dialog->lpstrInitialDir = directory;
    dialog->Flags = State.WindowsVersion >= 0x0400 ? OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY
                                                   : OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(dialog)) {
      // Cutting at the last backslash leaves the directory: "C:\Net\app.exe" becomes "C:\Net". A
      // cancelled dialog never gets here, so directory keeps its value.
      char* last = nullptr;
      for (char* p = file; *p; ++p)
        if (*p == '\\') last = p;
      if (last) *last = 0;
      lstrcpyA(directory, file);
    }
  }
  FreeScratch(dialog);
  FreeScratch(file);
}

BOOL IsWin32Program(HFILE file) {
  DWORD header = 0;
  BYTE signature[2] = {0, 0};
  if (_llseek(file, 60, FILE_BEGIN) == HFILE_ERROR) return FALSE;
  if (_lread(file, &header, 4) != 4) return FALSE;
  // An offset past 2 GiB cannot be a header the loader would find.
  if ((LONG)header < 0 || _llseek(file, (LONG)header, FILE_BEGIN) == HFILE_ERROR) return FALSE;
  if (_lread(file, signature, 2) != 2) return FALSE;
  // A 16-bit Windows program has "NE" at this place and is turned down.
  return signature[0] == 'P' && signature[1] == 'E';
}

// The checks of one ticked browser on Next. TRUE lets the page go on; FALSE
// keeps it, after the message that says why. The directory member is always
// given back exactly as it was; a passed check leaves its Plugins directory
// current.
// Appends a backslash (when the path needs one) and the name; FALSE when the
// buffer has no room, which no existing file could need.
static BOOL AppendName(char* dir, const char* name) {
  // The longest text the buffer holds is PATH_SIZE - 1 characters, so a shorter one still has room
  // for the backslash and the terminator.
  if (lstrlenA(dir) >= PATH_SIZE - 1) return FALSE;
  AddBackslash(dir);
  return AppendPath(dir, name);
}

static BOOL CheckBrowser(HWND page, const BrowserInfo& browser) {
  char* dir = *browser.Directory;
  // The names are appended in the State buffer itself. Writing a zero at this index undoes that,
  // and it has to happen on every way out, even after AppendName has failed halfway.
  int end = lstrlenA(dir);
  UINT question = 0;

  HFILE file = AppendName(dir, *browser.Executable) ? _lopen(dir, OF_READ) : HFILE_ERROR;
  if (file == HFILE_ERROR) {
    question = browser.NotFoundMessage;
  } else {
    BOOL win32 = IsWin32Program(file);
    _lclose(file);
    if (!win32) {
      ShowMessage(page, browser.NotWin32Message, MB_ICONHAND);
      dir[end] = 0;
      return FALSE;
    }
    DWORD version = QueryFileVersion(dir);
    LogText(LOG_BROWSER_VERSION, dir, (UINT)HIWORD(version), (UINT)LOWORD(version));
    // A version of 0 means that none could be read, and it raises no question. The major number is
    // in the high word, so 3.1 is 0x00030001 and lies below a limit of 0x00040000.
    if (version != 0 && version < browser.LowestVersion) question = browser.OldVersionMessage;
  }
  dir[end] = 0;

  // Yes overrides a missing or old executable, but the Plugins directory is still required below.
  if (question && ShowMessage(page, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;

  BOOL plugins = AppendName(dir, PLUGINS_FOLDER) && SetCurrentDirectoryA(dir);
  dir[end] = 0;
  if (!plugins) {
    ShowMessage(page, browser.NoPluginsMessage, MB_ICONHAND);
    return FALSE;
  }
  LogText(LOG_BROWSER_PLUGINS, dir);
  return TRUE;
}

// The first failure skips the remaining browsers, so the user sees one problem at a time. With no
// browser ticked the result is TRUE, which is why Next also tests the mask.
BOOL CheckSelectedBrowsers(HWND page) {
  BOOL passed = TRUE;
  for (const BrowserInfo& browser : Browsers)
    if (passed && (State.BrowserMask & browser.Bit)) passed = CheckBrowser(page, browser);
  return passed;
}

static void EnableNext(HWND page) { EnableWindow(GetDlgItem(page, IDC_NEXT), State.BrowserMask != 0); }

// Set while Next checks the browsers, so that a Next that arrives while one
// of their questions is open does not start a second round.
static BOOL Checking;

INT_PTR CALLBACK BrowserPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsPageColourMessage(message)) return PageCtlColor(page, (HDC)wParam, (HWND)lParam);
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, STR_TITLE_BROWSERS);
      for (const BrowserInfo& browser : Browsers) {
        BOOL selected = (State.BrowserMask & browser.Bit) != 0;
        if (selected) {
          CheckDlgButton(page, browser.CheckBox, BST_CHECKED);
          ShowShortPath(page, browser.Label, *browser.Directory);
        } else {
          SetDlgItemTextA(page, browser.Label, "");
        }
        EnableWindow(GetDlgItem(page, browser.Browse), selected);
      }
      EnableNext(page);
      return TRUE;
    case WM_PAINT:
      PaintPage(page);
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDC_QUIT || id == IDC_BACK) {
        State.PageResult = id;
        return FALSE;
      }
      if (id == IDC_NEXT) {
        if (Checking || State.PageResult) return FALSE;
        Checking = TRUE;
        BOOL passed = CheckSelectedBrowsers(page);
        Checking = FALSE;
        if (passed && State.BrowserMask) State.PageResult = 1;
        return FALSE;
      }
      // Quit, Back and Next were handled before this test, so they act on whatever notification
      // code arrives; the check boxes and Browse buttons react to clicks only.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      for (const BrowserInfo& browser : Browsers) {
        if (id == browser.CheckBox) {
          // The bit is flipped, not read back from the box, so the two agree only because
          // WM_INITDIALOG set the box from the same bit.
          State.BrowserMask ^= browser.Bit;
          EnableWindow(GetDlgItem(page, browser.Browse), (State.BrowserMask & browser.Bit) != 0);
          EnableNext(page);
        } else if (id == browser.Browse) {
          BrowseForBrowser(page, *browser.Directory, *browser.Executable);
          ShowShortPath(page, browser.Label, *browser.Directory);
        }
      }
      return FALSE;
    }
  }
  return FALSE;
}
