// User accounts of the machine: who is logged on, and an account's privilege.
//
// The logged-on user is the process's user (its passwd entry). An account is a user of the
// passwd database; its privilege is USER_PRIV_ADMIN for root and USER_PRIV_USER for any
// other user, unless the machine settings file ("<root>/machine.ini") says otherwise:
//   guest_accounts = name[,name...]   these accounts are guests (USER_PRIV_GUEST); names
//                                     compare without case
//   account_query = denied            NetUserGetInfo is refused with ERROR_ACCESS_DENIED
// Only the local machine answers: a server name other than none or empty is not found.
// Results are allocated by the call and released with NetApiBufferFree.
#pragma once

#include "plat/errors.h"
#include "plat/win_types.h"

using NET_API_STATUS = DWORD;
using LMSTR = LPWSTR;

#define NERR_Success 0
#define NERR_UserNotFound 2221
#ifndef ERROR_BAD_NETPATH
#define ERROR_BAD_NETPATH 53L
#endif
#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_NO_SUCH_LOGON_SESSION
#define ERROR_NO_SUCH_LOGON_SESSION 1312L
#endif

#define USER_PRIV_GUEST 0
#define USER_PRIV_USER 1
#define USER_PRIV_ADMIN 2

struct WKSTA_USER_INFO_0 {
    LMSTR wkui0_username;
};

struct USER_INFO_3 {
    LPWSTR usri3_name;
    LPWSTR usri3_password; // never filled
    DWORD usri3_password_age;
    DWORD usri3_priv;
    LPWSTR usri3_home_dir;
    LPWSTR usri3_comment;
    DWORD usri3_flags;
    LPWSTR usri3_script_path;
    DWORD usri3_auth_flags;
    LPWSTR usri3_full_name;
    LPWSTR usri3_usr_comment;
    LPWSTR usri3_parms;
    LPWSTR usri3_workstations;
    DWORD usri3_last_logon;
    DWORD usri3_last_logoff;
    DWORD usri3_acct_expires;
    DWORD usri3_max_storage;
    DWORD usri3_units_per_week;
    LPBYTE usri3_logon_hours;
    DWORD usri3_bad_pw_count;
    DWORD usri3_num_logons;
    LPWSTR usri3_logon_server;
    DWORD usri3_country_code;
    DWORD usri3_code_page;
    DWORD usri3_user_id;
    DWORD usri3_primary_group_id;
    LPWSTR usri3_profile;
    LPWSTR usri3_home_dir_drive;
    DWORD usri3_password_expired;
};

// Level 0 only (else ERROR_INVALID_LEVEL): *bufptr gets a WKSTA_USER_INFO_0 with the
// logged-on user's name. ERROR_NO_SUCH_LOGON_SESSION when the process's user has no name.
NET_API_STATUS NetWkstaUserGetInfo(LMSTR reserved, DWORD level, LPBYTE* bufptr);
// Level 3 only (else ERROR_INVALID_LEVEL): *bufptr gets a USER_INFO_3 of the account
// (name, privilege, home folder, full name, user id). NERR_UserNotFound for an unknown
// account, ERROR_BAD_NETPATH for another server, ERROR_ACCESS_DENIED when the machine
// refuses account queries.
NET_API_STATUS NetUserGetInfo(LPCWSTR servername, LPCWSTR username, DWORD level, LPBYTE* bufptr);
// Releases a result of the calls above; null is accepted.
NET_API_STATUS NetApiBufferFree(LPVOID buffer);
