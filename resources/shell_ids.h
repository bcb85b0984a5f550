// Control ids of the frame, the welcome, progress and finish pages and the
// halt confirmation. The logo frame, the separator and the buttons shared by
// every page are in resource_ids.h.
#pragma once

// Welcome page.
#define IDC_WELCOME_TITLE 100     // "Welcome to ... v%s Installer."
#define IDC_WELCOME_BROWSERS 101

// Progress page.
#define IDC_PROGRESS_GROUP 99
#define IDC_PROGRESS_FILE 101     // the name of the file being placed
#define IDC_PROGRESS_BAR 102      // hidden; its rectangle is where the bar is drawn
#define IDC_PROGRESS_PERCENT 103

// Finish pages.
#define IDC_FINISH_TEXT 101

// Halt confirmation: the buttons end the dialog with their own ids.
#define IDC_HALT_YES 6
#define IDC_HALT_NO 7
