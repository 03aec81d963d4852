// Registry key wrapper and the port chooser.
#include "shell/MyReg.h"

#include "res/resource.h"

#include "plat/msgbox.h"
#include "plat/text.h"

#include <vector>

namespace {

CString LoadText(UINT nID) {
    CString text;
    text.LoadString(nID);
    return text;
}

constexpr const char* kSerialMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kSettingsKey = "SOFTWARE\\DIVEZUZOVOZED\\Kevlon";

} // namespace

// ---- CMyReg -----------------------------------------------------------------------------

CMyReg::~CMyReg() {
    // Close ignores a null handle, so destroying an object that was never opened or is already
    // closed does nothing.
    Close();
}

// An object can be reused for one key after another, because the key held so far is closed first.
// Creation is tried only when bCreate is set and the plain open failed. On failure m_hKey stays
// null, which the value methods and DeleteKey test before they touch the registry.
BOOL CMyReg::Open(HKEY hRoot, CString strKey, BOOL bCreate) {
    Close();
    m_strKey = strKey;
    HKEY key = nullptr;
    if (RegOpenKeyA(hRoot, strKey, &key) != ERROR_SUCCESS) {
        key = nullptr;
        if (!bCreate || RegCreateKeyA(hRoot, strKey, &key) != ERROR_SUCCESS) key = nullptr;
    }
    m_hKey = key;
    return m_hKey != nullptr;
}

BOOL CMyReg::Open(HKEY hRoot, UINT nKeyID, BOOL bCreate) {
    return Open(hRoot, LoadText(nKeyID), bCreate);
}

void CMyReg::Close() {
    if (m_hKey) RegCloseKey(m_hKey);
    // Clearing the handle makes a second Close, or the destructor after an explicit Close,
    // harmless.
    m_hKey = nullptr;
}

// Also TRUE when the key already exists, since Open tries to open it before creating it.
BOOL CMyReg::CreateKey(HKEY hRoot, CString strKey) {
    CMyReg reg;
    BOOL ok = reg.Open(hRoot, strKey, TRUE);
    reg.Close();
    return ok;
}

BOOL CMyReg::CreateKey(HKEY hRoot, UINT nKeyID) {
    return CreateKey(hRoot, LoadText(nKeyID));
}

// The value's size first, then its bytes; the text ends at the first zero byte or at the
// size, whichever comes first. The type is not checked.
CString CMyReg::GetValue(CString strName) {
    if (!m_hKey) return CString();
    DWORD size = 0;
    if (RegQueryValueExA(m_hKey, strName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return CString();
    // One byte more than the stored size keeps the buffer non-empty even for a value of size 0.
    std::vector<char> buf(size + 1, '\0');
    // The second query overwrites its length argument, so it gets a copy and size keeps the real
    // room. A value that grew between the two queries no longer fits, and the result is empty.
    DWORD got = size;
    if (RegQueryValueExA(m_hKey, strName, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()),
                         &got) != ERROR_SUCCESS)
        return CString();
    std::size_t len = 0;
    while (len < got && len < size && buf[len])
        ++len;
    return CString(std::string(buf.data(), len).c_str());
}

CString CMyReg::GetValue(UINT nNameID) {
    return GetValue(LoadText(nNameID));
}

BOOL CMyReg::SetValue(CString strName, CString strValue) {
    if (!m_hKey) return FALSE;
    LPCSTR text = strValue;
    // The length includes the closing zero, as REG_SZ data should: "COM3" is written as 5 bytes.
    return RegSetValueExA(m_hKey, strName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strValue.GetLength() + 1)) == ERROR_SUCCESS;
}

BOOL CMyReg::SetValue(UINT nNameID, CString strValue) {
    return SetValue(LoadText(nNameID), strValue);
}

BOOL CMyReg::DeleteValue(CString strName) {
    if (!m_hKey) return FALSE;
    return RegDeleteValueA(m_hKey, strName) == ERROR_SUCCESS;
}

BOOL CMyReg::DeleteValue(UINT nNameID) {
    return DeleteValue(LoadText(nNameID));
}

// Count nIndex up from 0 until the result is not ERROR_SUCCESS; strName keeps its former text
// then. Unlike the value methods, this one does not test m_hKey itself.
LONG CMyReg::EnumKey(CString& strName, int nIndex) {
    char name[255] = {};
    LONG r = RegEnumKeyA(m_hKey, static_cast<DWORD>(nIndex), name, sizeof name);
    if (r == ERROR_SUCCESS) strName = name;
    return r;
}

