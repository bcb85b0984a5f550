// Control ids of the directory page (402), the directory picker (409) and the
// browser page (403).
#pragma once

// Directory page.
#define IDC_DIR_EDIT 101
#define IDC_DIR_BROWSE 102
#define IDC_DIR_REQUIRED 131
#define IDC_DIR_FREE 132

// Directory picker: the edit of our own, and the old-style file dialog's
// controls that it keeps (stc1, lst2, stc4, cmb2), which need these ids.
#define IDC_PICKER_EDIT 101
#define IDC_PICKER_CURRENT 1088
#define IDC_PICKER_DIRECTORIES 1121
#define IDC_PICKER_DRIVES_LABEL 1091
#define IDC_PICKER_DRIVES 1137

// Browser page.
#define IDC_NAV_LABEL 101
#define IDC_NAV_BROWSE 102
#define IDC_NAV_CHECK 103
#define IDC_IE_LABEL 111
#define IDC_IE_BROWSE 112
#define IDC_IE_CHECK 113
