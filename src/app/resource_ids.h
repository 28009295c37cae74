#pragma once
// Numbers shared by the resource scripts and the dialog code. Plain macros: windres reads this file too.

#define IDD_QZN900XAXC_FIRMUPDATE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_BUTTON_UPDATE 1000
#define IDC_PROGRESS 1001
#define IDC_STATIC_STATUS 1002
#define IDC_SYSLINK_VERSION 1003

// Posted by the Update command after a successful update (one above WM_USER).
#define WM_UPDATE_SUCCEEDED 0x0401
// Drives the progress bar while a sequence runs.
#define PROGRESS_TIMER_ID 1234
