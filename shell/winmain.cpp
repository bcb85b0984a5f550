// The setup program from its first instruction to its exit code: the
// command line and one instance only, the process-wide state, the background window, discovery,
// the logo, the wizard, the installation and its finish page, the teardown.
#include "archive/directory.h"
#include "archive/extract.h"
#include "archive/locator.h"
#include "choices/discovery.h"
#include "choices/pages.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/results.h"
#include "common/safe_dll.h"
#include "common/setup_file.h"
#include "common/setup_state.h"
#include "common/run_mutex.h"
#include "engine/install.h"
#include "engine/journal.h"
#include "common/run_ledger.h"
#include "resources/resource_ids.h"
#include "shell/drawing.h"
#include "shell/layout.h"
#include "shell/deployment.h"
#include "shell/main_window.h"
#include "common/messages.h"
#include "shell/page_runner.h"
#include "shell/pages.h"
#include "resources/string_ids.h"
#include "common/file_names.h"
#include "common/paths.h"

namespace {

struct PageRow {
  UINT templateId;
  DLGPROC procedure;
};

const PageRow PageTable[PAGE_ROW_COUNT] = {
  {IDD_WELCOME, WelcomePageProc},
  {IDD_DIRECTORY, DirectoryPageProc},
  {IDD_BROWSERS, BrowserPageProc},
};


// A second start only brings the running installer to the front.
BOOL ActivateRunningInstance() {
  HWND running = FindWindowA("InstClass", nullptr);
  if (!running) return FALSE;
  HWND popup = GetLastActivePopup(running);
  BringWindowToTop(running);
  if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
  if (popup != running) BringWindowToTop(popup);
  return TRUE;
}

// Extracts the payload's logo into LogoTempPath and reads it into memory.
// Any failure leaves the frame without a logo and is not reported, but for a
// stream that does not match its integrity value (44): the setup file is
// damaged, and that ends the run before the first page.
int ExtractLogoFile() {
  // A directory that discovery could not load (or that failed its check) is
  // never walked; the name of the temporary file is needed as the target.
  if (!State.ArchiveDirectory || !State.LogoTempPath[0]) return RESULT_OK;
  const BYTE* record = State.ArchiveDirectory;
  WORD count = HeaderEntryCount();
  for (WORD i = 0; i < count; ++i, record = NextRecord(record)) {
    if (!(RecordFlags(record) & RF_SUPPORT) || lstrcmpiA(RecordName(record), LOGO_FILE) != 0) continue;
    int result = ExtractEntry(State.LogoTempPath, record, "");
    if (result == RESULT_OK) LoadLogoFile(State.LogoTempPath);
    return result;
  }
  return RESULT_OK;
}

// The temporary file is deleted as soon as it has been read: the elevated
// window never reads a file that another program could change.
BOOL ExtractLogo() {
  BOOL damaged = ExtractLogoFile() == ERR_DAMAGED;
  if (State.LogoTempPath[0]) DeleteFileA(State.LogoTempPath);
  State.LogoTempPath[0] = 0;
  return !damaged;
}

// Runs the pages of PageTable; TRUE when Next on the last page asks to install.
BOOL RunPageSequence() {
  int row = 0;
  for (;;) {
    int result = RunPage(PageTable[row].templateId, PageTable[row].procedure, 0);
    row = NextPageRow(row, result);
    if (row == PAGE_ROW_QUIT) return FALSE;
    if (row == PAGE_ROW_INSTALL) return TRUE;
  }
}

void TearDown() {
  FreeGlobalBlock(&State.ArchiveBlock);
  State.ArchiveDirectory = nullptr;
  CloseSetupFile();
  // The window posts the quit message that ends the last loop. When it is
  // gone already, its quit message came and went while a page ran, and no
  // other will come.
  if (DestroyWindow(State.MainWindow)) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  }
  State.MainWindow = nullptr;
  if (State.LogoTempPath[0]) DeleteFileA(State.LogoTempPath);
  FreeLogo();
  if (State.FaceBrush != (HBRUSH)GetStockObject(LTGRAY_BRUSH)) DeleteObject(State.FaceBrush);
  if (State.PageFont) DeleteObject(State.PageFont);
  State.FaceBrush = nullptr;
  State.PageFont = nullptr;
  FreePathBuffers();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  ResetSetupState();
  State.Instance = instance;
  int start = BeginRun();
  if (start == RUN_SECOND) ActivateRunningInstance();
  if (start != RUN_GO) return start == RUN_SECOND ? 0 : start;
  // Every text and page is in the packed image: without the memory to unpack
  // it (about 40 KB with the decoder's window) nothing could be said.
  if (!UnpackResources()) return FinishRun(-1, EXIT_FAILED);

