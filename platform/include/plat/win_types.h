// Basic scalar types, handles and constants that the system's code is written against.
// Sizes follow the 64-bit Windows data model (LLP64): LONG and DWORD are 32 bits,
// pointers and the *_PTR types are 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = std::uint8_t;
using UCHAR = unsigned char;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = char16_t;
using TCHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using PULONG = ULONG*;
using LPBOOL = BOOL*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;
using HRESULT = LONG;
using NTSTATUS = LONG;

// Result codes.
#define S_OK static_cast<HRESULT>(0L)
#define E_FAIL static_cast<HRESULT>(0x80004005L)
// Success is a sign test, so S_FALSE (1) counts as success too; compare with S_OK where the two
// must be told apart.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define S_FALSE static_cast<HRESULT>(1L)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L)
#define E_POINTER static_cast<HRESULT>(0x80004003L)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000EL)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057L)

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;

// Distinct opaque handle types, as the system's code overloads on some of them.
#define KEV_DECLARE_HANDLE(name)                                                                   \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    using name = name##__*
// Makes struct HWND__ and HWND as a pointer to it. Each name being its own type, an HMENU passed
// for an HWND does not compile; both still convert silently to HANDLE, a void*, but need a cast
// back.
KEV_DECLARE_HANDLE(HWND);
KEV_DECLARE_HANDLE(HINSTANCE);
KEV_DECLARE_HANDLE(HKEY);
KEV_DECLARE_HANDLE(HMENU);
KEV_DECLARE_HANDLE(HICON);
KEV_DECLARE_HANDLE(HBITMAP);
KEV_DECLARE_HANDLE(HBRUSH);
KEV_DECLARE_HANDLE(HPEN);
KEV_DECLARE_HANDLE(HFONT);
KEV_DECLARE_HANDLE(HRGN);
KEV_DECLARE_HANDLE(HDC);
KEV_DECLARE_HANDLE(HRSRC);
KEV_DECLARE_HANDLE(HGLOBAL_);
KEV_DECLARE_HANDLE(HCURSOR_);
KEV_DECLARE_HANDLE(HIMAGELIST_);
KEV_DECLARE_HANDLE(HDEVNOTIFY_);
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HCURSOR = HICON;
using HDEVNOTIFY = PVOID;
using HIMAGELIST = HIMAGELIST_;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define MAXDWORD 0xFFFFFFFFu
// All bits set, and so not null: a failed CreateFile is missed by a test against null.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Yields an unsigned WORD. A packed coordinate can be negative, and -5 comes out as 65531, so cast
// the result to SHORT for coordinates.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKEWORD(a, b)                                                                             \
    (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The low half comes first: MAKELONG(2, 1) is 0x00010002. b is widened to DWORD before the shift,
// as a WORD would be promoted to int and a b of 0x8000 or more would reach the sign bit.
#define MAKELONG(a, b)                                                                             \
    (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_DESCRIPTOR = PVOID;

// One 64-bit count of 100 ns steps in two halves, joined as (high << 32) | low with high widened
// first. The struct is aligned to 4 bytes only, so do not read it through a ULONGLONG pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
    LONG cx;
    LONG cy;
};
// right and bottom lie just outside, so the width is right - left: a left of 10 and a right of 30
// cover 20 pixels, 10 to 29.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Asynchronous I/O block. Internal holds the request's NTSTATUS (STATUS_PENDING while it
// runs), InternalHigh the bytes transferred; hEvent is signalled on completion.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // Offset and OffsetHigh are the halves of the file position: 5 GiB (0x140000000) is 0x40000000
    // and 1. Pointer lies over the same 8 bytes, so setting it overwrites both.
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

#ifndef KEV_GUID_DEFINED
#define KEV_GUID_DEFINED
// 16 bytes without padding (4 + 2 + 2 + 8), so two can be compared with memcmp. The guard lets
// another header define the same struct first.
struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};
#endif
