/*
 * Shares one fixed record between processes through a named file mapping. The calls go Create or
 * Open for the handle, Map for the view, then the text and value accessors, then Unmap and last
 * Close. The record class sets m_dwRecordSize when constructed, which fixes how many bytes Map
 * asks for. The accessors work straight on the mapped bytes and take no lock, so the processes
 * sharing a block must agree on when each writes.
 */
#include "engine/SharedMem.h"

#include <cstring>

namespace {
// System ACL with the low integrity label, no write-up: low-integrity processes may open it.
const char kLowIntegritySddl[] = "S:(ML;;NW;;;LW)";
} // namespace

CSharedMem::~CSharedMem() {
    // The view goes first: Close refuses while one is mapped, and the handle would stay open.
    Unmap();
    Close();
}

BOOL CSharedMem::Create(LPCSTR pszName, BOOL bReadOnly, DWORD dwSize) {
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kLowIntegritySddl, SDDL_REVISION_1,
                                                              &pSD, nullptr))
        return FALSE;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), pSD, FALSE};
    // INVALID_HANDLE_VALUE backs the block with the paging file. If the name already exists,
    // Windows returns a handle to that block with its old size, so TRUE does not mean a new,
    // zeroed block.
    m_hMap = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa,
                                bReadOnly ? PAGE_READONLY : PAGE_READWRITE, 0, dwSize, pszName);
    // The conversion call allocated the descriptor; it is needed only until the mapping has been
    // created.
    LocalFree(pSD);
    return m_hMap != nullptr;
}

BOOL CSharedMem::Open(LPCSTR pszName, BOOL bReadOnly) {
    m_hMap = OpenFileMappingA(bReadOnly ? FILE_MAP_READ : FILE_MAP_WRITE, FALSE, pszName);
    return m_hMap != nullptr;
}

BOOL CSharedMem::Map(BOOL bReadOnly) {
    // With a record size the view is the record's, which a smaller block cannot give.
    m_pView =
        MapViewOfFile(m_hMap, bReadOnly ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, m_dwRecordSize);
    m_bViewReadOnly = m_pView && bReadOnly;
    return m_pView != nullptr;
}

BOOL CSharedMem::Unmap() {
    if (!m_pView) return FALSE;
    BOOL ok = UnmapViewOfFile(m_pView);
    m_pView = nullptr;
    m_bViewReadOnly = false;
    return ok;
}

BOOL CSharedMem::Close() {
    if (m_pView || !m_hMap) return FALSE;
    BOOL ok = CloseHandle(m_hMap);
    m_hMap = nullptr;
    return ok;
}

BOOL CShmUpdateInfo::Create(LPCSTR pszName, BOOL bReadOnly) {
    return CSharedMem::Create(pszName, bReadOnly, sizeof(SHM_UPDATE_INFO));
}

BOOL CShmUpdateInfo::SetText(int nSlot, LPCSTR pszText) {
    // A read-only view cannot be written: refuse instead of faulting.
    if (!IsWritable() || !pszText) return FALSE;
    std::size_t len = std::strlen(pszText);
    if (len > 127) return FALSE;
    // Every slot number other than 0 and 1 selects the third text.
    char* slot = nSlot == 0   ? Record()->szText1
                 : nSlot == 1 ? Record()->szText2
                              : Record()->szText3;
    // Clearing all 128 bytes removes the tail of a longer earlier text and supplies the
    // terminator: 127 characters leave one zero.
    std::memset(slot, 0, 128);
    std::memcpy(slot, pszText, len);
    return TRUE;
}

BOOL CShmUpdateInfo::GetText(int nSlot, CString& str) const {
    if (!m_pView) return FALSE;
    const char* slot = nSlot == 0   ? Record()->szText1
                       : nSlot == 1 ? Record()->szText2
                                    : Record()->szText3;
    // Another process may have left the slot without a terminator.
    str = CString(slot, static_cast<int>(strnlen(slot, 128)));
    return TRUE;
}

BOOL CShmUpdateInfo::SetValue(int nValue) {
    if (!IsWritable()) return FALSE;
    std::int32_t v = nValue;
    // The record is packed to single bytes, so the value is copied bytewise rather than assumed to
    // be aligned.
    std::memcpy(&Record()->nValue, &v, sizeof v);
    return TRUE;
}

BOOL CShmUpdateInfo::GetValue(int* pnValue) const {
    if (!m_pView || !pnValue) return FALSE;
    std::int32_t v;
    std::memcpy(&v, &Record()->nValue, sizeof v);
    *pnValue = v;
    return TRUE;
}
