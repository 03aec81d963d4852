// CArchive: binary store/load of values, strings and objects over a CFile, in the class
// library's byte format (little-endian; string lengths as a byte, 0xFF + WORD, or
// 0xFF 0xFFFF + DWORD; counts as a WORD or 0xFFFF + DWORD; objects with class tags).
#pragma once

#include "plat/classlib/cstring.h"
#include "plat/classlib/except.h"
#include "plat/classlib/object.h"

#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

class CFile;

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // The archive reads or writes pFile at its current position; it does not own it.
    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) ? TRUE : FALSE; }
    BOOL IsStoring() const { return (m_nMode & load) ? FALSE : TRUE; }
    BOOL IsByteSwapping() const { return FALSE; }
    CFile* GetFile() const { return m_pFile; }

    // Raw bytes. Read returns the count read (short at the end of the file).
    UINT Read(void* lpBuf, UINT nMax);
    void Write(const void* lpBuf, UINT nMax);
    void Flush();
    void Close();
    void Abort();

    // Text lines: WriteString writes the text as is; ReadString reads up to LF and drops
    // the line end (CR LF or LF). FALSE at the end of the file.
    void WriteString(LPCTSTR lpsz);
    BOOL ReadString(CString& rString);

    void WriteCount(DWORD_PTR dwCount);
    DWORD_PTR ReadCount();
    // Throws CArchiveException(endOfFile) when nCount items of at least nMinBytes each
    // cannot fit in what the file still holds. Readers check every count and length taken
    // from the archive this way before they allocate for it.
    void CheckRoom(ULONGLONG nCount, UINT nMinBytes);

    // Objects with run-time class information (classes of IMPLEMENT_SERIAL).
    void WriteObject(const CObject* pOb);
    // Reads an object; throws CArchiveException(badClass) when it is not of
    // pClassRefRequested (if given).
    CObject* ReadObject(const CRuntimeClass* pClassRefRequested);

    CArchive& operator<<(BYTE by) { return Put(by); }
    CArchive& operator<<(WORD w) { return Put(w); }
    CArchive& operator<<(DWORD dw) { return Put(dw); }
    CArchive& operator<<(LONG l) { return Put(l); }
    CArchive& operator<<(short s) { return Put(static_cast<WORD>(s)); }
    CArchive& operator<<(char ch) { return Put(static_cast<BYTE>(ch)); }
    CArchive& operator<<(signed char ch) { return Put(static_cast<BYTE>(ch)); }
    CArchive& operator<<(bool b) { return Put(static_cast<BYTE>(b ? 1 : 0)); }
    // A 32-bit long on the system's original platform.
    CArchive& operator<<(long l) { return Put(static_cast<LONG>(l)); }
    CArchive& operator<<(unsigned long ul) { return Put(static_cast<DWORD>(ul)); }
    CArchive& operator<<(long long ll) { return Put(ll); }
    CArchive& operator<<(unsigned long long ull) { return Put(ull); }
    CArchive& operator<<(float f) { return Put(f); }
    CArchive& operator<<(double d) { return Put(d); }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(LPCTSTR psz) { return *this << CString(psz); }
    friend CArchive& operator<<(CArchive& ar, const CObject* pOb) {
        ar.WriteObject(pOb);
        return ar;
    }

    CArchive& operator>>(BYTE& by) { return Get(by); }
    CArchive& operator>>(WORD& w) { return Get(w); }
    CArchive& operator>>(DWORD& dw) { return Get(dw); }
    CArchive& operator>>(LONG& l) { return Get(l); }
    CArchive& operator>>(short& s) { return GetAs<WORD>(s); }
    CArchive& operator>>(char& ch) { return GetAs<BYTE>(ch); }
    CArchive& operator>>(signed char& ch) { return GetAs<BYTE>(ch); }
    CArchive& operator>>(bool& b) {
        BYTE by = 0;
        Get(by);
        b = by != 0;
        return *this;
    }
    CArchive& operator>>(long& l) { return GetAs<LONG>(l); }
    CArchive& operator>>(unsigned long& ul) { return GetAs<DWORD>(ul); }
    CArchive& operator>>(long long& ll) { return Get(ll); }
    CArchive& operator>>(unsigned long long& ull) { return Get(ull); }
    CArchive& operator>>(float& f) { return Get(f); }
    CArchive& operator>>(double& d) { return Get(d); }
    CArchive& operator>>(CString& s);
    friend CArchive& operator>>(CArchive& ar, CObject*& pOb) {
        pOb = ar.ReadObject(nullptr);
        return ar;
    }

private:
    template <class T> CArchive& Put(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        Write(&v, sizeof v); // the machine is little-endian, as the format is
        return *this;
    }
    template <class T> CArchive& Get(T& v) {
        ReadExact(&v, sizeof v);
        return *this;
    }
    template <class Wire, class T> CArchive& GetAs(T& v) {
        Wire w{};
        ReadExact(&w, sizeof w);
        v = static_cast<T>(static_cast<std::make_signed_t<Wire>>(w));
        return *this;
    }
    void ReadExact(void* p, UINT n);
    // Bytes between the file's position and its end (all ones when the file cannot tell).
    ULONGLONG BytesLeft() const;
    void CheckLoading();
    void CheckStoring();
    const CRuntimeClass* ReadClass(DWORD* pObTag);
    void WriteClass(const CRuntimeClass* pClass);

    CFile* m_pFile;
    UINT m_nMode;
    bool m_bClosed = false;
    // Object maps: index 0 is the null object; classes and objects share the numbering.
    std::map<const void*, DWORD> m_storeMap;
    std::vector<const void*> m_loadArray;
    std::vector<bool> m_loadIsClass;

    friend class CObList; // tells the objects it created from references to earlier ones
};

// The fewest archive bytes one element of TYPE takes: a CString has at least its length
// byte, a plain value its own size.
template <class TYPE> constexpr UINT MinStoredSize() {
    if constexpr (std::is_same_v<TYPE, CString> || !std::is_trivially_copyable_v<TYPE>)
        return 1;
    else
        return static_cast<UINT>(sizeof(TYPE));
}

// Element helpers used by the collections: plain types are written as raw bytes, CString
// in its length-prefixed form. Other types need an explicit specialisation; without one
// serialising them throws CNotSupportedException.
template <class TYPE> void SerializeElements(CArchive& ar, TYPE* pElements, INT_PTR nCount) {
    if constexpr (std::is_same_v<TYPE, CString>) {
        for (INT_PTR i = 0; i < nCount; ++i) {
            if (ar.IsStoring())
                ar << pElements[i];
            else
                ar >> pElements[i];
        }
    } else if constexpr (!std::is_trivially_copyable_v<TYPE>) {
        (void)pElements;
        if (nCount > 0) AfxThrowNotSupportedException();
    } else {
        UINT bytes = static_cast<UINT>(nCount * static_cast<INT_PTR>(sizeof(TYPE)));
        if (ar.IsStoring()) {
            ar.Write(pElements, bytes);
        } else if (ar.Read(pElements, bytes) != bytes) {
            AfxThrowArchiveException(CArchiveException::endOfFile);
        }
    }
}
