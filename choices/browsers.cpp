/*
 * Holds the constant table through which shared browser code reaches each browser's State buffers,
 * controls and messages.
 */
#include "choices/browsers.h"
#include "common/setup_state.h"
#include "resources/choices_ids.h"
#include "resources/string_ids.h"
#include "common/registry_names.h"

// The version limits hold major over minor: 0x00040046 means 4.70, since 0x46 is 70.
const BrowserInfo Browsers[BROWSER_COUNT] = {
  {1, "netscape.exe", VALUE_NAVIGATOR_DIR, 0x00020000, &State.NavigatorDir, &State.NavigatorExe,
   IDC_NAV_CHECK, IDC_NAV_LABEL, IDC_NAV_BROWSE, MSG_NAVIGATOR_16BIT, MSG_NAVIGATOR_VERSION,
   MSG_NAVIGATOR_MISSING, MSG_NAVIGATOR_NO_PLUGINS},
  {2, "iexplore.exe", VALUE_EXPLORER_DIR, 0x00040046, &State.ExplorerDir, &State.ExplorerExe,
   IDC_IE_CHECK, IDC_IE_LABEL, IDC_IE_BROWSE, MSG_EXPLORER_16BIT, MSG_EXPLORER_VERSION, MSG_EXPLORER_MISSING,
   MSG_EXPLORER_NO_PLUGINS},
};
