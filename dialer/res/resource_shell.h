// Resource ids of the shell windows (the application, main window, start-up, PIN/PUK, settings,
// version and service dialogs).
#pragma once

// ---- templates
#define IDD_ZENDAL_ABOUT 100
#define IDD_ZENDAL_DIALOG 102
#define IDD_PIN_CODE 576
#define IDD_PUK_CODE 11202
#define IDD_ENABLE_PIN 11203
#define IDD_PIN_CHANGE 11204

// ---- main window controls (most are made in code)
#define IDC_ZD_HELP 1005
#define IDC_ZD_INTERNET 1006
#define IDC_ZD_ADDRBOOK 1007
#define IDC_ZD_SETTINGS 1008
#define IDC_ZD_COMPOSE 1009
#define IDC_ZD_RECEIVED 1010
#define IDC_ZD_SENT 1011
#define IDC_ZD_CLOCK 1015
#define IDC_ZD_STATUS1 1016
#define IDC_ZD_STATUS2 1017
#define IDC_ZD_SIGNAL 2000
#define IDC_ZD_PROFILE 2130
#define IDC_ZD_CLOSE 3000
#define IDC_ZD_SNAKE 6000
#define IDC_ZD_MINIMIZE 61472

// ---- card-code dialogs
#define IDC_CODE_EDIT 2124
#define IDC_CODE_TRIES 2127
#define IDC_CODE_NEW 2128
#define IDC_CODE_TRIES2 2131

// ---- commands of the main window and the application
#define ID_ZD_VERSION 32771
#define ID_ZD_MSGBOX_STANDALONE 32779
#define ID_ZD_SETTINGS_PAGE 32780
#define ID_ZD_VERSION2 32781
#define ID_ZD_CARRIER_PAGE 32782
#define ID_ZD_CLOSE 32783
#define ID_ZD_ADD_CONTACT 32788
#define ID_ZD_LANG_OTHER 32792
#define ID_ZD_LANG_ENGLISH 32793
#define ID_ZD_INTERNET_LOG 32795
#define ID_ZD_TO_TRAY 7777

// ---- bitmaps and icons
#define IDI_ZD_TRAY 246
#define IDI_ZD_TRAY_NEWMSG 247
#define IDI_ZD_TRAY_CONN 6000
#define IDB_ZD_SKIN 348
#define IDB_ZD_SIGNAL 352
#define IDB_ZD_BUTTONS 314
#define IDB_ZD_INTERNET_ON 486
#define IDB_ZD_HELP 351
#define IDB_ZD_HELP_DOWN 350
#define IDB_ZD_MINIMIZE 21210
#define IDB_ZD_MINIMIZE_DOWN 251
#define IDB_ZD_CLOSE 21211 // drawn by the contact windows' skin
#define IDB_ZD_CLOSE_DOWN 250

// ---- texts of the string table, named by the code that shows them
#define IDS_SOCKETS_INIT_FAILED 103
#define IDS_MAIN_TITLE 57344
#define IDS_ASK_LANGUAGE_ENGLISH 57345
#define IDS_ASK_LANGUAGE_KOREAN 57348
#define IDS_NO_DIALUP_DEVICE 57406
#define IDS_MODEM_INITIALIZING 57429
#define IDS_MODEM_INITIALIZED 57430
#define IDS_MODEM_INIT_FAILED 57431
#define IDS_RESTART_PROGRAM 57432
#define IDS_CONNECTION_ESTABLISHED 57433
#define IDS_CONNECTION_CLOSING 57434
#define IDS_CONNECTION_CLOSED 57436
#define IDS_CHOOSE_SERVICE 57438
#define IDS_CALL_TIME 57439
#define IDS_MODEM_ACCESS_DENIED 57448
#define IDS_CLOSE_OTHER_APP 57449
#define IDS_SESSION_RX 57455
#define IDS_SESSION_TX 57456
#define IDS_PIN_INVALID 57481
#define IDS_PUK_INVALID 57482
#define IDS_PIN_VERIFIED 57483
#define IDS_PUK_VERIFIED 57484
