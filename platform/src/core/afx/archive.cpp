/*
 * Turns numbers, strings and whole object graphs into a tagged byte stream on a CFile, and back.
 * WriteObject stores the class through WriteClass, then calls the object's own Serialize;
 * ReadObject follows the same path with ReadClass and rebuilds the object. A class or object met
 * again is given by index, so m_storeMap and m_loadArray must number them in the same order, from
 * 1. Tags and lengths that do not fit are answered with an archive exception.
 */
#include "plat/classlib/archive.h"

#include "plat/classlib/file.h"

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// Says that a 32-bit tag follows, so short indexes must stay below it. As 0x8000 | 0x7FFF is
// 0xFFFF, a class with that index would also read as a new class.
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000u;
constexpr DWORD kMaxMapCount = 0x3FFFFFFEu;

} // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int, void*) : m_pFile(pFile), m_nMode(nMode) {
    // Slot 0 stands for null, so loaded entries count from 1, as in m_storeMap, where the next
    // index is size + 1.
    m_loadArray.push_back(nullptr);
    m_loadIsClass.push_back(false);
}

CArchive::~CArchive() {
    if (!m_bClosed && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
}

void CArchive::CheckLoading() {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
}

UINT CArchive::Read(void* lpBuf, UINT nMax) {
    CheckLoading();
    if (nMax == 0 || !m_pFile) return 0;
    UINT total = 0;
    auto* p = static_cast<char*>(lpBuf);
    while (total < nMax) {
        UINT n = m_pFile->Read(p + total, nMax - total);
        if (n == 0) break;
        total += n;
    }
    return total;
}

void CArchive::ReadExact(void* p, UINT n) {
    if (Read(p, n) != n) AfxThrowArchiveException(CArchiveException::endOfFile);
}

ULONGLONG CArchive::BytesLeft() const {
    if (!m_pFile) return 0;
    ULONGLONG length = 0, position = 0;
    try {
        length = m_pFile->GetLength();
        position = m_pFile->GetPosition();
    } catch (CException* e) {
        e->Delete();
        // With the length unknown, the largest number lets CheckRoom pass; a short stream is then
        // found by ReadExact.
        return ~0ULL;
    }
    return length > position ? length - position : 0;
}

void CArchive::CheckRoom(ULONGLONG nCount, UINT nMinBytes) {
    CheckLoading();
    const ULONGLONG left = BytesLeft();
    // Divides instead of multiplying, as nCount * nMinBytes could overflow: with 10 bytes left and
    // 4 per item, 3 items throw, since 3 > 2.
    if (nMinBytes && nCount > left / nMinBytes)
        AfxThrowArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
    CheckStoring();
    if (nMax && m_pFile) m_pFile->Write(lpBuf, nMax);
}

// Writes go straight to the file, so there is nothing to hand over.
void CArchive::Flush() {}

// Only lets go of the CFile and neither closes nor frees it. A second call does nothing.
void CArchive::Close() {
    if (m_bClosed) return;
    Flush();
    m_bClosed = true;
    m_pFile = nullptr;
}

void CArchive::Abort() {
    m_bClosed = true;
    m_pFile = nullptr;
}

void CArchive::WriteString(LPCTSTR lpsz) {
    CString s(lpsz);
    Write(s.GetString(), static_cast<UINT>(s.GetLength()));
}

// got counts the newline too, so an empty line gives TRUE with an empty string, and FALSE means
// that nothing was left. A line "ab\r\n" gives "ab".
BOOL CArchive::ReadString(CString& rString) {
    rString.Empty();
    char ch;
    UINT got = 0;
    std::string line;
    while (Read(&ch, 1) == 1) {
        ++got;
        if (ch == '\n') break;
        line += ch;
    }
    if (got == 0) return FALSE;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rString = line;
    return TRUE;
}

// 0xFFFF is the escape to the next width: 65534 takes one WORD, 65535 goes as 0xFFFF and a DWORD.
// ReadCount undoes the same steps.
void CArchive::WriteCount(DWORD_PTR dwCount) {
    if (dwCount < 0xFFFF) {
        *this << static_cast<WORD>(dwCount);
    } else if (dwCount < 0xFFFFFFFFu) {
        *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(dwCount);
    } else {
        *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFFu)
              << static_cast<unsigned long long>(dwCount);
    }
}

