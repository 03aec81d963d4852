// CSharedMem: a named shared-memory block that processes of low integrity may open too.
// CShmUpdateInfo keeps the update-information record in such a block.
#pragma once

#include "plat/classlib.h"
#include "plat/kernel.h"

class CSharedMem {
public:
    CSharedMem() = default;
    virtual ~CSharedMem();
    CSharedMem(const CSharedMem&) = delete;
    CSharedMem& operator=(const CSharedMem&) = delete;

    // Creates the named block of dwSize bytes (read-only or read-write pages).
    BOOL Create(LPCSTR pszName, BOOL bReadOnly, DWORD dwSize);
    BOOL Open(LPCSTR pszName, BOOL bReadOnly);
    // Maps the whole block; FALSE when it is smaller than the record it is read as.
    BOOL Map(BOOL bReadOnly);
    // FALSE when nothing is mapped.
    BOOL Unmap();
    // FALSE while a view is mapped or when there is no handle.
    BOOL Close();
    HANDLE GetHandle() const { return m_hMap; }
    LPVOID GetView() const { return m_pView; }

protected:
    // True when the view may be written.
    bool IsWritable() const { return m_pView && !m_bViewReadOnly; }

    HANDLE m_hMap = nullptr;
    LPVOID m_pView = nullptr;
    DWORD m_dwRecordSize = 0; // least size of the block (0: any)

private:
    bool m_bViewReadOnly = false;
};

// The record in the block: three zero-terminated texts and an integer, 388 bytes.
#pragma pack(push, 1)
struct SHM_UPDATE_INFO {
    char szText1[128];
    char szText2[128];
    char szText3[128];
    std::int32_t nValue;
};
#pragma pack(pop)
static_assert(sizeof(SHM_UPDATE_INFO) == 388);

class CShmUpdateInfo : public CSharedMem {
public:
    CShmUpdateInfo() { m_dwRecordSize = sizeof(SHM_UPDATE_INFO); }
    BOOL Create(LPCSTR pszName, BOOL bReadOnly);

    // Setting a text of more than 127 characters is refused. All fail without a view.
    BOOL SetText1(LPCSTR pszText) { return SetText(0, pszText); }
    BOOL SetText2(LPCSTR pszText) { return SetText(1, pszText); }
    BOOL SetText3(LPCSTR pszText) { return SetText(2, pszText); }
    BOOL GetText1(CString& str) const { return GetText(0, str); }
    BOOL GetText2(CString& str) const { return GetText(1, str); }
    BOOL GetText3(CString& str) const { return GetText(2, str); }
    BOOL SetValue(int nValue);
    // FALSE also when pnValue is null.
    BOOL GetValue(int* pnValue) const;

private:
    BOOL SetText(int nSlot, LPCSTR pszText);
    BOOL GetText(int nSlot, CString& str) const;
    SHM_UPDATE_INFO* Record() const { return static_cast<SHM_UPDATE_INFO*>(m_pView); }
};
