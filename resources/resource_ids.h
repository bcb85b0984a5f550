// Dialog template and icon ids of the program. Control ids are listed in the
// headers beside the dialogs that own them.
#pragma once

#define IDD_FRAME 400
#define IDD_WELCOME 401
#define IDD_DIRECTORY 402
#define IDD_BROWSERS 403
#define IDD_PROGRESS 405
#define IDD_SUCCESS 406
#define IDD_FAILURE 407
#define IDD_CONFIRM_HALT 408
#define IDD_DIRECTORY_PICKER 409
#define IDI_SETUP 800

// Shared by every page.
#define IDC_LOGO_FRAME 800
#define IDC_SEPARATOR 500
#define IDC_NEXT 1
#define IDC_QUIT 2
#define IDC_BACK 98
