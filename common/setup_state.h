// The process-wide setup variables. Each member is written by the part of the
// program that owns it; see the comments.
#pragma once
#include "common/platform.h"

enum { PATH_SIZE = 260 };

struct SetupState {
  // The nine path buffers (CreatePathBuffers), 260 bytes each.
  char* InstallDir;     // ends with a backslash between steps
  char* ModulePath;     // the running setup file
  char* TargetPath;     // the file being written
  char* ErrorPath;      // the path that file-error messages name: a copy of ModulePath
  char* NavigatorExe;
  char* NavigatorDir;   // no trailing backslash until the install turns it into Plugins\ .
  char* ExplorerExe;
  char* ExplorerDir;
  char* ReadmeName;
  char LogoTempPath[PATH_SIZE];  // non-empty: the file still to be deleted

  DWORD BrowserMask;    // bit 0 Navigator selected, bit 1 Explorer selected
  DWORD RequiredKB;
  int PageResult;       // 0 running, 1 Next, 2 Quit/Cancel/close, 98 Back
  char AppCaption[80];
  char ProductName[64];
  char UninstallKeyName[64];
  WORD WindowsVersion;  // major in the high byte: 0x400 is 4.0
  HBRUSH FaceBrush;
  HFONT PageFont;
  POINT DialogCentre;
  UINT SelChangedMessage;
  int ScreenWidth, ScreenHeight, MenuHeight;

  HINSTANCE Instance;
  HWND MainWindow;
  HWND FrameWindow;
  HWND ProgressWindow;
  HFILE SetupFileHandle;  // HFILE_ERROR while closed

  HGLOBAL ArchiveBlock;     // the loaded directory: handle ...
  BYTE* ArchiveDirectory;   // ... and locked address

  DWORD ProgressTotal, ProgressDone, ProgressPercent;
  char VersionText[24];

  HGLOBAL ReplaceBlock;   // the deferred replacement list: handle ...
  char* ReplaceList;      // ... and locked address
  int UninstallerWritten;
  int RestartScheduled;   // the commit left a replacement for the next restart

  HGLOBAL LogoBlock;     // the logo read from LogoTempPath: the bitmap behind its file header ...
  BYTE* LogoBitmap;      // ... at this address (null: no logo) ...
  DWORD LogoBitsOffset;  // ... and its pixels this far into it

  BOOL Silent;            // /S: no window is shown, every question is answered by the message routines' table
  int ReportedError;      // the last failure reported to the user (ReportError's code), 0 for none
};

// All zeros until ResetSetupState gives the members their start-up values:
// every program calls it first. A global without an initializer takes no
// room in the program file.
extern SetupState State;

// Puts every member back to its start-up value (tests start each case with it).
void ResetSetupState();

// The nine path buffers, created and freed in member order. Creation returns
// FALSE when a buffer cannot be had; the ones already made are freed again.
BOOL CreatePathBuffers();
void FreePathBuffers();