DWORD_PTR CArchive::ReadCount() {
    WORD w = 0;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD dw = 0;
    *this >> dw;
    if (dw != 0xFFFFFFFFu) return dw;
    unsigned long long q = 0;
    *this >> q;
    return static_cast<DWORD_PTR>(q);
}

// Length first, then the characters without a terminator. 254 fits one BYTE, 255 takes 0xFF and a
// WORD. 0xFFFE is kept out of the WORD form because the reader takes it for the mark of 16-bit
// text, so 65534 goes as a DWORD.
CArchive& CArchive::operator<<(const CString& s) {
    auto len = static_cast<unsigned long long>(s.GetLength());
    if (len < 0xFF) {
        *this << static_cast<BYTE>(len);
    } else if (len < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(len);
    } else if (len < 0xFFFFFFFFu) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(len);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF)
              << static_cast<DWORD>(0xFFFFFFFFu) << len;
    }
    Write(s.GetString(), static_cast<UINT>(len));
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    unsigned long long len = 0;
    bool wide = false;
    for (;;) {
        BYTE b = 0;
        *this >> b;
        if (b < 0xFF) {
            len = b;
            break;
        }
        WORD w = 0;
        *this >> w;
        if (w == 0xFFFE) { // marks a string of 16-bit characters; its length follows
            wide = true;
            continue;
        }
        if (w < 0xFFFF) {
            len = w;
            break;
        }
        DWORD dw = 0;
        *this >> dw;
        if (dw < 0xFFFFFFFFu) {
            len = dw;
            break;
        }
        *this >> len;
        break;
    }
    if (len > 0x7FFFFFFF) AfxThrowArchiveException(CArchiveException::badIndex);
    // Checked before the string is allocated, so a damaged length beyond the known end of the file
    // throws before memory is asked for.
    CheckRoom(len, wide ? 2 : 1);
    if (!wide) {
        std::string text(static_cast<std::size_t>(len), '\0');
        ReadExact(text.data(), static_cast<UINT>(len));
        s = CString(text.data(), static_cast<int>(text.size()));
        return *this;
    }
    // 16-bit characters: only the ASCII range has a meaning for an 8-bit string.
    std::string text;
    for (unsigned long long i = 0; i < len; ++i) {
        WORD ch = 0;
        *this >> ch;
        text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    s = CString(text.data(), static_cast<int>(text.size()));
    return *this;
}

