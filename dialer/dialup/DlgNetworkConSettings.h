// "Network Connection Settings": the named dial-up connection profiles and the current one.
#pragma once

#include "ui/DialogEx.h"

#include "plat/window_classes.h"

class CDlgNetworkConSettings : public CDialogEx {
public:
    explicit CDlgNetworkConSettings(CWnd* pParent = nullptr);
    ~CDlgNetworkConSettings() override;

    enum { IDD = 577 };
    // The built-in profile, which cannot be modified or removed.
    static constexpr const char* kBuiltInProfile = "KIRO Linvera";

    CComboBox m_cbProfile;
    CEdit m_editProfileName;
    CEdit m_editPassword;
    CEdit m_editUserName;
    CEdit m_editNumber;
    CString m_strNumber;
    CString m_strUserName;
    CString m_strPassword;
    CString m_strProfileName;
    int m_nMode; // 0 browse, 1 new, 2 modify

    BOOL OnInitDialog() override;
    void OnOK() override;
    void RefreshProfiles();

    afx_msg void OnBnClickedNew();
    afx_msg void OnBnClickedModify();
    afx_msg void OnBnClickedSave();
    afx_msg void OnBnClickedRemove();
    afx_msg void OnCbnSelchangeProfile();
    afx_msg void OnBnClickedGroup();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    // Remove and Modify enabled exactly when bCondition holds; New always.
    void ApplyButtonRule(bool bCondition);
    void SetProfileEdits(const CString& strNumber, const CString& strUser, const CString& strPass);
    CString SelectedProfileName();
};
