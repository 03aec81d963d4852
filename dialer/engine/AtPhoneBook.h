// The card's phone book: read all, write one entry, delete one or all.
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

// One card phone-book entry.
struct __PhoneBook {
    int nStorage = 0;
    int nIndex = 0;
    CString strName;
    CString strHomePhone;
    CString strOfficePhone;
    CString strNumber;
    CString strEmail;
};

// The card's phone book as ReadPhoneBook(0) last read it (used slots, in slot order),
// and the same for a second storage that nothing fills.
extern CList<__PhoneBook, __PhoneBook&> g_UimPhoneBookList;
extern CList<__PhoneBook, __PhoneBook&> g_PhonePhoneBookList;

// TRUE while g_UimPhoneBookList holds the whole card: set by a ReadPhoneBook(0) that read
// every slot, cleared by one that did not. A card write picks a free index only while it is
// set.
extern BOOL g_bUimPhoneBookComplete;

// 1 when every slot was read (the list holds the used ones); 0 when the lock was refused
// (the list is kept), or the size query, a slot read or the walk failed (the list is
// emptied: a partial list is not the card).
int ReadPhoneBook(int nStorage);
// 1 when the card stored the entry; 0 otherwise, also when the name holds a comma or a
// control byte or the number is not a telephone number (then nothing is written).
[[nodiscard]] int WritePhoneBookEntry(int nStorage, const __PhoneBook& entry, BOOL bProgress);
[[nodiscard]] int DeletePhoneBookEntry(int nStorage, int nIndex);