void CArchive::WriteClass(const CRuntimeClass* pClass) {
    if (pClass->m_wSchema == 0xFFFF) AfxThrowNotSupportedException();
    auto it = m_storeMap.find(pClass);
    if (it != m_storeMap.end()) {
        DWORD index = it->second;
        if (index < kBigObjectTag) {
            *this << static_cast<WORD>(kClassTag | index);
        } else {
            *this << kBigObjectTag << (kBigClassTag | index);
        }
        return;
    }
    std::size_t nameLen = std::strlen(pClass->m_lpszClassName);
    *this << kNewClassTag << static_cast<WORD>(pClass->m_wSchema) << static_cast<WORD>(nameLen);
    Write(pClass->m_lpszClassName, static_cast<UINT>(nameLen));
    // Classes and objects draw on one numbering: a first object makes its class 1 and itself 2; a
    // second of that class writes 0x8001 and becomes 3.
    DWORD next = static_cast<DWORD>(m_storeMap.size()) + 1;
    if (next > kMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    m_storeMap[pClass] = next;
}

void CArchive::WriteObject(const CObject* pOb) {
    CheckStoring();
    if (!pOb) {
        *this << kNullTag;
        return;
    }
    auto it = m_storeMap.find(pOb);
    if (it != m_storeMap.end()) {
        DWORD index = it->second;
        if (index < kBigObjectTag) {
            *this << static_cast<WORD>(index);
        } else {
            *this << kBigObjectTag << index;
        }
        return;
    }
    WriteClass(pOb->GetRuntimeClass());
    DWORD next = static_cast<DWORD>(m_storeMap.size()) + 1;
    if (next > kMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    // Numbered before Serialize, so an object that refers back to itself, directly or through
    // others, is stored as an index and does not recurse for ever.
    m_storeMap[pOb] = next;
    const_cast<CObject*>(pOb)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadClass(DWORD* pObTag) {
    WORD wTag = 0;
    *this >> wTag;
    DWORD obTag;
    if (wTag == kBigObjectTag) {
        *this >> obTag;
    } else {
        // Moves the class bit to bit 31, so both tag widths are tested alike: 0x8005 becomes
        // 0x80000005.
        obTag = (static_cast<DWORD>(wTag & kClassTag) << 16) | (wTag & ~kClassTag);
    }
    if (wTag != kNewClassTag && !(obTag & kBigClassTag)) {
        *pObTag = obTag; // a reference to an object already read, or null
        return nullptr;
    }
    const CRuntimeClass* pClass = nullptr;
    if (wTag == kNewClassTag) {
        WORD schema = 0, nameLen = 0;
        *this >> schema >> nameLen;
        std::string name(nameLen, '\0');
        ReadExact(name.data(), nameLen);
        pClass = CRuntimeClass::FromName(name.c_str());
        if (!pClass) AfxThrowArchiveException(CArchiveException::badClass);
        if (pClass->m_wSchema != schema) AfxThrowArchiveException(CArchiveException::badSchema);
        m_loadArray.push_back(pClass);
        m_loadIsClass.push_back(true);
    } else {
        DWORD index = obTag & ~kBigClassTag;
        // The index comes from the file: it must lie in the table and name a class, or the cast
        // below would take an object for a CRuntimeClass.
        if (index == 0 || index >= m_loadArray.size() || !m_loadIsClass[index])
            AfxThrowArchiveException(CArchiveException::badIndex);
        pClass = static_cast<const CRuntimeClass*>(m_loadArray[index]);
    }
    *pObTag = 0;
    return pClass;
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
    CheckLoading();
    DWORD obTag = 0;
    const CRuntimeClass* pClass = ReadClass(&obTag);
    if (!pClass) {
        if (obTag == 0) return nullptr;
        if (obTag >= m_loadArray.size() || m_loadIsClass[obTag])
            AfxThrowArchiveException(CArchiveException::badIndex);
        auto* pOb = static_cast<CObject*>(const_cast<void*>(m_loadArray[obTag]));
        // An empty slot is left by an object whose Serialize threw.
        if (!pOb) AfxThrowArchiveException(CArchiveException::badIndex);
        if (pClassRefRequested && !pOb->IsKindOf(pClassRefRequested))
            AfxThrowArchiveException(CArchiveException::badClass);
        return pOb;
    }
    if (pClassRefRequested && !pClass->IsDerivedFrom(pClassRefRequested))
        AfxThrowArchiveException(CArchiveException::badClass);
    CObject* pOb = pClass->CreateObject();
    if (!pOb) AfxThrowArchiveException(CArchiveException::badClass);
    std::size_t slot = m_loadArray.size();
    // Entered before Serialize, matching WriteObject, so that references back to this object
    // resolve and nested ones get the same numbers as when stored.
    m_loadArray.push_back(pOb);
    m_loadIsClass.push_back(false);
    try {
        pOb->Serialize(*this);
    } catch (...) {
        // The slot is emptied, not removed: nested objects may have taken later slots, whose
        // indexes must not shift.
        m_loadArray[slot] = nullptr;
        delete pOb;
        throw;
    }
    return pOb;
}
