// Resource ids of the settings, version and service dialogs, the contact tree and the dial
// pad.
#pragma once

// ---- skin bitmaps of the settings and version dialogs
#define IDB_SETTING_BACK 21273
#define IDB_SETTING_CLOSE 21211
#define IDB_SETTING_CLOSE_DOWN 250
#define IDB_VERSION_BACK 482

// ---- contact tree
#define IDI_TREE_ROOT 282

// ---- version dialog
#define IDD_VERSION 132
#define IDC_VERSION_TEXT 1017

// ---- hidden service dialog
#define IDD_HIDDEN_MENU 573
#define IDC_ESN_ENABLE 1034
#define IDC_ESN_DISABLE 1035
#define IDC_BUILD_INFO 2128

// ---- single-page settings dialog (its option controls share the ids of page "Window")
#define IDD_SETTINGS 11000
#define IDC_SETTINGS_SAVE 11002
#define IDC_SETTINGS_CLOSE 11001
#define IDC_LOGIN_ID 2070
#define IDC_LOGIN_PASS 2071
#define IDC_DIAL_NUM 2072
#define IDC_SAVE_DIAL_SETTING 2018

// ---- port chooser
#define IDD_MODEM_SELECT 531
#define IDC_PORT_LIST 2044

// ---- web-service login
#define IDD_WEB_LOGIN 10000
#define IDC_WEB_USER_ID 10001
#define IDC_WEB_PASSWORD 10002
#define IDC_LOGIN_CHECK1 10003
#define IDC_LOGIN_CHECK2 10004
#define IDB_LOGIN_BACK 20000
#define IDB_LOGIN_CLOSE 252
#define IDB_LOGIN_CLOSE_DOWN 21258
#define IDB_LOGIN_REGISTER 21242
#define IDB_LOGIN_REGISTER_DOWN 21243
#define IDB_LOGIN_LOGIN 20006
#define IDB_LOGIN_LOGIN_DOWN 21241
#define IDB_MODIFY_INFO 21206

// ---- dial pad (a child dialog whose buttons are made in code) and call history
#define IDD_DIAL_PAD 370
#define IDB_DIAL_PAD_BACK 496
#define IDC_PAD_KEY_FIRST 5000
#define IDC_PAD_KEY_LAST 5011
#define IDC_PAD_CALL 5013
#define IDC_PAD_END 5014
#define IDC_PAD_BACK 5015
#define IDC_PAD_CALL_LOG 5016
#define IDC_PAD_ADDR_BOOK 5017
#define IDC_PAD_SPARE_FIRST 5018
#define IDC_PAD_SPARE_LAST 5020
#define ID_PAD_EXIT 32783
#define IDB_PAD_KEY_FIRST 372
#define IDB_PAD_BACK 21270
#define IDB_PAD_CALL 21269
#define IDB_PAD_END 410
#define IDB_PAD_CALL_LOG 493
#define IDB_PAD_ADDR_BOOK 497
#define IDD_CALL_LOG 512
#define IDB_CALL_LOG_BACK 525
#define IDC_CALL_LOG_INCOMING 1034
#define IDC_CALL_LOG_OUTGOING 1036
#define IDC_CALL_LOG_MISSED 1038
#define IDC_CALL_LOG_LIST 1019
#define IDC_CALL_LOG_DELETE_ALL 2107

// ---- texts of the string table, named by the code that shows them
#define IDS_MODEM_NOT_READY 57404
#define IDS_CALL_FROM 57419
#define IDS_MISSED_CALL 57420
#define IDS_CALL_FROM_NAME 57421
#define IDS_CALL_ENDED 57422
#define IDS_CALLER_ID 57423
#define IDS_CALL_CANCELLED 57446
#define IDS_ASK_DELETE_HISTORY 57461
#define IDS_REDIAL 57462
