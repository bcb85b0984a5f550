// String ids of the uninstaller's own table (shared by the resource script).
#pragma once
#define IDS_CAPTION 1
#define IDS_NO_RECORD 2
#define IDS_CONFIRM 3
#define IDS_REMOVED 4
#define IDS_IN_USE 5
#define IDS_PRODUCT 6
#define IDS_ITEM_README 7
#define IDS_ITEM_UNINSTALL 8
#define IDS_BUSY 9
#define IDS_NOT_ALL 11
#define IDS_SHARED_UNUSED 12
// The start of a run is common to both programs (common/run_start.cpp): its
// messages have the setup program's ids.
#define IDS_LOG_FAILED 46
#define IDS_DATA_FOLDER_UNSAFE 47
#define IDS_DATA_FOLDER_FAILED 48
#define IDS_USAGE 50
