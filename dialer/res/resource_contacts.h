// Resource ids of the contacts windows (contacts: address book, contact and group dialogs, card
// phone book).
#pragma once

// ---- dialog templates
#define IDD_ADDRBOOK 130
#define IDD_ADDBUDDY 139
#define IDD_ADDGROUP 140
#define IDD_MANAGEGROUP 142
#define IDD_EDITBUDDY 143
#define IDD_CONTACT_CONFIRM 296
#define IDD_PHONEBOOKSYNC 526

// ---- menu of the address book's context menus and its "more" button
#define IDR_ADDRBOOK_MENU 211
// Command ids are told apart by the window that receives them, not by value: 32788 below is also
// ID_ZD_ADD_CONTACT and 32779 is also ID_ZD_MSGBOX_STANDALONE. A command forwarded from this menu
// to the main window would take on the other meaning there.
#define ID_ADDRBOOK_EDIT 32784
#define ID_ADDRBOOK_SEND 32785
#define ID_ADDRBOOK_ADD_CONTACT 32786
#define ID_ADDRBOOK_ADD_GROUP 32788
#define ID_ADDRBOOK_EXPORT 32789
#define ID_ADDRBOOK_IMPORT 32790
#define ID_ADDRBOOK_CALL 32794
#define ID_ADDRBOOK_UNUSED 32779
// 61472 is 0xF020, the value Windows gives SC_MINIMIZE; IDC_ZD_MINIMIZE in the shell's header has
// the same value.
#define ID_ADDRBOOK_MINIMIZE 61472

// ---- address book (template 130)
#define IDC_AB_GROUP_COMBO 2044
#define IDC_AB_SEARCH_KIND 1041
#define IDC_AB_SEARCH_TEXT 1025
#define IDC_AB_GREY_LABEL 2010
#define IDC_AB_LIST 1001
#define IDC_AB_CLOSE 9999
#define IDC_AB_SEARCH 1026
#define IDC_AB_MORE 1044
#define IDC_AB_SYNC 1023
#define IDC_AB_DELETE_ALL 1033
#define IDC_AB_DELETE 1035
#define IDC_AB_EDIT 1037
#define IDC_AB_SEND 1018

// ---- contact form (templates 139 and 143)
#define IDC_CF_NAME 1027
#define IDC_CF_NUMBER 1029
#define IDC_CF_GROUP 1024
// The pair is not a gapless range: 1041, which lies between them, is IDC_AB_SEARCH_KIND in the
// address book.
#define IDC_CF_SEX1 1040
#define IDC_CF_SEX0 1043
#define IDC_CF_IMAGE 400
#define IDC_CF_BIRTHDAY 1045
#define IDC_CF_EMAIL_ADD 1063
#define IDC_CF_EMAIL_EDIT 1053
#define IDC_CF_HOME_ADDR 1046
#define IDC_CF_HOME_PHONE 1049
#define IDC_CF_OFFICE 1051
#define IDC_CF_OFFICE_ADDR 1054
#define IDC_CF_OFFICE_PHONE 1056
#define IDC_CF_FAX 1057
#define IDC_CF_MEMO 1059
#define IDC_CF_STORE_PC 1034
#define IDC_CF_STORE_MODEM 1036
#define IDC_CF_STORE_UIM 1038
#define IDC_CF_ADD_DEFAULT 1052
#define IDC_CF_ADD_GROUP_HIDDEN 1020
#define IDC_CF_NO_HANDLER 2033
#define IDC_CF_ADD_LIST 1065
// 100 is shared by this button, IDC_CF_MODIFY in the editor and IDC_AG_OK in the add-group dialog.
// Control ids have to be unique within one template only, so code that serves several of these
// dialogs must know which one it is in.
#define IDC_CF_ADD 100
#define IDC_CF_ADD_GROUP 1055
#define IDC_CF_CANCEL 101
#define IDC_CF_CLOSE 102
// editor only
#define IDC_CF_MODIFY 100
#define IDC_CF_EDIT_ADD_GROUP 200
#define IDC_CF_MODIFY_DEFAULT 1068
#define IDC_CF_GROUP_TEXT 1062
#define IDC_CF_SEX_TEXT 1066
#define IDC_CF_IMAGE_TEXT 1071
#define IDC_CF_GREY_LABEL 1067
#define IDC_CF_IMAGE_OLD 2008
#define IDC_CF_EDIT_LIST 1069

// ---- add-group dialog (template 140)
#define IDC_AG_NAME 1027
#define IDC_AG_MEMO 1030
#define IDC_AG_OK 100
#define IDC_AG_CLOSE 101
#define IDC_AG_DEFAULT 1055

// ---- group manager (template 142)
#define IDC_MG_MEMBERS 1021
#define IDC_MG_OTHERS 1019
#define IDC_MG_NAME 1027
#define IDC_MG_MEMO 1030
#define IDC_MG_ADD 1000
#define IDC_MG_REMOVE 1100
#define IDC_MG_ADD_ALL 1200
#define IDC_MG_REMOVE_ALL 1300
#define IDC_MG_CANCEL 1500

// ---- duplicate question of the contact import (template 296)
#define IDC_CONFIRM_STOP 2013
#define IDC_CONFIRM_ANYWAY 2014
#define IDC_CONFIRM_RENAME 2015

// ---- card phone-book synchronisation (template 526)
#define IDC_PS_LIST_PC 2113
#define IDC_PS_LIST_UIM 1020
#define IDC_PS_COPY 1034
#define IDC_PS_MOVE 1036
// The three labels have the same values, 2110 to 2112, as the firmware, hardware and PRL version
// fields of the settings page "Info", so look them up through the right dialog.
#define IDC_PS_LABEL1 2110
#define IDC_PS_LABEL2 2111
#define IDC_PS_LABEL3 2112
#define IDC_PS_COMBO_PC 2044
#define IDC_PS_COMBO_UIM 2045
#define IDC_PS_TO_LEFT 2114
#define IDC_PS_TO_RIGHT 2028
#define IDC_PS_DELETE 2034

// ---- texts of the string table, named by the code that shows them
#define IDS_CONTACT_STORED 1
// Text ids do not clash with equal control or dialog ids, because strings are a resource type of
// their own. Among themselves they must stay unique across all the resource headers, since one
// string table serves them all.
#define IDS_ENTER_NAME_AND_NUMBER 3
#define IDS_ENTER_GROUP_NAME 5
#define IDS_CONTACT_INFO_TITLE 6
#define IDS_EDIT_CONTACT_TITLE 7
#define IDS_CONTACT_UPDATED 12
#define IDS_ASK_IMPORT_FILE 16
#define IDS_ENTER_GROUP_DESCRIPTION 43
#define IDS_ASK_DELETE_LISTED 63
#define IDS_FILE_CANNOT_OPEN 57357
#define IDS_SELECT_ITEMS_TO_DELETE 57358
#define IDS_ASK_DELETE_SELECTED 57359
#define IDS_SAME_BUDDY 57381
#define IDS_LIST_NAME 57384
#define IDS_GROUP_EXISTS 57399
#define IDS_GROUP_RENAME_EXISTS 57408
#define IDS_GROUP_KEEPS_NAME 57409
#define IDS_ASK_RENAME_GROUP 57410
#define IDS_COUNT_FORMAT 57463
#define IDS_READ_ALL_PHONEBOOK 57469
#define IDS_NO_DATA 57470
