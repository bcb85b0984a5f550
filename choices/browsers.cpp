#include "choices/browsers.h"
#include "common/setup_state.h"
#include "resources/choices_ids.h"

const BrowserInfo Browsers[BROWSER_COUNT] = {
  {1, "netscape.exe", "bsr1", 0x00020000, &State.NavigatorDir, &State.NavigatorExe,
   IDC_NAV_CHECK, IDC_NAV_LABEL, IDC_NAV_BROWSE, 68, 69, 70, 71},
  {2, "iexplore.exe", "bsr2", 0x00040046, &State.ExplorerDir, &State.ExplorerExe,
   IDC_IE_CHECK, IDC_IE_LABEL, IDC_IE_BROWSE, 73, 74, 75, 77},
};
