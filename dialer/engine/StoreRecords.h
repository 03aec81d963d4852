// Records of the local store, the global record lists and the code values of SMSTable.
// Text fields are fixed byte arrays (ANSI code page), always zero-terminated; a width
// counts the terminating zero. A record filled from a table row is zero-filled first.
#pragma once

#include "plat/classlib.h"

#include <cstddef>
#include <ctime>
#include <mutex>

// One short message.
struct __SMS {
    int SNo;
    int Type;
    char DatenTime[21];
    char PhoneNum[21];
    char Content[300];
    int Status;
    int MemType; // 1 PC store, 0 card
    int MsgID;
    int TID;
    int Priority;
    int DeliveryAck;
    int bReaded;
    char Name[31];
};

// One AddressBookTable row.
struct _NPhoneBook {
    int ANo;
    char Name[31];
    char PhoneNum[21];
    int PhoneType;
    char GroupName[121];
    int Sex;
    int CharImage;
    char Birthday[21];
    char Email[51];
    char HomeAddress[101];
    char HomePhoneNum[21];
    char OfficeName[51];
    char OfficeAddress[101];
    char OfficePhoneNum[21];
    char Fax[21];
    char Memo[101];
};

// One GroupInfoTable row.
struct __GroupInfo {
    int GNo;
    char GroupName[21];
    char GroupMemo[51];
    int NuberOfMember;
};

// One NetworkConnProfileTable row; Password is plain here (protected in the table).
struct __NetworkConnProfile {
    int No = 0;
    CString ProfileName;
    CString Number;
    CString UserName;
    CString Password;
};

// One day of data-connection usage (InternetLog row).
struct __IlogInfo {
    int No;
    int Today;   // day key, see IlogDayKey
    int UseTime; // ms
    int Rx;
    int Tx;
    int Total;
};

// A message written during a data session, waiting to be sent.
struct __SMSContentOnDialup {
    int SNo;
    char PhoneNum[21];
    char Content[161];
    int MsgID;
    char TID[5];
    int Priority;
    int DeliveryAck;
};

// Result codes of the store.
enum : int {
    DB_OK = 0,       // ran; a read read at least one row
    DB_NO_ROW = 100, // a read found no row
    DB_ERROR = -1,   // cannot be prepared or executed (logged)
};

// SMSTable.Type
enum : int {
    SMS_TYPE_SENT = 1,
    SMS_TYPE_RECEIVED = 2,
    SMS_TYPE_DIALUP = 4, // written during a data session, waiting to be sent
};

// SMSTable.RevType
enum : int {
    SMS_REV_NONE = 0,
    SMS_REV_NEW = 1,      // received, not yet seen
    SMS_REV_IMPORTED = 2, // imported from the card's store
    SMS_REV_COPIED = 3,   // copied or moved from the card by the user
};

// SMSTable.Status of a sent message that succeeded.
enum : int { SMS_STATUS_SUCCESS = 1 };

// Global record lists (allocation block 10).
extern CList<__SMS, const __SMS&> g_SmsList;
extern CList<_NPhoneBook, const _NPhoneBook&> g_NPhoneBookList;
extern CList<__GroupInfo, const __GroupInfo&> g_GroupInfoList;
extern CList<__NetworkConnProfile, const __NetworkConnProfile&> g_NetworkConnProfileList;
extern CList<__IlogInfo, const __IlogInfo&> g_IlogInfoList;
extern CList<__SMSContentOnDialup, const __SMSContentOnDialup&> g_SmsOnDialupList;

// Tag of a list lock whose holder keeps the contacts' number index right: it leaves
// g_NPhoneBookList as it is, or changes it only as the store's refill does.
struct ContactIndexKept {};
inline constexpr ContactIndexKept kContactIndexKept{};

// Lock of the global record lists above. The store holds it while it refills a list and
// FindNameByNumber while it looks up g_NPhoneBookList; any code that changes a list while
// another thread may read it (the contacts windows appending to g_NPhoneBookList) holds
// it too. Recursive. Order: the store's statement lock may be held when taking it,
// never the other way round.
class StoreListLock {
public:
    // The holder may change any list, the contacts included: the name lookup walks the
    // list while it holds the lock and rebuilds its index after.
    StoreListLock();
    explicit StoreListLock(ContactIndexKept);
    ~StoreListLock();
    StoreListLock(const StoreListLock&) = delete;
    StoreListLock& operator=(const StoreListLock&) = delete;

    // True while a holder that may change the contacts holds the lock (ask with it held).
    static bool ContactsMayChange();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_bContacts;
};

// Copies len bytes of text into a fixed field of the given width: a text longer than the
// field is cut to width-1 bytes, never inside a double-byte character; the rest of the
// field is zero-filled.
void CopyTextField(char* pField, std::size_t nWidth, const char* pText, std::size_t nLen);

template <std::size_t N> void SetField(char (&field)[N], const char* pText, std::size_t nLen) {
    CopyTextField(field, N, pText, nLen);
}
template <std::size_t N> void SetField(char (&field)[N], const char* psz) {
    CopyTextField(field, N, psz, psz ? std::char_traits<char>::length(psz) : 0);
}

// Length of a field's text, bounded by its width even when the terminator is missing.
std::size_t TextFieldLen(const char* pField, std::size_t nWidth);
template <std::size_t N> std::size_t FieldLen(const char (&field)[N]) {
    return TextFieldLen(field, N);
}

// A number as "%d" writes it (the key and picture cells of list rows).
CString DecimalText(int n);

// Usage-day key (__IlogInfo::Today): seconds since 1970 of local midnight of the local
// calendar date of tNow.
int IlogDayKey(std::time_t tNow);
