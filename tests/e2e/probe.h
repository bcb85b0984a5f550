// Ids and answers of the probe dialog (probe.cpp), shared with its tests.
#pragma once

#define IDD_PROBE 100
#define IDC_PROBE_EDIT 10
#define IDC_PROBE_ASK 11
#define IDC_PROBE_NEVER 12
#define IDC_PROBE_TICK 14
#define IDC_PROBE_STATUS 13

#define PROBE_TITLE "E2E Probe"
#define PROBE_QUESTION "Proceed with the probe?"
// Exit codes: Done gives 40, Cancel (or Escape) 2, the disabled button 99.
#define PROBE_EXIT_DONE 40
#define PROBE_EXIT_NEVER 99
