// Text in the process's ANSI code page (CP949 unless "<root>/machine.ini" names another
// with "codepage=<number>"), its conversions to UTF-16 and UTF-8, and double-byte-aware
// case operations: a lead byte and its trail byte are one character and never altered
// (only ASCII letters change case).
#pragma once

#include "plat/errors.h"
#include "plat/win_types.h"

#include <string>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

UINT GetACP();
UINT GetOEMCP();
// srcLen -1: up to and including the terminator. dstLen 0: the size needed. Invalid
// bytes become U+FFFD unless MB_ERR_INVALID_CHARS (then 0, ERROR_NO_UNICODE_TRANSLATION).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
// Characters the code page lacks become defaultChar (default '?') and set *usedDefault.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault);

BOOL IsDBCSLeadByte(BYTE b);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b);
// A pointer whose high bits are zero is one character (returned converted), as on the platform.
LPSTR CharUpperA(LPSTR text);
LPSTR CharLowerA(LPSTR text);
DWORD CharUpperBuffA(LPSTR text, DWORD length);
DWORD CharLowerBuffA(LPSTR text, DWORD length);
LPSTR CharNextA(LPCSTR p);
LPSTR CharPrevA(LPCSTR start, LPCSTR p);

// Results -1, 0, 1. lstrcmpiA compares without case as CompareNoCaseAnsi does.
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrlenA(LPCSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
// Copies at most n-1 bytes and always terminates (n > 0).
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int n);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
// Multibyte comparisons of the C library in the ANSI code page: character by character (a
// double-byte character counts as lead * 256 + trail); _mbsicmp folds ASCII letters.
int _mbscmp(const unsigned char* a, const unsigned char* b);
int _mbsicmp(const unsigned char* a, const unsigned char* b);

inline int lstrcmp(LPCSTR a, LPCSTR b) {
    return lstrcmpA(a, b);
}
inline int lstrcmpi(LPCSTR a, LPCSTR b) {
    return lstrcmpiA(a, b);
}
inline int lstrlen(LPCSTR s) {
    return lstrlenA(s);
}
inline LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
    return lstrcpyA(dst, src);
}
inline LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int n) {
    return lstrcpynA(dst, src, n);
}
inline LPSTR lstrcat(LPSTR dst, LPCSTR src) {
    return lstrcatA(dst, src);
}

namespace plat {

// The ANSI code page number and its iconv name ("CP949").
UINT AnsiCodePage();
std::string AnsiCharsetName();
// Byte length (1 or 2) of the character at s[i] in code page cp: a lead byte is a character
// of two only when a trail byte follows it within len; a lone lead byte is one.
int DbcsCharLen(UINT cp, const char* s, std::size_t len, std::size_t i);
// Conversions; bytes that do not convert become '?' (to ANSI) or U+FFFD (to UTF-8).
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::u16string AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::u16string& wide);
// Upper/lower case of ASCII letters outside double-byte characters.
std::string UpperAnsi(std::string text);
std::string LowerAnsi(std::string text);
// Like strcmp after UpperAnsi of both (negative, 0, positive).
int CompareNoCaseAnsi(const std::string& a, const std::string& b);
int CompareNoCaseAnsi(const char* a, const char* b);

} // namespace plat
