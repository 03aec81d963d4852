// CStringTokenizer: splits a text into tokens at a delimiter text (matched as a whole
// substring, not as a set of characters). The text shrinks from the front as tokens are
// taken; the counting and lookup members put it back afterwards.
#pragma once

#include "plat/classlib.h"

class CStringTokenizer {
public:
    CStringTokenizer() = default;
    CStringTokenizer(CString strText, CString strDelim);
    virtual ~CStringTokenizer() = default;

    void SetString(CString strText, CString strDelim);
    BOOL HasMoreTokens() const;
    CString NextToken(CString strDelim);
    CString NextToken();
    // Tokens left; the text is unchanged afterwards.
    int CountTokens();
    // Position (from 0) of the first token equal to strToken (case counts), or -1.
    int IndexOfToken(CString strToken);
    int IndexOfToken(CString strText, CString strDelim, CString strToken);
    // Token n (from 0): empty for a negative n, the last token for an n past the end.
    CString TokenAt(int n);
    CString TokenAt(CString strText, CString strDelim, int n);
    CString GetText() const { return m_strText; }

private:
    CString m_strText;
    CString m_strDelimiters;
};
