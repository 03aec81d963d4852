// CFile on the process's file descriptors. Paths may use backslashes as separators.
#include "plat/afx/file.h"

#include "plat/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

std::string NativePath(LPCTSTR name) {
    std::string p = name ? name : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

LONG ErrnoToWin32(int e, const std::string& path) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: {
        // A missing folder on the way is a bad path, a missing last part a missing file.
        auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st {};
            if (::stat(path.substr(0, slash).c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
        }
        return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_BAD_PATHNAME;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return 112L; // ERROR_DISK_FULL
    case EINVAL: return 131L; // ERROR_NEGATIVE_SEEK
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
    }
}

[[noreturn]] void ThrowErrno(int e, const CString& name) {
    LONG os = ErrnoToWin32(e, name.Str());
    AfxThrowFileException(CFileException::OsErrorToException(os), os, name);
}

} // namespace

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e))
        AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
    if (m_fd >= 0 && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (m_fd >= 0) Abort();
    m_strFileName = lpszFileName;
    std::string path = NativePath(lpszFileName);
    int flags = O_CLOEXEC;
    switch (nOpenFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    if (nOpenFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(nOpenFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    int fd = path.empty() ? -1 : ::open(path.c_str(), flags, 0666);
    int err = path.empty() ? ENOENT : errno;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            err = EACCES;
        }
    }
    if (fd < 0) {
        if (pError) {
            pError->m_lOsError = ErrnoToWin32(err, path);
            pError->m_cause = CFileException::OsErrorToException(pError->m_lOsError);
            pError->m_strFileName = lpszFileName;
        }
        m_strFileName.Empty();
        return FALSE;
    }
    m_fd = fd;
    m_hFile = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd) + 1);
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0) return 0;
    if (m_fd < 0) AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    for (;;) {
        ssize_t n = ::read(m_fd, lpBuf, nCount);
        if (n >= 0) return static_cast<UINT>(n);
        if (errno != EINTR) ThrowLastError();
    }
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    if (m_fd < 0) AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    const char* p = static_cast<const char*>(lpBuf);
    while (nCount) {
        ssize_t n = ::write(m_fd, p, nCount);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowLastError();
        }
        if (n == 0) AfxThrowFileException(CFileException::diskFull, 112L, m_strFileName);
        p += n;
        nCount -= static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (m_fd < 0) AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    int whence = nFrom == begin ? SEEK_SET : nFrom == end ? SEEK_END : SEEK_CUR;
    off_t r = ::lseek(m_fd, static_cast<off_t>(lOff), whence);
    if (r < 0) AfxThrowFileException(CFileException::badSeek, 131L, m_strFileName);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) ThrowLastError();
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(dwNewLen)) != 0) ThrowLastError();
}

ULONGLONG CFile::GetPosition() const {
    off_t r = m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0) ThrowLastError();
    return static_cast<ULONGLONG>(r);
}

void CFile::Flush() {
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL) ThrowLastError();
}

void CFile::Close() {
    int fd = m_fd;
    m_fd = -1;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        LONG os = ErrnoToWin32(errno, "");
        AfxThrowFileException(CFileException::OsErrorToException(os), os);
    }
}

void CFile::Abort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    int p = std::max(m_strFileName.ReverseFind('\\'), m_strFileName.ReverseFind('/'));
    return m_strFileName.Mid(p + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

void CFile::ThrowLastError() const {
    int e = m_fd < 0 ? EBADF : errno;
    ThrowErrno(e, m_strFileName);
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
    std::string from = NativePath(lpszOldName), to = NativePath(lpszNewName);
    // Like the platform, renaming onto an existing file fails.
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0)
        AfxThrowFileException(CFileException::accessDenied, ERROR_ALREADY_EXISTS, lpszOldName);
    if (std::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, lpszOldName);
}

void CFile::Remove(LPCTSTR lpszFileName) {
    std::string path = NativePath(lpszFileName);
    if (::unlink(path.c_str()) != 0) ThrowErrno(errno == EISDIR ? EACCES : errno, lpszFileName);
}

// ---- CStdioFile ---------------------------------------------------------------------------

void CStdioFile::WriteString(LPCTSTR lpsz) {
    if (lpsz) Write(lpsz, static_cast<UINT>(std::strlen(lpsz)));
}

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rString = CString(line.data(), static_cast<int>(line.size()));
    return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0) return nullptr;
    UINT got = 0;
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

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
    Close();
    m_lpBuffer = lpBuffer;
    m_nBufferSize = nBufferSize;
    m_nGrowBytes = nGrowBytes;
    m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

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
    SIZE_T newSize = ((dwNewLen + m_nGrowBytes - 1) / m_nGrowBytes) * m_nGrowBytes;
    auto* p = static_cast<BYTE*>(std::realloc(m_lpBuffer, newSize));
    if (!p) AfxThrowMemoryException();
    m_lpBuffer = p;
    m_nBufferSize = newSize;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
    if (m_nPosition >= m_nFileSize || nCount == 0) return 0;
    SIZE_T n = std::min<SIZE_T>(nCount, m_nFileSize - m_nPosition);
    std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    SIZE_T endPos = m_nPosition + nCount;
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
    if (pos < 0) AfxThrowFileException(CFileException::badSeek, 131L);
    m_nPosition = static_cast<SIZE_T>(pos);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
    if (dwNewLen > m_nBufferSize) GrowFile(static_cast<SIZE_T>(dwNewLen));
    if (dwNewLen > m_nFileSize)
        std::memset(m_lpBuffer + m_nFileSize, 0, static_cast<SIZE_T>(dwNewLen) - m_nFileSize);
    m_nFileSize = static_cast<SIZE_T>(dwNewLen);
    m_nPosition = std::min(m_nPosition, m_nFileSize);
}

void CMemFile::Close() {
    if (m_bAutoDelete) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
}
