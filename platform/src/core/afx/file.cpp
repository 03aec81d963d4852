// CFile on the platform's file functions (paths in the system's form, share modes).
#include "plat/classlib/file.h"

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

// Keeps both the mapped cause and the original system code in the exception. Callers read
// GetLastError while building the arguments, before other calls can change it.
[[noreturn]] void ThrowOsError(LONG os, LPCTSTR name) {
    AfxThrowFileException(CFileException::OsErrorToException(os), os, name);
}

} // namespace

CFile::CFile() : m_hFile(hFileNull) {}

// Open reports failure by its return value, which a constructor can't do, so the details collected
// in e are thrown as a new exception. No handle is held at that point.
CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e))
        AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
    // Uses Abort rather than Close, because Close can throw and a destructor must not.
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // A file already open is closed first, with close errors ignored, and it stays closed even if
    // the new open fails.
    if (m_hFile != hFileNull) Abort();
    DWORD access = 0;
    // The low two bits select the access. Any value other than modeRead or modeWrite opens for
    // both.
    switch (nOpenFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    DWORD share = 0; // shareCompat and shareExclusive
    // The flags say what to deny others, while the system wants what to allow them, so each case
    // is inverted: denying writes allows shared reading. Zero allows no other open at all.
    switch (nOpenFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        break;
    }
    DWORD disposition = OPEN_EXISTING;
    // modeNoTruncate matters only together with modeCreate: OPEN_ALWAYS keeps an existing file's
    // contents, CREATE_ALWAYS empties it.
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr,
                           (nOpenFlags & modeNoInherit) ? FALSE : TRUE};
    HANDLE h = (lpszFileName && *lpszFileName)
                   ? CreateFileA(lpszFileName, access, share, &sa, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)
                   : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) {
        // With a null or empty name no system call was made, so GetLastError would hold an
        // unrelated code and a fixed one is used.
        LONG os = (lpszFileName && *lpszFileName) ? static_cast<LONG>(GetLastError())
                                                  : ERROR_FILE_NOT_FOUND;
        if (pError) {
            pError->m_lOsError = os;
            pError->m_cause = CFileException::OsErrorToException(os);
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = h;
    m_strFileName = lpszFileName;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

void CFile::CheckOpen() const {
    if (m_hFile == hFileNull) ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    // A zero count returns before the open check, so it succeeds on a closed file too. At the end
    // of the file the result is a short count or 0, not an exception.
    if (nCount == 0) return 0;
    CheckOpen();
    DWORD read = 0;
    if (!ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) ThrowLastError();
    return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    CheckOpen();
    DWORD written = 0;
    if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr)) ThrowLastError();
    // A write that succeeds but stores fewer bytes than asked is reported as a full disk, with the
    // matching system code.
    if (written != nCount) AfxThrowFileException(CFileException::diskFull, 112L, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    CheckOpen();
    DWORD method = nFrom == begin ? FILE_BEGIN : nFrom == end ? FILE_END : FILE_CURRENT;
    // The system call takes the offset as two 32-bit halves, the upper one signed. An offset of -1
    // becomes high -1 and low 0xFFFFFFFF.
    LONG high = static_cast<LONG>(lOff >> 32);
    // A low half of 0xFFFFFFFF is both the failure value and a valid result, for instance at
    // position 0x1FFFFFFFF. Only the last error tells them apart, so it must be cleared
    // beforehand.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(lOff & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) ThrowLastError();
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const {
    CheckOpen();
    DWORD high = 0;
    // Cleared for the same reason as in Seek: a valid size can have 0xFFFFFFFF as its low half.
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) ThrowLastError();
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    // The system cuts or extends the file at its current position, so the pointer is moved first
    // and stays at the new end afterwards.
    Seek(static_cast<LONGLONG>(dwNewLen), begin);
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

ULONGLONG CFile::GetPosition() const {
    CheckOpen();
    LONG high = 0;
    SetLastError(NO_ERROR);
    // Moving by zero from the current position reports it without changing it.
    DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) ThrowLastError();
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

void CFile::Flush() {
    if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
    // The members are reset before the handle is closed, so a throw still leaves the object closed
    // and a second Close does nothing. The name is copied first because the exception needs it.
    HANDLE h = m_hFile;
    CString name = m_strFileName;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
    if (h != hFileNull && !CloseHandle(h)) ThrowOsError(static_cast<LONG>(GetLastError()), name);
}

void CFile::Abort() {
    if (m_hFile != hFileNull) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    // Both separators count, and the later one wins. In "C:\dir\a.txt" the last is at 6, so Mid(7)
    // gives "a.txt". With none, p is -1 and the whole name is returned.
    int p = std::max(m_strFileName.ReverseFind('\\'), m_strFileName.ReverseFind('/'));
    return m_strFileName.Mid(p + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    // Searches the file name alone, so a dot in a directory name has no effect. Only the last
    // extension goes: "a.b.txt" gives "a.b".
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

void CFile::ThrowLastError() const {
    ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
    if (!MoveFileA(lpszOldName, lpszNewName))
        ThrowOsError(static_cast<LONG>(GetLastError()), lpszOldName);
}

void CFile::Remove(LPCTSTR lpszFileName) {
    if (!DeleteFileA(lpszFileName)) ThrowOsError(static_cast<LONG>(GetLastError()), lpszFileName);
}

// ---- CStdioFile ---------------------------------------------------------------------------

void CStdioFile::WriteString(LPCTSTR lpsz) {
    // Writes neither the terminator nor a line end; the text must contain its own.
    if (lpsz) Write(lpsz, static_cast<UINT>(std::strlen(lpsz)));
}

// Reads blocks of up to 256 bytes until one holds a line end, then seeks back over the surplus, so
// the file must be seekable. For "ab\r\ncd" the line end is at 3 of 6 bytes, 2 bytes are given
// back and the result is "ab". FALSE means that nothing was left to read; an empty line returns
// TRUE.
BOOL CStdioFile::ReadString(CString& rString) {
    rString.Empty();
    std::string line;
    bool any = false;
    char buf[256];
    for (;;) {
        UINT n = Read(buf, sizeof buf);
        if (n == 0) break;
        any = true;
        auto* nl = static_cast<char*>(std::memchr(buf, '\n', n));
        if (nl) {
            line.append(buf, static_cast<std::size_t>(nl - buf));
            // Give back what follows the line end.
            LONGLONG extra = static_cast<LONGLONG>(n) - (nl - buf) - 1;
            if (extra) Seek(-extra, current);
            break;
        }
        line.append(buf, n);
    }
    if (!any) return FALSE;
    // Done once the line is complete, since the '\r' and the '\n' can fall into different blocks.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rString = CString(line.data(), static_cast<int>(line.size()));
    return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0) return nullptr;
    UINT got = 0;
    // Leaves room for the terminator. Unlike the CString form, this one keeps the line end in the
    // result, and it reads single bytes, so nothing has to be given back.
    while (got + 1 < nMax) {
        char ch;
        if (Read(&ch, 1) != 1) break;
        lpsz[got++] = ch;
        if (ch == '\n') break;
    }
    lpsz[got] = '\0';
    return got ? lpsz : nullptr;
}

// ---- CMemFile -----------------------------------------------------------------------------

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : m_nGrowBytes(0) {
    Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() {
    Close();
}

// With nGrowBytes of 0 the buffer is taken as existing content of fixed size; otherwise the file
// starts empty and the buffer is room for writing. The caller keeps ownership. A growable buffer
// must come from malloc, because GrowFile hands it to realloc, which can move it; Detach returns
// the current address.
void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
    Close();
    m_lpBuffer = lpBuffer;
    m_nBufferSize = nBufferSize;
    m_nGrowBytes = nGrowBytes;
    m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

// Ownership passes to the caller, who releases memory obtained by GrowFile with free. The object
// is then empty but can be written again with the same growth step.
BYTE* CMemFile::Detach() {
    BYTE* p = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return p;
}

BOOL CMemFile::Open(LPCTSTR, UINT, CFileException* pError) {
    if (pError) {
        pError->m_cause = CFileException::genericException;
        pError->m_lOsError = ERROR_NOT_SUPPORTED;
    }
    return FALSE;
}

void CMemFile::GrowFile(SIZE_T dwNewLen) {
    if (dwNewLen <= m_nBufferSize) return;
    if (m_nGrowBytes == 0) AfxThrowMemoryException();
    // Rounds up to a whole number of growth steps: with a step of 1024, a need of 1025 bytes gives
    // 2048.
    SIZE_T newSize = ((dwNewLen + m_nGrowBytes - 1) / m_nGrowBytes) * m_nGrowBytes;
    auto* p = static_cast<BYTE*>(std::realloc(m_lpBuffer, newSize));
    // Tested before the member is overwritten, because a failed realloc leaves the old block valid
    // and still in use.
    if (!p) AfxThrowMemoryException();
    m_lpBuffer = p;
    m_nBufferSize = newSize;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
    // The position can lie beyond the end after a seek; checking here also keeps the subtraction
    // below from wrapping.
    if (m_nPosition >= m_nFileSize || nCount == 0) return 0;
    SIZE_T n = std::min<SIZE_T>(nCount, m_nFileSize - m_nPosition);
    std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    SIZE_T endPos = m_nPosition + nCount;
    // Growing comes before any change to position or size, so an exception leaves the file as it
    // was.
    GrowFile(endPos);
    if (m_nPosition > m_nFileSize) // a seek past the end leaves a zero-filled gap
        std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
    m_nPosition = endPos;
    m_nFileSize = std::max(m_nFileSize, endPos);
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
    LONGLONG base = nFrom == begin ? 0
                    : nFrom == end ? static_cast<LONGLONG>(m_nFileSize)
                                   : static_cast<LONGLONG>(m_nPosition);
    LONGLONG pos = base + lOff;
    // Only a negative position is refused, and before the old one is lost. A position past the end
    // is accepted without growing the buffer until something is written.
    if (pos < 0) AfxThrowFileException(CFileException::badSeek, 131L);
    m_nPosition = static_cast<SIZE_T>(pos);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
    if (dwNewLen > m_nBufferSize) GrowFile(static_cast<SIZE_T>(dwNewLen));
    // The added range is cleared because it can hold uninitialised memory or bytes left from
    // before an earlier shortening. Shortening keeps the buffer and pulls the position back to the
    // new end.
    if (dwNewLen > m_nFileSize)
        std::memset(m_lpBuffer + m_nFileSize, 0, static_cast<SIZE_T>(dwNewLen) - m_nFileSize);
    m_nFileSize = static_cast<SIZE_T>(dwNewLen);
    m_nPosition = std::min(m_nPosition, m_nFileSize);
}

void CMemFile::Close() {
    // Frees only a buffer the object owns. The flag is then set again, so that memory GrowFile
    // allocates later is owned, and calling Close repeatedly is harmless.
    if (m_bAutoDelete) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
}
