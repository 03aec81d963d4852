// Files, folders, devices and the comm functions; special folders, module path and
// system message texts.
//
// Paths. The system's code writes Windows paths; plat::ToHostPath turns them into Linux
// paths by one rule: "X:\rest" is "<machine root>/drive_x/rest" (so "C:\" is the root's
// drive_c folder); any other path keeps its place and only has its backslashes turned
// into slashes (a drive-less absolute path such as "\home\u\x" is the Linux path
// "/home/u/x"; relative paths stay relative to the current directory). Names are in the
// ANSI code page inside and UTF-8 on disk. Paths handed out (GetModuleFileNameA, special
// folders, current and temp folder) are Linux absolute paths written with backslashes
// (plat::FromHostPath), which naive backslash-to-slash code also understands.
// "\\.\NAME" opens a device through the providers of handles.h.
#pragma once

#include "plat/comm_types.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/sysinfo.h"
#include "plat/win_types.h"

#include <cstdarg>
#include <functional>
#include <string>

namespace plat {

std::string ToHostPath(const std::string& windowsPath);
std::string FromHostPath(const std::string& hostPath);
// Win32 error for an errno of a file operation on hostPath (ENOENT gives 3 when the
// folder above is missing, else 2).
DWORD Win32FromErrno(int err, const std::string& hostPath = std::string());
// Linux folder of a CSIDL_* value under the machine root (created), "" when unknown.
std::string SpecialFolder(int csidl);
// Resolves the file of a module handle other than NULL (the loader registers it).
void SetModulePathResolver(std::function<bool(HMODULE, std::string& hostPath)> resolver);
// Adds or replaces the system text of a message code (each ends with "\r\n").
void RegisterMessageText(DWORD code, const std::string& text);

} // namespace plat

// ---- CreateFileA -------------------------------------------------------------------------

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Ordinary files (share modes are enforced between the handles of this process) and
// "\\.\NAME" devices. CREATE_ALWAYS / OPEN_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
inline HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return CreateFileA(name, access, share, sa, disposition, flagsAndAttributes, templateFile);
}

// Device handles forward to DeviceFile: FALSE with ERROR_IO_PENDING while pending.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov);
// wait = FALSE on a pending request: FALSE with ERROR_IO_INCOMPLETE. A failed request
// reports the Win32 form of the NTSTATUS in ov->Internal.
BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait);
BOOL CancelIo(HANDLE h);
BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                     LPDWORD returned, LPOVERLAPPED ov);

BOOL GetCommState(HANDLE h, LPDCB dcb);
BOOL SetCommState(HANDLE h, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t);
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t);
BOOL SetCommMask(HANDLE h, DWORD mask);
BOOL GetCommMask(HANDLE h, LPDWORD mask);
BOOL WaitCommEvent(HANDLE h, LPDWORD mask, LPOVERLAPPED ov);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat);
BOOL EscapeCommFunction(HANDLE h, DWORD func);
BOOL GetCommModemStatus(HANDLE h, LPDWORD status);

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);

// ---- folders and files by name -----------------------------------------------------------------

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using WIN32_FIND_DATA = WIN32_FIND_DATAA;

// Wildcards * and ? in the last part, compared without case; "*.*" is every name. A
// pattern without wildcards finds that one entry (a folder too). Entries come sorted.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
inline HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    return FindFirstFileA(pattern, data);
}
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
inline BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data) {
    return FindNextFileA(find, data);
}
BOOL FindClose(HANDLE find);

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
inline BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES sa) {
    return CreateDirectoryA(path, sa);
}
BOOL RemoveDirectoryA(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);
inline BOOL DeleteFile(LPCSTR path) {
    return DeleteFileA(path);
}
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
inline BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    return CopyFileA(from, to, failIfExists);
}
BOOL MoveFileA(LPCSTR from, LPCSTR to);
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
// MOVEFILE_DELAY_UNTIL_REBOOT only records the request in "<root>/pending_file_renames".
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
DWORD GetFileAttributesA(LPCSTR path);
inline DWORD GetFileAttributes(LPCSTR path) {
    return GetFileAttributesA(path);
}
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

// The program's own file for module NULL: the Linux path of /proc/self/exe with
// backslashes, e.g. "\opt\kev\bin\Kevlon"; the program folder is its folder.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    return GetModuleFileNameA(module, buffer, size);
}
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
// "<root>/temp" with a trailing backslash.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// Special folders, all under the machine root: CSIDL_APPDATA "appdata", CSIDL_LOCAL_APPDATA
// "localappdata", CSIDL_PERSONAL "documents", CSIDL_DESKTOPDIRECTORY "desktop",
// CSIDL_COMMON_APPDATA "drive_c/ProgramData", CSIDL_PROGRAM_FILES "drive_c/Program Files",
// CSIDL_WINDOWS "drive_c/Windows", CSIDL_SYSTEM "drive_c/Windows/System32", start menu
// "startmenu" (programs below it).
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_FLAG_CREATE 0x8000
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
inline BOOL SHGetSpecialFolderPath(HWND owner, LPSTR path, int csidl, BOOL create) {
    return SHGetSpecialFolderPathA(owner, path, csidl, create);
}
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// ---- system message texts -----------------------------------------------------------------------

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

// FROM_SYSTEM gives the text of an error code of errors.h (ending in "\r\n"); unknown
// codes fail with ERROR_MR_MID_NOT_FOUND. FROM_STRING formats source. Inserts %1..%99
// are strings (from va_list* or, with ARGUMENT_ARRAY, a DWORD_PTR array); %n %r %t %% %0
// are understood. Returns the length without the terminator, 0 on failure.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* args);
inline DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                           LPSTR buffer, DWORD size, va_list* args) {
    return FormatMessageA(flags, source, messageId, languageId, buffer, size, args);
}
