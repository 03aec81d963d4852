// The HTML command log: one page per run in "<app-data>\VELTRA ZEVEDEZ\Kevlon", one
// time-stamped entry per Write.
//
// The format text of Write is the writer's own markup; the values it formats are payload:
// text arguments (%s) are HTML-escaped (& < > ") before they are formatted in, so that
// modem traffic cannot inject markup. Writers pass codes already masked.
#pragma once

#include "plat/classlib.h"
#include "plat/kernel.h"
#include "plat/win_types.h"

#include <atomic>
#include <cstdarg>
#include <string>
#include <type_traits>

class CQXHtmlLog {
public:
    CQXHtmlLog();
    virtual ~CQXHtmlLog();

    // 1 when the file was created and its header written; 0 when a file is already open
    // or the file cannot be created (a message box says so; later entries are dropped).
    int Create();
    // One entry; nothing when no file is open. Takes text (escaped) and numbers, as printf
    // does; the compiler checks them against the format.
    void Write(LPCSTR pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // Writes the trailer and closes the file.
    void Close();

    // Full path of the open file ("" when none).
    CString GetPath() const;

    std::atomic<CFile*> m_pFile;
    CRITICAL_SECTION m_cs;

private:
    // A text argument escaped.
    static std::string Payload(const char* psz);
    // printf's formatting of args, each text (%s) escaped first.
    static std::string Format(LPCSTR pszFormat, va_list args);
    // Writes one formatted entry under its time stamp.
    void WriteEntry(std::string text);

    // Creates the file and writes the header: 1, 0 when one is open, -1 on failure.
    int OpenLogFile(const SYSTEMTIME& st, CString* failedPath);

    CString m_strPath;
};

extern CQXHtmlLog g_HtmlLog;

// Creates every missing folder of pszPath (backslash separators). Non-zero when the last
// folder was created; 0 when it could not be created or already existed.
int MakeDirs(const char* pszPath);

// HTML form of a payload text: & < > " replaced by their entities.
CString HtmlEscape(const char* psz, int nLength = -1);