  WORD version = LOWORD(GetVersion());
  State.WindowsVersion = (WORD)((version << 8) | (version >> 8));

  // Without 2,340 bytes for the path buffers nothing else would work either.
  if (!CreatePathBuffers()) {
    ShowWarning(nullptr, ERR_NO_MEMORY);
    return FinishRun(-1, EXIT_FAILED);
  }
  // Opened before anything else reads it, and kept until the teardown.
  if (OpenSetupFile() != RESULT_OK) {
    ReportError(nullptr, ERR_READ);
    FreePathBuffers();
    return FinishRun(-1, EXIT_FAILED);
  }
  State.FaceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  if (!State.FaceBrush) State.FaceBrush = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
  State.SelChangedMessage = RegisterWindowMessageA("commdlg_LBSelChangedNotify");

  if (!RegisterMainClass()) {
    CloseSetupFile();
    FreePathBuffers();
    return FinishRun(0, EXIT_FAILED);
  }

  State.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  State.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  State.MenuHeight = GetSystemMetrics(SM_CYMENU);
  LoadText(STR_CAPTION, State.AppCaption, 79);
  LoadText(STR_PRODUCT_NAME, State.ProductName, 63);
  // "Uninstall\" leaves 54 bytes: a longer product name is cut to fit, the
  // key name stays terminated.
  AppendBounded(State.UninstallKeyName, sizeof State.UninstallKeyName, State.ProductName);

  State.MainWindow = CreateWindowExA(0, "InstClass", State.AppCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                     State.ScreenWidth, State.ScreenHeight, nullptr, nullptr, instance, nullptr);
  if (!State.MainWindow) {
    ShowWarning(nullptr, ERR_WINDOW);
    CloseSetupFile();
    FreePathBuffers();
    return FinishRun(-1, EXIT_FAILED);
  }
  // A silent run keeps every window hidden: the pages' children are never shown either.
  if (!State.Silent) ShowWindow(State.MainWindow, SW_SHOWNORMAL);
  UpdateWindow(State.MainWindow);
  State.DialogCentre.x = State.ScreenWidth / 2;
  State.DialogCentre.y = State.ScreenHeight / 2 - State.MenuHeight;

  // A run that was killed is undone (or completed) first, and never while
  // it, or another run, still lives.
  // A journal that it keeps (one it cannot finish, or one that is not a
  // run's) ends this run: no transaction starts over a kept one.
  if (TakeRunMutex() && !RecoverInterruptedRun()) {
    TearDown();
    return FinishRun(0, EXIT_FAILED);
  }

  int loaded = DiscoverEnvironment();
  if (loaded != RESULT_OK) {
    // A payload that cannot be read or trusted ends the run before the first
    // page: 44 damaged, 34 unreadable, 37 no memory.
    ShowMessageText(nullptr, (UINT)loaded, State.ErrorPath, MB_OK | MB_ICONHAND);
    TearDown();
    return FinishRun(-1, EXIT_FAILED);
  }
  if (!ApplyPresets()) {
    TearDown();
    return FinishRun(0, EXIT_FAILED);
  }

  if (State.Silent || !MakeTempFileName("Tmp", 0, State.LogoTempPath)) State.LogoTempPath[0] = 0;
  if (!ExtractLogo()) {
    ShowMessageText(nullptr, ERR_DAMAGED, State.ErrorPath, MB_OK | MB_ICONHAND);
    TearDown();
    return FinishRun(-1, EXIT_FAILED);
  }

  State.FrameWindow = CreateDialogIndirectParamA(instance, DialogTemplate(IDD_FRAME), State.MainWindow, FrameProc, 0);
  int outcome = EXIT_FAILED;
  if (State.FrameWindow) {
    if (State.Silent) {
      outcome = RunSilently();
    } else if (RunPageSequence()) {
      int result = RunInstallation();
      outcome = InstallOutcome(result);
      if (result == RESULT_OK)
        RunPage(IDD_SUCCESS, SuccessPageProc, 0);
      else
        RunPage(IDD_FAILURE, FailurePageProc, 0);
    } else {
      outcome = EXIT_STOPPED;
    }
    DestroyWindow(State.FrameWindow);
    State.FrameWindow = nullptr;
  }
  // Quit on a later page, or a run that stopped before its installation:
  // the directory page's folders go, and the journal that held them.
  LedgerEndRun();
  TearDown();
  return FinishRun(0, outcome);
}
