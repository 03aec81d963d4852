// Resource ids of the dialer's language module (LangEng.rc) that code refers to by name.
#pragma once

// ---- settings dialog and its pages
#define IDD_SETTING 527
#define IDD_TAB_WINDOW 145
#define IDD_TAB_NETWORK 146
#define IDD_TAB_INFO 131
#define IDD_TAB_PIN 11201
// The older message-list window keeps clear of the PIN page's template id.
#define IDD_MSGBOX_LIST 11210

#define IDC_SETTING_TAB 1000

// Page "Window"
#define IDC_ALWAYS_ON_TOP 11101
#define IDC_TRAY_BLINK 11104
#define IDC_SOUND 11105
#define IDC_AUTO_POPUP 11106
#define IDC_AT_CMD_LOG 2018
#define IDC_CALLBACK_NUM 11201
#define IDC_LANGUAGE 2050

// Page "Network"
#define IDC_CONN_SETTING 2132
#define IDC_USAGE_LOG 1013

// Page "Info"
#define IDC_CLIENT_VERSION 2108
#define IDC_DRIVER_VERSION 2109
#define IDC_FW_VERSION 2110
#define IDC_HW_VERSION 2111
#define IDC_PRL_VERSION 2112
#define IDC_HELP_DOC 2122

// Page "PIN"
#define IDC_PIN_STATUS 2126
#define IDC_PIN_ENABLE 2125
#define IDC_PIN_CHANGE 2034

// The program's icon: main window, dial pad, web login.
#define IDI_PROGRAM 128

// Tab texts
#define IDS_TAB_WINDOW 57466
#define IDS_TAB_NETWORK 57467
#define IDS_TAB_INFO 57468

// ---- texts of the string table, named by the code that shows them
#define IDS_TRAY_TIP 59
#define IDS_COL_NAME 57350
#define IDS_COL_MOBILE 57351
#define IDS_COL_GROUP 57352
#define IDS_COL_DATE_TIME 57353
#define IDS_COL_NUMBER 57354
#define IDS_COL_MESSAGE 57355
#define IDS_COL_RESULT 57356
#define IDS_SMS_SENT 57389
#define IDS_SMS_FAILED 57390
#define IDS_INPUT_PHONE_NUMBER 57437
#define IDS_KIND_PC 57453
#define IDS_KIND_GROUP 57454
#define IDS_LIST_DATE_TIME 57464
#define IDS_LIST_NUMBER 57465

// ---- ids of each part of the program, one header each
#include "res/resource_contacts.h"
#include "res/resource_dialup.h"
#include "res/resource_messages.h"
#include "res/resource_shell.h"
#include "res/resource_shell_dialogs.h"