BOOL CMyReg::EnumValue(int nIndex, CString& strName, CString& strData) {
    char name[256] = {};
    char data[256] = {};
    // Both lengths are one below the array sizes, so the last byte of each zero-filled array stays
    // zero. Data longer than 255 bytes makes the call fail and returns FALSE, just like the end of
    // the list.
    DWORD nameLen = 255, dataLen = 255, type = 0;
    if (RegEnumValueA(m_hKey, static_cast<DWORD>(nIndex), name, &nameLen, nullptr, &type,
                      reinterpret_cast<BYTE*>(data), &dataLen) != ERROR_SUCCESS)
        return FALSE;
    if (type != REG_SZ) return FALSE;
    strName = name;
    strData = CString(std::string(data, strnlen(data, dataLen < 255 ? dataLen : 255)).c_str());
    return TRUE;
}

// Splits the kept path at its last backslash: the parent (empty: the root itself) and the
// name of the key to delete.
BOOL CMyReg::DeleteKey(HKEY hRoot) {
    if (!m_hKey) return FALSE;
    // The handle goes before the deletion, but m_strKey survives Close and still names the key.
    // The object does not remember its root, so hRoot must be the one given to Open.
    Close();
    // For "A\B\C" the cut is 3, the parent "A\B" and the name "C"; for "A" the cut is -1 and the
    // key is deleted directly under hRoot.
    int cut = m_strKey.ReverseFind('\\');
    CString parentPath = cut < 0 ? CString() : m_strKey.Left(cut);
    CString name = cut < 0 ? m_strKey : m_strKey.Mid(cut + 1);
    HKEY parent = nullptr;
    if (parentPath.IsEmpty()) {
        parent = hRoot;
    } else if (RegOpenKeyA(hRoot, parentPath, &parent) != ERROR_SUCCESS) {
        return FALSE;
    }
    BOOL ok = RegDeleteKeyA(parent, name) == ERROR_SUCCESS;
    // Only a parent opened here is closed; hRoot belongs to the caller.
    if (parent != hRoot) RegCloseKey(parent);
    return ok;
}

// ---- CModemSelect ------------------------------------------------------------------------

CModemSelect::CModemSelect(CWnd* pParent) : CDialog(IDD_MODEM_SELECT, pParent) {}

void CModemSelect::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PORT_LIST, m_cboPort);
}

// Lists the ports of the system's serial-port map (at most 100, up to the first entry that
// is not a text) and selects the stored one, else the first.
BOOL CModemSelect::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_cboPort to its control, so it must come
    // before the list is filled.
    CDialog::OnInitDialog();
    CMyReg reg;
    if (reg.Open(HKEY_LOCAL_MACHINE, kSerialMap, FALSE)) {
        CString name, data;
        // The entry's data is the port name shown; the entry's own name is dropped.
        for (int i = 0; i < kMaxListedPorts && reg.EnumValue(i, name, data); ++i)
            m_cboPort.AddString(data);
        reg.Close();
    }
    if (reg.Open(HKEY_CURRENT_USER, kSettingsKey, FALSE)) {
        m_strPort = reg.GetValue("Port");
        reg.Close();
    }
    int count = m_cboPort.GetCount();
    if (count > 0) {
        // Index 0 stands unless an item equals the stored port exactly, including case. The
        // fallback only moves the selection; m_strPort changes in OnOK.
        int sel = 0;
        for (int i = 0; i < count; ++i) {
            CString item;
            m_cboPort.GetLBText(i, item);
            if (_mbscmp(reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(item)),
                        reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(m_strPort))) ==
                0) {
                sel = i;
                break;
            }
        }
        m_cboPort.SetCurSel(sel);
    }
    return TRUE;
}

void CModemSelect::OnOK() {
    int sel = m_cboPort.GetCurSel();
    // With no ports listed nothing is selected and the index is negative: the message appears and
    // the dialog stays open.
    if (sel < 0) {
        AfxMessageBox(kBadPortNameText, MB_OK);
        return;
    }
    m_cboPort.GetLBText(sel, m_strPort);
    CMyReg reg;
    // TRUE creates the settings key on the first save, while OnInitDialog only opens an existing
    // one.
    if (reg.Open(HKEY_CURRENT_USER, kSettingsKey, TRUE)) {
        reg.SetValue("Port", m_strPort);
        reg.Close();
    }
    CDialog::OnOK();
}
