// A registry key wrapper (open or create, values, enumeration, delete one level), and the
// port chooser that lists the system's serial ports and keeps the one picked as the
// setting `Port`. No window of the dialer opens the chooser.
#pragma once

#include "plat/registry.h"
#include "plat/window_classes.h"

class CMyReg {
public:
    CMyReg() = default;
    virtual ~CMyReg();
    CMyReg(const CMyReg&) = delete;
    CMyReg& operator=(const CMyReg&) = delete;

    // Opens strKey under hRoot (creating it with bCreate); the path is kept even when the
    // open fails.
    BOOL Open(HKEY hRoot, CString strKey, BOOL bCreate);
    BOOL Open(HKEY hRoot, UINT nKeyID, BOOL bCreate);
    void Close();
    HKEY GetHandle() const { return m_hKey; }
    BOOL IsOpen() const { return m_hKey != nullptr; }
    static BOOL CreateKey(HKEY hRoot, CString strKey);
    static BOOL CreateKey(HKEY hRoot, UINT nKeyID);
    // The text of a value of the open key; empty when missing or unreadable.
    CString GetValue(CString strName);
    CString GetValue(UINT nNameID);
    BOOL SetValue(CString strName, CString strValue);
    BOOL SetValue(UINT nNameID, CString strValue);
    BOOL DeleteValue(CString strName);
    BOOL DeleteValue(UINT nNameID);
    // The system's result code; 0 when entry nIndex was read into strName.
    LONG EnumKey(CString& strName, int nIndex);
    // FALSE when entry nIndex does not exist or is not a text value.
    BOOL EnumValue(int nIndex, CString& strName, CString& strData);
    // Deletes the open key (one level: a key with subkeys stays) and closes it.
    BOOL DeleteKey(HKEY hRoot);

    HKEY m_hKey = nullptr;
    CString m_strKey;
};

class CModemSelect : public CDialog {
public:
    explicit CModemSelect(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

    CComboBox m_cboPort;
    CString m_strPort;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

// Most ports the chooser lists.
inline constexpr int kMaxListedPorts = 100;
// "포트이름이 잘못 설정되었습니다." ("The port name is set wrongly.")
inline constexpr const char* kBadPortNameText =
    "\xc6\xf7\xc6\xae\xc0\xcc\xb8\xa7\xc0\xcc \xc0\xdf\xb8\xf8 \xbc\xb3\xc1\xa4\xb5\xc7\xbe\xfa"
    "\xbd\xc0\xb4\xcf\xb4\xd9.";
