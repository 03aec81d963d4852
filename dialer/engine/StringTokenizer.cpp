/*
 * Cuts a stored text into tokens from the front. NextToken does the cutting and shortens the text;
 * counting and lookup run it in a loop on the live text and then put a saved copy back. One object
 * therefore cannot be shared between threads without a lock, even for a mere count.
 */
#include "engine/StringTokenizer.h"

CStringTokenizer::CStringTokenizer(CString strText, CString strDelim)
    : m_strText(std::move(strText)), m_strDelimiters(std::move(strDelim)) {}

void CStringTokenizer::SetString(CString strText, CString strDelim) {
    m_strText = std::move(strText);
    m_strDelimiters = std::move(strDelim);
}

BOOL CStringTokenizer::HasMoreTokens() const {
    // Only leftover text counts as a token: with a comma as delimiter, "a,b," gives "a" and "b"
    // with no empty third token, while "a,,b" does give an empty one in the middle.
    return !m_strText.IsEmpty();
}

CString CStringTokenizer::NextToken(CString strDelim) {
    // An empty delimiter occurs nowhere: the whole text is the token.
    int pos = strDelim.IsEmpty() ? -1 : m_strText.Find(strDelim);
    CString token;
    if (pos < 0) {
        token = m_strText;
        m_strText.Empty();
    } else {
        token = m_strText.Left(pos);
        // Skips the whole delimiter, which may be several characters long.
        m_strText = m_strText.Mid(pos + strDelim.GetLength());
    }
    return token;
}

CString CStringTokenizer::NextToken() {
    return NextToken(m_strDelimiters);
}

int CStringTokenizer::CountTokens() {
    CString saved = m_strText;
    int count = 0;
    while (HasMoreTokens()) {
        NextToken();
        ++count;
    }
    m_strText = saved;
    return count;
}

int CStringTokenizer::IndexOfToken(CString strToken) {
    if (!HasMoreTokens()) return -1;
    CString saved = m_strText;
    int index = 0;
    int found = -1;
    while (HasMoreTokens()) {
        if (NextToken() == strToken) {
            found = index;
            break;
        }
        ++index;
    }
    m_strText = saved;
    return found;
}

int CStringTokenizer::IndexOfToken(CString strText, CString strDelim, CString strToken) {
    // SetString replaces both members, and the inner call restores just the text, so both are
    // saved here.
    CString savedText = m_strText, savedDelim = m_strDelimiters;
    SetString(std::move(strText), std::move(strDelim));
    int index = IndexOfToken(std::move(strToken));
    SetString(savedText, savedDelim);
    return index;
}

CString CStringTokenizer::TokenAt(int n) {
    CString token;
    if (!HasMoreTokens()) return token;
    CString saved = m_strText;
    // Stops at the end of the text with the last token still held: on "a,b", n = 5 yields "b". A
    // negative n never enters the loop.
    for (int i = 0; i <= n && HasMoreTokens(); ++i)
        token = NextToken();
    m_strText = saved;
    return token;
}

CString CStringTokenizer::TokenAt(CString strText, CString strDelim, int n) {
    CString savedText = m_strText, savedDelim = m_strDelimiters;
    SetString(std::move(strText), std::move(strDelim));
    CString token = TokenAt(n);
    SetString(savedText, savedDelim);
    return token;
}
