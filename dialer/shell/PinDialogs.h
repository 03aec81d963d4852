// The card-code dialogs: PIN entry, PUK entry with a new PIN, switching the PIN check on
// or off, and changing the PIN. Codes are decimal digits only.
#pragma once
#include "plat/window_classes.h"
#include "ui/DialogEx.h"

// Results of CPinCodeDlg, PukDialog and CEnablePinDlg.
enum : int {
    CODE_CANCELLED = 0,
    CODE_ACCEPTED = 1,
    CODE_BLOCKED = 2,
    CODE_NO_CARD = 3,
};

// TRUE when the text is at least nMin decimal digits and nothing else.
BOOL IsCardCode(const CString& strCode, int nMin);

class CCardCodeDlg : public CDialogEx {
public:
    CCardCodeDlg(UINT nIDTemplate, CWnd* pParent) : CDialogEx(nIDTemplate, pParent) {}
    // The code of the dialog (not the button).
    INT_PTR DoModal() override;
    int m_nResult = CODE_CANCELLED;

protected:
    void OnCancel() override;
    // Closes with a result.
    void Finish(int nResult);
    // Shows the tries-left count of the card in control nID.
    void ShowTries(int nID, int nTries);
    // Empties an edit and puts the focus in it.
    void ClearEdit(int nID);
};

class CPinCodeDlg : public CCardCodeDlg {
public:
    explicit CPinCodeDlg(CWnd* pParent);
    CString m_strPin;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class PukDialog : public CCardCodeDlg {
public:
    explicit PukDialog(CWnd* pParent);
    CString m_strPuk;
    CString m_strNewPin;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CEnablePinDlg : public CCardCodeDlg {
public:
    explicit CEnablePinDlg(CWnd* pParent);
    CString m_strPin;
    // 0 switch the check off, 1 on.
    int m_nMode = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CPinChangeDlg : public CDialogEx {
public:
    explicit CPinChangeDlg(CWnd* pParent);
    CString m_strOldPin;
    CString m_strNewPin;
    CString m_strConfirmPin;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};
