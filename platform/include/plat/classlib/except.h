// Exceptions of the class library. As in the class library's design they are thrown as
// pointers to heap objects (`throw new CFileException(...)`); the catcher calls Delete().
#pragma once

#include "plat/classlib/cstring.h"
#include "plat/classlib/object.h"

// Defines the error objects that carry a failure up to its handler, each with run-time class data,
// so that code catching a CException* can still tell which kind it holds. The four plain kinds
// override only GetErrorMessage, while file and archive errors also keep a cause code and a name.
// CObject deletes copying, so none of these objects can be thrown by value, and the throw
// functions at the end are the short way to raise one.
class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
    // Copies a text describing the error into lpszError (at most nMaxError bytes with
    // the terminator). FALSE when there is no text.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                 UINT* pnHelpContext = nullptr) const;
    // Frees an exception object caught by pointer.
    void Delete();

    BOOL m_bAutoDelete;

protected:
    BOOL CopyMessage(const char* text, LPTSTR lpszError, UINT nMaxError) const;
};

// The inherited constructor keeps its bAutoDelete parameter, so this kind can also be built with
// FALSE.
class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    using CException::CException;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

class CResourceException : public CException {
    DECLARE_DYNAMIC(CResourceException)
public:
    using CException::CException;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    using CException::CException;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

class CInvalidArgException : public CException {
    DECLARE_DYNAMIC(CInvalidArgException)
public:
    using CException::CException;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    // Values count up from 0, so fileNotFound is 2 and endOfFile is 14. Inserting an entry in the
    // middle renumbers all those after it.
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };
    // Stores the cause and the system code as given and derives neither from the other. A null
    // file name becomes an empty string, and m_bAutoDelete starts as TRUE because bAutoDelete is
    // not a parameter here.
    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
    // The cause for a Win32 error code.
    static int OsErrorToException(LONG lOsError);

    int m_cause;
    LONG m_lOsError;
    // Holds its own copy of the text, so the name stays valid after the thrower's buffer has gone.
    CString m_strFileName;
};

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    // A separate numbering from CFileException: endOfFile is 3 here but 14 there, so a cause means
    // nothing without its class.
    enum {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
    };
    explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = nullptr)
        : m_cause(cause), m_strFileName(lpszArchiveName) {}
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    CString m_strFileName;
};

// With noreturn on these functions, a caller needs no return statement after the call, and a body
// that did return would be undefined behaviour.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1,
                                        LPCTSTR lpszFileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = nullptr);
