/*
 * Builds and throws the exception objects of the class library and turns their causes into
 * readable messages. The throw helpers allocate with new and throw the pointer, so handlers catch
 * a pointer and release it through Delete. Each concrete GetErrorMessage picks or formats its text
 * and passes it to CopyMessage, which fits it into the caller's buffer. For files, a system error
 * is first reduced to a cause by OsErrorToException, and that cause later selects the message.
 */
#include "plat/classlib/except.h"

#include "plat/errors.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

BOOL CException::CopyMessage(const char* text, LPTSTR lpszError, UINT nMaxError) const {
    // A missing buffer or a size of zero gives FALSE with nothing written. Otherwise the text is
    // cut to leave room for the terminator: with a size of 5, "Out of memory." becomes "Out " and
    // the call still returns TRUE.
    if (!lpszError || nMaxError == 0) return FALSE;
    std::size_t n = std::min<std::size_t>(std::strlen(text), nMaxError - 1);
    std::memcpy(lpszError, text, n);
    lpszError[n] = '\0';
    return TRUE;
}

// The base class has no message, so it empties the buffer and returns FALSE. Callers can then show
// the buffer without testing the result.
BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    if (lpszError && nMaxError) *lpszError = '\0';
    return FALSE;
}

void CException::Delete() {
    // The object may be gone after this call, so the handler must not touch it again. Objects
    // without the flag, such as ones not created with new, are left to their owner.
    if (m_bAutoDelete) delete this;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    return CopyMessage("Out of memory.", e, n);
}

BOOL CResourceException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    return CopyMessage("A required resource was unavailable.", e, n);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    return CopyMessage("Unsupported operation was attempted.", e, n);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    return CopyMessage("Invalid argument.", e, n);
}

// Several system codes share one cause; an existing file, for example, is reported as
// accessDenied. Codes not listed become genericException, so callers that need the detail must
// keep the system code next to the cause.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case 0:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    case 112L /* ERROR_DISK_FULL */:
        return diskFull;
    case 33L /* ERROR_LOCK_VIOLATION */:
        return lockViolation;
    case 131L /* ERROR_NEGATIVE_SEEK */:
        return badSeek;
    default:
        return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    // Indexed directly by cause, so the order must follow the enum from none to endOfFile. A new
    // cause needs its text at the same position and a matching upper limit in the check below.
    static const char* const texts[] = {
        "No error occurred.",
        "An unexpected error occurred while accessing %s.",
        "%s was not found.",
        "%s contains an incorrect path.",
        "%s could not be opened because there are too many open files.",
        "Access to %s was denied.",
        "An incorrect file handle was associated with %s.",
        "%s could not be removed because it is the current directory.",
        "%s could not be created because the directory is full.",
        "Seek failed on %s.",
        "A hardware I/O error was reported while accessing %s.",
        "A sharing violation occurred while accessing %s.",
        "A locking violation occurred while accessing %s.",
        "Disk full while accessing %s.",
        "An attempt was made to access %s past its end.",
    };
    // Any value outside the table is shown as the generic error, which keeps the index in range.
    // The "no error" text has no %s, and the spare argument to Format is then ignored.
    int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    CString text;
    text.Format(texts[cause],
                m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString());
    return CopyMessage(text, e, n);
}

BOOL CArchiveException::GetErrorMessage(LPTSTR e, UINT n, UINT* ctx) const {
    if (ctx) *ctx = 0;
    // Same arrangement as the file messages, in the order of this class's own causes from none to
    // badSchema.
    static const char* const texts[] = {
        "No error occurred.",
        "An unexpected error occurred while accessing %s.",
        "An attempt was made to write to the reading archive %s.",
        "An attempt was made to access %s past its end.",
        "An attempt was made to read from the writing archive %s.",
        "%s has a bad format.",
        "%s contained an unexpected object.",
        "%s contains an incorrect schema.",
    };
    int cause = (m_cause >= none && m_cause <= badSchema) ? m_cause : genericException;
    CString text;
    text.Format(texts[cause],
                m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString());
    return CopyMessage(text, e, n);
}

// What is thrown is a pointer, so a handler written for a reference or a value won't catch it.
void AfxThrowMemoryException() {
    throw new CMemoryException();
}
void AfxThrowResourceException() {
    throw new CResourceException();
}
void AfxThrowNotSupportedException() {
    throw new CNotSupportedException();
}
void AfxThrowInvalidArgException() {
    throw new CInvalidArgException();
}
void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}
void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
    throw new CArchiveException(cause, lpszArchiveName);
}
