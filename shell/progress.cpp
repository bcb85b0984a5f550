// The transaction's progress reports (engine/progress.h). The wizard's page
// is redrawn at most every kRedrawTicks, not for each file: a payload of many
// small files would otherwise spend its time drawing. A silent run keeps no
// page at all and serves its hidden windows' messages every kSilentPumpTicks.
#include "engine/progress.h"
#include "common/packed_resources.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"
#include "resources/shell_ids.h"
#include "shell/page_runner.h"
#include "shell/pages.h"

namespace {

const DWORD kRedrawTicks = 30;
const DWORD kSilentPumpTicks = 50;

DWORD lastDrawn;
const char* fileName;  // the last file reported (a record's name or a constant: it outlives the run)

void RedrawWhenDue() {
  if (GetTickCount() - lastDrawn >= kRedrawTicks) ShowPendingProgress();
}

}  // namespace

void ShowPendingProgress() {
  lastDrawn = GetTickCount();
  if (fileName) SetDlgItemTextA(State.ProgressWindow, IDC_PROGRESS_FILE, fileName);
  SetProgress((int)State.ProgressPercent);
}

BOOL BeginProgress() {
  State.PageResult = 0;
  State.ProgressDone = 0;
  State.ProgressPercent = 0;
  if (State.Silent) return TRUE;
  State.ProgressWindow = CreateDialogIndirectParamA(State.Instance, DialogTemplate(IDD_PROGRESS), State.FrameWindow,
                                                    ProgressPageProc, 0);
  if (!State.ProgressWindow) return FALSE;
  ShowPendingProgress();
  return TRUE;
}

void ShowProgressFile(const char* name) {
  if (State.Silent) return;
  fileName = name;
  RedrawWhenDue();
}

void StepProgress() {
  ++State.ProgressDone;
  State.ProgressPercent = State.ProgressDone * 100 / State.ProgressTotal;
  if (!State.Silent) RedrawWhenDue();
}

BOOL ProgressHalted() {
  if (State.Silent) {
    // No window of a silent run is on screen: its messages (a quit, a query
    // that the system sends) can wait a few tens of milliseconds.
    static DWORD served;
    DWORD now = GetTickCount();
    if (now - served < kSilentPumpTicks) return State.PageResult != 0;
    served = now;
  }
  return PumpMessages(State.ProgressWindow) != 0;
}

void EndProgress() {
  if (!State.ProgressWindow) return;
  // The last figure is shown however soon it came after the one before.
  ShowPendingProgress();
  DestroyWindow(State.ProgressWindow);
  State.ProgressWindow = nullptr;
}
